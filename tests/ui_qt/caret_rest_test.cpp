// The text cursor's rest, on real widgets on the offscreen platform: a focused field blinks (it
// repaints on its own), stops repainting once the rest comes, and the next key gives the blinking
// back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <chrono>

#include "ui/qt/caret_rest.h"

namespace {

using namespace std::chrono_literals;

// Counts the field's paints: each blink repaints it, and nothing else does while nobody types.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

class CaretRestTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  void SetUp() override {
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.installEventFilter(&counter);
  }

  // Whether the field repaints by itself within `within`.
  bool Blinks(std::chrono::milliseconds within) {
    counter.paints = 0;
    QElapsedTimer clock;
    clock.start();
    while (counter.paints < 2 && clock.elapsed() < within.count()) {
      QTest::qWait(20);
    }
    return counter.paints >= 2;
  }

  static bool RestsWithin(std::chrono::milliseconds within, const ui::qt::CaretRest& rest) {
    QElapsedTimer clock;
    clock.start();
    while (!rest.Resting() && clock.elapsed() < within.count()) {
      QTest::qWait(20);
    }
    return rest.Resting();
  }

  int argc = 1;
  char name[9] = "tolvaner";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  QLineEdit field;
  PaintCounter counter;
};

TEST_F(CaretRestTest, BlinkingStopsWithoutInputAndStartsAgainAtTheNextKey) {
  const int flashTime = QApplication::cursorFlashTime();
  ASSERT_GT(flashTime, 0) << "the platform does not blink the cursor at all";
  // A focused field blinks; generous deadlines, as the machine may be busy.
  ASSERT_TRUE(Blinks(10s));

  ui::qt::CaretRest rest(300ms);
  ASSERT_TRUE(RestsWithin(10s, rest));
  QTest::qWait(50);  // the last blink's repaint, if one was due
  EXPECT_FALSE(Blinks(3 * std::chrono::milliseconds(flashTime)));

  // Typing wakes it with the period the platform gave, and the rest is counted afresh.
  QTest::keyClick(&field, Qt::Key_A);
  EXPECT_FALSE(rest.Resting());
  EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
  EXPECT_TRUE(RestsWithin(10s, rest));
}

}  // namespace
