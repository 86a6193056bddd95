// The event loops, timers and message boxes on Qt, and the windows of the forms.
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

#include "ui/control.h"
#include "ui/form.h"
#include "ui/qt/caret_rest.h"
#include "ui/qt/form_view.h"
#include "ui/qt/widgets.h"
#include "ui/timer.h"

namespace ui::qt {

namespace {

// A message box's label wraps only between words and grows with its text, so a long message (a
// failure quoting a whole line of a file, say) made the box as wide as the screen with its text
// cut off, or taller than the screen. Such a text goes instead into a read-only view of the same
// text that wraps anywhere and scrolls, sized to stay well within the screen. Messages that fit
// keep the box's own label.
void FitLongText(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  QScreen* screen = box.screen();
  if (label == nullptr || grid == nullptr || screen == nullptr) {
    return;
  }
  const QRect room = screen->availableGeometry();
  // The width Qt itself lets a message's text take before it wraps.
  const int width = std::max(200, std::min(room.width() / 2, 500));
  const int most = std::max(100, room.height() / 2);
  const QString text = label->text();
  const QFontMetrics metrics(label->font());
  const QRect asLabel = metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text);
  if (asLabel.width() <= width && asLabel.height() <= most) {
    return;
  }
  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  auto* view = new QPlainTextEdit(text, &box);
  view->setObjectName("long_message_text");
  view->setReadOnly(true);
  view->setFrameShape(QFrame::NoFrame);
  view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFont(label->font());
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWrapAnywhere, text);
  const int chrome =
      static_cast<int>(std::ceil(2 * view->document()->documentMargin())) + 2 * view->frameWidth();
  view->setFixedSize(width + view->verticalScrollBar()->sizeHint().width() + chrome,
                     std::min(wrapped.height() + chrome, most));
  label->hide();
  grid->addWidget(view, row, column, rows, columns);
}

}  // namespace

struct QtBackend::Impl final : ViewHost {
  struct ModalLoop {
    QEventLoop* loop = nullptr;
    bool ended = false;
  };

  // First, so it goes last: every widget and timer must go before the application does.
  std::unique_ptr<QApplication> ownedApp;
  std::unique_ptr<CaretRest> caretRest;
  std::map<const ui::Form*, std::unique_ptr<FormView>> views;
  std::map<const ui::Timer*, std::unique_ptr<QTimer>> timers;
  std::map<const ui::Form*, ModalLoop> modalLoops;
  std::vector<QPointer<QMessageBox>> boxes;
  bool quit = false;
  ui::RefreshPasses refresh;

  FormView& ViewOf(ui::Form& form) {
    auto& view = views[&form];
    if (!view) {
      view = std::make_unique<FormView>(form, *this);
    }
    return *view;
  }

  void RefreshAll() override {
    refresh.Run([this] {
      for (auto& [form, view] : views) {
        view->Refresh();
      }
    });
  }
};

QtBackend::QtBackend(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (QApplication::instance() == nullptr) {
    impl_->ownedApp = std::make_unique<QApplication>(argc, argv);
  }
  // The model decides when the program ends, not the last window closing.
  QApplication::setQuitOnLastWindowClosed(false);
  // The classic look the program's layout was drawn for. The application owns the style.
  QApplication::setStyle(new ClassicStyle());
  // Message boxes take the application's font.
  QApplication::setFont(WindowFont("MS Sans Serif", 8));
  // Every window shows the program's icon, from the build tree as from an installed package;
  // X11 passes sizes up to 128 to the window manager.
  QIcon icon;
  for (const int size : {16, 32, 48, 128}) {
    icon.addFile(QString(":/tolvaner/tolvaner-%1.png").arg(size));
  }
  QApplication::setWindowIcon(icon);
  // Ten seconds, as desktops that stop the blinking wait.
  impl_->caretRest = std::make_unique<CaretRest>(std::chrono::seconds(10));
}

QtBackend::~QtBackend() = default;

