// The text cursor's rest: a single-shot timer restarted by every input, and the application's
// cursor flash time taken to zero while it runs out, which every text box follows.
#include "ui/qt/caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace ui::qt {

CaretRest::CaretRest(std::chrono::milliseconds after) {
  timer_.setSingleShot(true);
  timer_.setInterval(after);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Rest(); });
  QApplication::instance()->installEventFilter(this);
  timer_.start();
}

CaretRest::~CaretRest() {
  Wake();
}

bool CaretRest::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
      Wake();
      timer_.start();
      break;
    default:
      break;
  }
  return false;
}

void CaretRest::Rest() {
  QStyleHints* hints = QGuiApplication::styleHints();
  // A desktop that does not blink the cursor has nothing to stop.
  if (resting_ || hints->cursorFlashTime() <= 0) {
    return;
  }
  flashTime_ = hints->cursorFlashTime();
  resting_ = true;
  hints->setCursorFlashTime(0);
}

void CaretRest::Wake() {
  if (!resting_) {
    return;
  }
  resting_ = false;
  QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

}  // namespace ui::qt
