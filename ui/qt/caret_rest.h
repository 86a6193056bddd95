// Stops the text cursor's blinking after a while without input, as desktops that blink it do, so
// a window left open and idle does no work at all: each blink is a timer wake and a repaint.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace ui::qt {

// Installed on the application: it sees every key and click of every window. While it rests, the
// cursor stays drawn, steady; the next key, click or focus change starts the blinking again.
class CaretRest : public QObject {
 public:
  explicit CaretRest(std::chrono::milliseconds after);
  ~CaretRest() override;

  bool Resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rest();
  void Wake();

  QTimer timer_;
  bool resting_ = false;
  int flashTime_ = 0;  // the blinking's period before the rest, to give back at the next input
};

}  // namespace ui::qt