void QtBackend::ArmTimer(ui::Timer& timer, int intervalMs) {
  auto& qtimer = impl_->timers[&timer];
  if (!qtimer) {
    qtimer = std::make_unique<QTimer>();
    // A coarse timer fires up to 5% early: 55 ms would come every ~52 ms.
    qtimer->setTimerType(Qt::PreciseTimer);
    ui::Timer* target = &timer;
    // Firing refreshes the windows once, through the model's dispatcher.
    QObject::connect(qtimer.get(), &QTimer::timeout, qtimer.get(), [target] { target->Fire(); });
  }
  if (intervalMs <= 0) {
    // Interval 0 would fire on every pass of the loop.
    qtimer->stop();
    return;
  }
  qtimer->start(intervalMs);
}

void QtBackend::DisarmTimer(ui::Timer& timer) {
  // Stopped, not deleted: this may run inside the timer's own timeout.
  if (const auto at = impl_->timers.find(&timer); at != impl_->timers.end()) {
    at->second->stop();
  }
}

void QtBackend::RunMainLoop(ui::Form& mainForm) {
  if (impl_->quit) {
    return;
  }
  FormView& view = impl_->ViewOf(mainForm);
  if (mainForm.FocusedControl() == nullptr) {
    mainForm.FocusFirst();
  }
  view.Open(/*modal=*/false);
  QApplication::exec();
  view.hide();
}

void QtBackend::RunModalLoop(ui::Form& form) {
  if (impl_->quit) {
    return;
  }
  FormView& view = impl_->ViewOf(form);
  if (form.FocusedControl() == nullptr) {
    form.FocusFirst();
  }
  QPointer<QWidget> previous = QApplication::activeWindow();
  QEventLoop loop;
  auto& modal = impl_->modalLoops[&form];
  modal = {.loop = &loop, .ended = false};
  view.Open(/*modal=*/true);
  if (!modal.ended && !impl_->quit) {
    loop.exec(QEventLoop::DialogExec);
  }
  impl_->modalLoops.erase(&form);
  view.hide();
  if (previous && previous->isVisible() && !impl_->quit) {
    previous->activateWindow();
  }
}

void QtBackend::EndModalLoop(ui::Form& form) {
  if (const auto at = impl_->modalLoops.find(&form); at != impl_->modalLoops.end()) {
    at->second.ended = true;
    at->second.loop->exit(0);
  }
}

void QtBackend::ShowMessage(const ui::MessageBox& box) {
  if (impl_->quit) {
    return;
  }
  QWidget* parent = QApplication::activeModalWidget();
  if (parent == nullptr) {
    parent = QApplication::activeWindow();
  }
  QMessageBox message(
      box.icon == ui::MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon,
      QString::fromUtf8(box.caption.data(), static_cast<qsizetype>(box.caption.size())),
      QString::fromUtf8(box.text.data(), static_cast<qsizetype>(box.text.size())), QMessageBox::Ok,
      parent);
  message.setTextFormat(Qt::PlainText);
  FitLongText(message);
  impl_->boxes.emplace_back(&message);
  message.exec();
  impl_->boxes.pop_back();
}

void QtBackend::Quit() {
  impl_->quit = true;
  // exit(), not quit(): quit() asks the windows first and is lost when no loop runs yet.
  QCoreApplication::exit(0);
  for (auto& [form, modal] : impl_->modalLoops) {
    modal.ended = true;
    modal.loop->exit(0);
  }
  for (auto& box : impl_->boxes) {
    if (box) {
      box->done(QMessageBox::Ok);
    }
  }
}

void QtBackend::Refresh() {
  impl_->RefreshAll();
}

void QtBackend::Realize(ui::Form& form) {
  impl_->ViewOf(form).Refresh();
}

void QtBackend::Forget(const ui::Form& form) {
  impl_->views.erase(&form);
}

QWidget* QtBackend::WindowOf(const ui::Form& form) const {
  const auto at = impl_->views.find(&form);
  return at == impl_->views.end() ? nullptr : at->second.get();
}

QWidget* QtBackend::WidgetOf(const ui::Control& control) const {
  const auto at = impl_->views.find(&control.Owner());
  return at == impl_->views.end() ? nullptr : at->second->WidgetOf(control);
}

}  // namespace ui::qt
