// The Qt backend with real widgets on the offscreen platform: what it shows, what the user's keys
// and clicks do to the model, its loops, timers and message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/row_trace.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/qt/line_view.h"
#include "ui/qt/qt_backend.h"
#include "ui/timer.h"

namespace {

// Explicit UTF-8 conversion for the expected texts, most of them Cyrillic.
QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A window with some controls of every kind, laid out and styled as the program's are.
struct SampleForm : ui::Form {
  // Sets the styles, limits and flags that the tests below read back from the widgets.
  explicit SampleForm(ui::Application& app) : ui::Form(app) {
    SetCaption("Проба связи");
    SetClientSize(549, 318);
    title.SetBold(true);
    edit.SetUpperCase(true);
    edit.SetMaxLength(4);
    edit.SetTextColor(ui::kNavy);
    readOnly.SetReadOnly(true);
    readOnly.SetTabStop(false);
    rx.SetReadOnly(true);
    rx.SetVerticalScrollBar(true);
    rx.SetTabStop(false);
    tx.SetVerticalScrollBar(true);
    hidden.SetVisible(false);
    hidden.SetEnabled(false);
    about.SetEnabled(false);
    quit.SetBold(true);
    notes.SetTabStop(false);
    notes.SetTextColor(ui::kNavy);
    // A 30 by 8 picture, three bytes per pixel row by row: red is 8 times the column, green the
    // row, blue 200, so pixel (19, 7) is (152, 7, 200).
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 30; ++x) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(200)});
      }
    }
    // Its bounds are 20 by 10, so columns from 20 on are cut off and rows 8 and 9 lie below the
    // picture.
    picture.SetPicture(30, 8, std::move(rgb));
    // Not the creation order, so the view's own order would show.
    SetTabOrder({&port, &rate, &edit, &open, &length, &readOnly, &tx, &quit, &send, &about});
  }

  // Zero width and height: the window test expects such a control to take its widget's size hint.
  ui::Label title{*this, "Label1", {8, 8, 0, 0}, "Параметры порта"};
  ui::Label portLabel{*this, "Label2", {8, 28, 70, 13}, "Порт"};
  ui::ComboBox port{*this, "ComboBox1", {84, 24, 69, 21}, {"COM1", "COM2", "COM3"}, "COM2"};
  ui::ComboBox rate{*this, "ComboBox2", {84, 44, 69, 21}, {"110", "9600", "19200"}, "9600"};
  ui::CheckBox open{*this, "CheckBox4", {8, 112, 97, 17}, "Открыть порт"};
  ui::Edit edit{*this, "Edit2", {112, 204, 41, 21}, "0000"};
  ui::Edit length{*this, "Edit5", {248, 24, 21, 21}, "0"};
  // Steps the text of length, from 0 up to 80.
  ui::SpinButton spin{*this, "UpDown1", {269, 24, 15, 21}, length, 0, 80};
  ui::Edit readOnly{*this, "Edit12", {440, 64, 41, 21}, ""};
  ui::Memo tx{*this, "Memo1", {288, 50, 61, 160}};
  ui::Memo rx{*this, "Memo2", {484, 24, 61, 289}};
  ui::Memo hidden{*this, "Memo3", {292, 224, 41, 25}};
  ui::Shape lamp{*this, "Shape1", {360, 136, 17, 5}, 0x808080};
  ui::Image picture{*this, "Image1", {390, 250, 20, 10}};
  ui::RichEdit notes{*this, "RichEdit1", {160, 230, 120, 50}, "Программа принимает данные."};
  ui::Button send{*this, "Button1", {164, 288, 121, 25}, "Передать"};
  ui::Button about{*this, "Button4", {0, 264, 157, 25}, "Обо мне..."};
  ui::Button quit{*this, "Button3", {0, 292, 157, 25}, "Выход"};
  // Made last, so above the controls it frames unless the view puts it beneath.
  ui::Bevel frame{*this, "Bevel3", {0, 4, 157, 129}};
};

struct AboutForm : ui::Form {
  explicit AboutForm(ui::Application& app) : ui::Form(app) {
    SetCaption("Обо мне...");
    SetClientSize(518, 210);
    notes.SetTabStop(false);
    ok.OnClick = [this] { Close(); };
  }
  ui::RichEdit notes{*this, "RichEdit1", {0, 4, 385, 205}, "Заметки"};
  ui::Button ok{*this, "Button1", {392, 184, 125, 25}, "OK"};
};

class QtBackendTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Never a real display, whatever the shell has.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }

  // Builds the widgets for the form before each test body, so Window and Widget find them.
  void SetUp() override { backend.Realize(form); }

  QWidget* Window() { return backend.WindowOf(form); }
  template <typename W = QWidget>
  W* Widget(const ui::Control& control) {
    // qobject_cast gives null when the widget is not a W.
    return qobject_cast<W*>(backend.WidgetOf(control));
  }

  // Runs `scenario` inside the main loop, then asks the application to end.
  void InMainLoop(const std::function<void()>& scenario) {
    // A zero timer runs the scenario once app.Run has entered the main loop; QuitAtEnd's
    // destructor asks for the end even when a failed ASSERT returns early from this lambda.
    QTimer::singleShot(0, &guard, [&] {
      struct QuitAtEnd {
        ui::Application& app;
        ~QuitAtEnd() { app.Quit(); }
      } quitAtEnd{app};
      ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
      scenario();
    });
    // A watchdog: if the loop is still running after 20 seconds, the process aborts instead of
    // hanging the test run. Bound to guard, it is dropped when the fixture goes.
    QTimer::singleShot(20000, &guard, [] {
      // A loop that outlives the quit request cannot be ended from here.
      std::fprintf(stderr, "the scenario did not end\n");
      std::abort();
    });
    // Returns once the quit request has ended the main loop.
    app.Run(form);
  }

  // Calls `action` once the application-modal widget is of type W, from inside its loop.
  template <typename W>
  void WhenModal(std::function<void(W*)> action) {
    // Held in polls as well as by its own slot, so the timer lives on after this call returns.
    auto poll = std::make_shared<QTimer>();
    poll->setInterval(5);
    QObject::connect(poll.get(), &QTimer::timeout, &guard, [poll, action] {
      // The poll fires inside the nested loop of whatever modal is running, so action runs while
      // the code that opened it is still blocked.
      if (auto* modal = qobject_cast<W*>(QApplication::activeModalWidget())) {
        // Stopped before action, so it runs once even when action spins the event loop itself.
        poll->stop();
        action(modal);
      }
    });
    poll->start();
    polls.push_back(poll);
  }

  // Key events carrying their text: QTest::keyClicks cannot send non-ASCII text. A line
  // separator (U+2028) stands for Shift+Return.
  static void Type(const QString& text) {
    for (const QChar ch : text) {
      const bool shifted = ch == QChar::LineSeparator;
      const bool newline = ch == u'\n' || shifted;
      // Letters are sent with the key code of their upper-case form, while the event's text
      // carries the character as typed.
      const int key = newline ? int{Qt::Key_Return} : int{ch.toUpper().unicode()};
      // Return and Shift+Return both carry a carriage return as their text.
      const QString sent = newline ? QStringLiteral("\r") : QString(ch);
      const Qt::KeyboardModifiers modifiers = shifted ? Qt::ShiftModifier : Qt::NoModifier;
      QKeyEvent press(QEvent::KeyPress, key, modifiers, sent);
      QKeyEvent release(QEvent::KeyRelease, key, modifiers, sent);
      // Sent to whichever widget has the focus at each character, so a focus change part way moves
      // the rest of the text with it.
      QApplication::sendEvent(QApplication::focusWidget(), &press);
      QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
  }
  static void Key(int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); }
  // A click where the user would make it: the window finds the widget under the point.
  void ClickAt(const ui::Control& control, QPoint offset = {-1, -1}) {
    const ui::Bounds& b = control.GetBounds();
    if (offset == QPoint(-1, -1)) {
      offset = QPoint(b.width / 2, b.height / 2);
    }
    // Clicks the window's QWindow rather than the widget, so Qt picks the widget under the point,
    // as it would for a control with a bevel made above it.
    QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, {}, QPoint(b.left, b.top) + offset);
  }

  // argc and argv are declared first, as QApplication keeps references to them for its whole life.
  int argc = 1;
  char name[9] = "tolvaner";
  char* argv[2] = {name, nullptr};
  ui::qt::QtBackend backend{argc, argv};
  // The tests expect message boxes to carry the last part of this path as their title.
  ui::Application app{"/usr/bin/tolvaner", backend};
  SampleForm form{app};
  QObject guard;  // context of the tests' own Qt timers; goes before the application does
  // The polling timers WhenModal starts, kept until the fixture ends.
  std::vector<std::shared_ptr<QTimer>> polls;
  // What the handlers did, in order, for the tests to compare.
  std::vector<std::string> log;
};

using QtWindow = QtBackendTest;

TEST_F(QtWindow, HasTheModelsSizeTitleBorderFontAndPlaces) {
  QWidget* window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(549, 318));
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed border";
  EXPECT_EQ(window->windowTitle(), U("Проба связи"));
  EXPECT_EQ(window->windowFlags(), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
      << "a title, no border icons";
  // The window is expected to use MS Sans Serif where it is installed and Liberation Sans
  // otherwise.
  const QString family =
      QFontDatabase::hasFamily("MS Sans Serif") ? "MS Sans Serif" : "Liberation Sans";
  EXPECT_EQ(QFontInfo(window->font()).family(), family);
  EXPECT_EQ(window->font().pointSize(), 8);
  // The program's icon comes from the program itself, so a missing resource shows here and not
  // only as a blank square in a task bar.
  EXPECT_FALSE(window->windowIcon().availableSizes().isEmpty()) << "no window icon";

  // Every control's widget is a direct child of the window, at its model bounds, hidden and
  // enabled as the model says.
  for (ui::Control* control : form.Controls()) {
    SCOPED_TRACE(control->Name());
    QWidget* widget = backend.WidgetOf(*control);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), window);
    const ui::Bounds& b = control->GetBounds();
    // A zero width means the widget's size hint, as for the title label.
    const QSize size = b.width > 0 ? QSize(b.width, b.height) : widget->sizeHint();
    EXPECT_EQ(widget->geometry(), QRect(QPoint(b.left, b.top), size));
    EXPECT_EQ(widget->isHidden(), !control->Visible());
    EXPECT_EQ(widget->isEnabled(), control->Enabled());
  }
}

TEST_F(QtWindow, ShowsCaptionsStylesAndColoursOfTheModel) {
  auto* title = Widget<QLabel>(form.title);
  EXPECT_EQ(title->text(), U("Параметры порта"));
  EXPECT_TRUE(title->font().bold());
  EXPECT_TRUE(QFontMetrics(title->font()).inFont(U("П").at(0))) << "the font has Cyrillic";
  EXPECT_FALSE(Widget(form.portLabel)->font().bold());
  EXPECT_TRUE(Widget(form.quit)->font().bold());
  EXPECT_EQ(Widget<QPushButton>(form.send)->text(), U("Передать"));
  EXPECT_EQ(Widget<QCheckBox>(form.open)->text(), U("Открыть порт"));
  EXPECT_EQ(Widget<QComboBox>(form.port)->currentText(), "COM2");
  EXPECT_EQ(Widget<QComboBox>(form.port)->count(), 3);
  EXPECT_EQ(Widget<QPlainTextEdit>(form.notes)->toPlainText(), U("Программа принимает данные."));
  EXPECT_TRUE(Widget<QPlainTextEdit>(form.notes)->isReadOnly());

  const QColor navy(0, 0, 128);  // 0x800000 is blue 0x80, green 0, red 0
  EXPECT_EQ(Widget(form.edit)->palette().color(QPalette::Active, QPalette::Text), navy);
  EXPECT_EQ(Widget(form.notes)->palette().color(QPalette::Active, QPalette::Text), navy);
  // A label's text stays black, so the navy set on the field does not spread to other controls.
  EXPECT_EQ(Widget(form.title)->palette().color(QPalette::Active, QPalette::WindowText), Qt::black);

  // Changes made from code reach the widgets only at the next Refresh.
  form.title.SetCaption("Буфер RX");
  form.send.SetEnabled(false);
  form.hidden.SetVisible(true);
  backend.Refresh();
  EXPECT_EQ(title->text(), U("Буфер RX"));
  EXPECT_FALSE(Widget(form.send)->isEnabled());
  EXPECT_FALSE(Widget(form.hidden)->isHidden());
}

TEST_F(QtWindow, DrawsLampsAndPictureInTheModelsColours) {
  // 8 right and 2 down inside the 17 by 5 lamp, away from the outline pixel at its corner.
  const QPoint inLamp(360 + 8, 136 + 2);
  struct Row {
    const char* shows;
    ui::Color brush;
    QColor shown;
    const char* guards;  // the fault a different colour would be
  };
  // The rows run in order on the same lamp, so each one also checks a repaint after the colour
  // before it.
  for (const Row& row : {
           Row{"a grey lamp is drawn grey", 0x808080, QColor(128, 128, 128),
               "lamp not grey at start"},
           Row{"a lamp made green is repainted green", 0x00FF00, QColor(0, 255, 0),
               "lamp not repainted after a change"},
           Row{"the model's 0x0000FF is drawn red", 0x0000FF, QColor(255, 0, 0),
               "red and blue swapped"},
       }) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    form.lamp.SetBrushColor(row.brush);
    backend.Refresh();
    // grab renders the window into a pixmap, which includes the lamp's latest paint.
    const QImage shot = Window()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(inLamp), row.shown);
    EXPECT_EQ(shot.pixelColor(360, 136), Qt::black) << "outline";
  }

  // The picture is drawn at its own 30 by 8 size from the bounds' corner (390, 250) and cut to the
  // 20 by 10 bounds.
  const QImage shot = Window()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(390, 250), QColor(0, 0, 200)) << "picture's top-left corner";
  EXPECT_EQ(shot.pixelColor(390 + 19, 250 + 7), QColor(8 * 19, 7, 200)) << "picture's own size";
  EXPECT_NE(shot.pixelColor(390 + 20, 250), QColor(8 * 20, 0, 200)) << "clipped at the right";
  EXPECT_EQ(shot.pixelColor(390, 250 + 9), Window()->palette().color(QPalette::Window))
      << "nothing below the picture";
}

using QtInput = QtBackendTest;

TEST_F(QtInput, TypingReachesTheModelWithTheNewTextInPlace) {
  // Each handler logs the model's text at the moment of the change, so a missed or out-of-order
  // change shows in the log.
  form.edit.OnChange = [&] { log.push_back("Edit2=" + form.edit.Text()); };
  form.rate.OnChange = [&] { log.push_back("ComboBox2=" + form.rate.Text()); };
  form.readOnly.OnChange = [&] { log.push_back("Edit12=" + form.readOnly.Text()); };
  struct Row {
    const char* shows;
    const char* guards;  // the fault a different result would be
    ui::Control& target;
    const char* typed;
    std::vector<std::string> changes;
    std::function<std::string()> modelText;
    QString shown;
  };
  // For the first row, the limit of four drops the typed d, so only four changes are logged and
  // the field shows AB1C.
  const std::vector<Row> rows = {
      {"a field takes typing in upper case up to its limit",
       "upper case or the limit lost",
       form.edit,
       "ab1cd",
       {"Edit2=A", "Edit2=AB", "Edit2=AB1", "Edit2=AB1C"},
       [&] { return form.edit.Text(); },
       "AB1C"},
      {"a drop-down keeps what was typed",
       "the completer rewrote what was typed",
       form.rate,
       "1",
       {"ComboBox2=1"},
       [&] { return form.rate.Text(); },
       "1"},
      {"a drop-down takes a whole number typed, in order",
       "the caret moved by the model's change, typing reversed",
       form.rate,
       "115200",
       {"ComboBox2=1", "ComboBox2=11", "ComboBox2=115", "ComboBox2=1152", "ComboBox2=11520",
        "ComboBox2=115200"},
       [&] { return form.rate.Text(); },
       "115200"},
      {"a read-only field takes no typing",
       "a read-only field took typing",
       form.readOnly,
       "x",
       {},
       [&] { return form.readOnly.Text(); },
       ""},
      {"a four-character field keeps whole letters, in upper case",
       "a four-character field cut inside a letter, or Cyrillic left in lower case",
       form.edit,
       "1абвг",
       {"Edit2=1", "Edit2=1А", "Edit2=1АБ", "Edit2=1АБВ"},
       [&] { return form.edit.Text(); },
       U("1АБВ")},
      {"a memo keeps Cyrillic and line breaks",
       "Cyrillic or line breaks lost in a memo",
       form.tx,
       "Привет\nмир",
       {},
       [&] { return form.tx.Lines().Text(); },
       U("Привет\nмир")},
      {"Shift+Return in a memo breaks the line as Return does",
       "a line separator inside one line, the bytes after it tidied away unsent",
       form.tx,
       "11\u2028"
       "22",
       {},
       [&] { return form.tx.Lines().Text(); },
       U("11\n22")},
  };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      log.clear();
      QWidget* widget = backend.WidgetOf(row.target);
      // Ctrl+A selects what an earlier row left, so the typing replaces it.
      widget->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      Type(U(row.typed));
      EXPECT_EQ(form.FocusedControl(), &row.target);
      EXPECT_EQ(log, row.changes);
      QString shown;
      // Reads the shown text by widget type: drop-down, one-line field, or memo.
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        shown = combo->currentText();
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        shown = edit->text();
      } else {
        shown = qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
      }
      EXPECT_EQ(shown, row.shown);
      const std::string expected = row.shown.toStdString();
      // A memo's model text ends with a line break after its last line, which the widget does not
      // show.
      EXPECT_EQ(row.modelText(),
                qobject_cast<QPlainTextEdit*>(widget) ? expected + "\n" : expected);
    }

    // The view writes a text back only when the model's differs, or the cursor would jump.
    auto* edit = Widget<QLineEdit>(form.edit);
    // Text set from code and shown before the focus comes, so the typing below starts from the
    // model's text.
    form.edit.SetText("12");
    backend.Refresh();
    edit->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Home);
    Type("a");
    EXPECT_EQ(form.edit.Text(), "A12");
    // The caret stays after the A; a rewrite of the field would have moved it.
    EXPECT_EQ(edit->cursorPosition(), 1);
  });
}

TEST_F(QtInput, DropDownArrowsChooseAndLeavingDoesNot) {
  form.port.OnChange = [&] { log.push_back(form.port.Text()); };
  InMainLoop([&] {
    auto* combo = Widget<QComboBox>(form.port);
    combo->setFocus(Qt::TabFocusReason);
    // Down from the shown COM2 gives COM3, the next item.
    Key(Qt::Key_Down);
    EXPECT_EQ(form.port.Text(), "COM3") << "steps from the item the text shows";
    Key(Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A and COM1 replace the text letter by letter, each prefix reported; Return and Tab add
    // nothing to the log.
    Type("COM1");  // another item's text: Qt would choose that item on Enter and on leaving
    Key(Qt::Key_Return);
    Key(Qt::Key_Tab);
    EXPECT_EQ(log, (std::vector<std::string>{"COM3", "COM2", "C", "CO", "COM", "COM1"}));
    // Set while the focus is away; the next Down steps from the item this text names.
    form.port.SetText("COM2");  // from code: no handler, but the list follows
    backend.Refresh();
    EXPECT_EQ(combo->currentText(), "COM2");
    combo->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Down);
    EXPECT_EQ(form.port.Text(), "COM3");
  });
}

TEST_F(QtInput, ClicksReachTheModelAndTheViewShowsItsAnswer) {
  // Logs the tick state at each click; with length at 1 it takes the tick back.
  form.open.OnClick = [&] {
    log.push_back(form.open.Checked() ? "on" : "off");
    if (form.open.Checked() && form.length.Text() == "1") {
      form.open.SetChecked(false);  // the way a failed port open takes the tick back
    }
  };
  form.about.OnClick = [&] { log.push_back("disabled button clicked"); };
  auto* box = Widget<QCheckBox>(form.open);
  InMainLoop([&] {
    ClickAt(form.open);  // inside a bevel made after it
    EXPECT_TRUE(form.open.Checked());
    ClickAt(form.open);
    EXPECT_FALSE(box->isChecked());
    // The spin button's bounds are 15 by 21: 16 pixels down hits its lower half, 4 pixels its
    // upper half.
    ClickAt(form.spin, {7, 16});
    EXPECT_EQ(form.length.Text(), "0") << "no step below the minimum";
    ClickAt(form.spin, {7, 4});
    EXPECT_EQ(Widget<QLineEdit>(form.length)->text(), "1");
    // The expected log has a fourth entry, off, that only the handler's own SetChecked(false) can
    // produce, so the untick from code reaches OnClick again, now unchecked.
    ClickAt(form.open);
    EXPECT_FALSE(form.open.Checked());
    EXPECT_FALSE(box->isChecked()) << "the handler took the tick back";
    // About is disabled: its click runs no handler and adds nothing to the log.
    ClickAt(form.about);
    EXPECT_EQ(log, (std::vector<std::string>{"on", "off", "on", "off"}));
  });
}

using QtFocus = QtBackendTest;

TEST_F(QtFocus, StartsOnTheFirstTabStopAndTabFollowsTheTabOrder) {
  InMainLoop([&] {
    // Port is first in the tab order set in SampleForm, so the focus starts there.
    EXPECT_EQ(form.FocusedControl(), &form.port);
    EXPECT_EQ(QApplication::focusWidget(), Widget(form.port));
    // Edit12 is no tab stop, Button4 is disabled, Memo2 and RichEdit1 are no tab stops.
    const std::vector<ui::Control*> tabs = {&form.rate, &form.edit, &form.open, &form.length,
                                            &form.tx,   &form.quit, &form.send, &form.port};
    // Tab steps the order, skipping what is no tab stop or disabled, and wraps from Button1 back
    // to ComboBox1.
    for (ui::Control* expected : tabs) {
      Key(Qt::Key_Tab);
      EXPECT_EQ(form.FocusedControl(), expected) << expected->Name();
    }
    // Backtab from ComboBox1 wraps back to Button1.
    Key(Qt::Key_Backtab);
    EXPECT_EQ(form.FocusedControl(), &form.send);
  });
}

TEST_F(QtFocus, AClickLeavesTheFieldBeforeTheButtonsHandlerRuns) {
  form.edit.OnExit = [&] { log.push_back("exit " + form.edit.Text()); };
  form.send.OnClick = [&] { log.push_back("click"); };
  InMainLoop([&] {
    ClickAt(form.edit);
    EXPECT_EQ(form.FocusedControl(), &form.edit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type("12");
    // The leave handler sees the typed 12 before the button's handler runs.
    ClickAt(form.send);
    EXPECT_EQ(log, (std::vector<std::string>{"exit 12", "click"}));
    EXPECT_EQ(form.FocusedControl(), &form.send);
    EXPECT_EQ(QApplication::focusWidget(), Widget(form.send));
  });
}

TEST_F(QtFocus, AClickWhoseLeaveHandlerFailsIsDropped) {
  // A leave handler that fails: the box expected below shows its message with a full stop added.
  form.edit.OnExit = [&] { throw std::runtime_error("'0000' is not a valid integer value"); };
  form.send.OnClick = [&] { log.push_back("click"); };
  // Records the box's text and dismisses it with OK from inside its loop.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    log.push_back(box->text().toStdString());
    box->button(QMessageBox::Ok)->click();
  });
  InMainLoop([&] {
    ClickAt(form.edit);
    // The press moves the focus, the leave handler fails and its box opens, so this click's
    // OnClick is dropped.
    ClickAt(form.send);
    EXPECT_EQ(log, (std::vector<std::string>{"'0000' is not a valid integer value."}));
    EXPECT_FALSE(Widget<QPushButton>(form.send)->isDown()) << "a press went in after the box";
    // The focus is already on the button, so no leave handler runs and the click goes through.
    ClickAt(form.send);
    EXPECT_EQ(log.back(), "click");
  });
}

TEST_F(QtFocus, EnterAndSpaceClickAFocusedButtonEscapeDoesNothing) {
  int clicks = 0;
  form.send.OnClick = [&] { ++clicks; };
  struct Row {
    const char* shows;
    Qt::Key key;
    int clicks;
    const char* guards;  // the fault a different count would be
  };
  InMainLoop([&] {
    for (const Row& row :
         {Row{"Enter clicks the button", Qt::Key_Return, 1, "Enter ignored"},
          Row{"keypad Enter clicks the button", Qt::Key_Enter, 1, "keypad Enter ignored"},
          Row{"Space clicks the button once", Qt::Key_Space, 1, "Space ignored or clicked twice"},
          Row{"Escape does nothing", Qt::Key_Escape, 0, "Escape did something"}}) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      // Each row starts with a zero count and the focus on the button again.
      clicks = 0;
      Widget(form.send)->setFocus(Qt::TabFocusReason);
      Key(row.key);
      EXPECT_EQ(clicks, row.clicks);
      // None of these keys closes the main window.
      EXPECT_TRUE(Window()->isVisible());
    }
  });
}

using QtMemo = QtBackendTest;

// What a line box shows, row by row, a line break after each.
std::string Shown(ui::qt::LineView& box) {
  // One line per row, each followed by a line break, the same form as the model's Text.
  std::string shown;
  for (int row = 0; row < box.RowCount(); ++row) {
    shown += box.RowText(row).toStdString() + "\n";
  }
  return shown;
}

TEST_F(QtMemo, ReceiveBufferTakesOnlyNewLinesAndFollowsTheEnd) {
  // A reference kept across the rows, as code may keep one.
  text::LineList& kept = form.rx.Lines();  // code may hold on to the lines and change them later
  // The receive memo's widget is a LineView; a null here means it is not.
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  ASSERT_NE(box, nullptr);
  struct Row {
    const char* shows;
    const char* guards;  // the fault a different box would be
    std::function<void()> change;
    bool rewritten;
  };
  const std::vector<Row> rows = {
      {"the first lines are shown", "first lines not shown", [&] { kept.Add("B2 4D"); }, false},
      {"an append adds to the box without a rewrite", "an append rewrote the buffer",
       [&] {
         // 4095 lines in one refresh, still expected as an append.
         for (int i = 1; i < 4096; ++i) {
           kept.Add(std::to_string(i));
         }
       },
       false},
      {"a change through kept lines is shown", "a change through kept lines missed",
       [&] { kept.Set(0, "00 00"); }, true},
      {"a cleared buffer shows empty", "a cleared buffer still shown", [&] { kept.Clear(); }, true},
      {"lines after a clear are shown", "lines after a clear missed",
       [&] {
         kept.Add("01");
         kept.Add("02");
       },
       false},
  };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      // Resets counts rebuilds of the box, so a rise during the row means a rewrite.
      const int resets = box->Resets();
      row.change();
      backend.Refresh();
      EXPECT_EQ(Shown(*box), kept.Text());
      EXPECT_EQ(box->Resets() > resets, row.rewritten);
      // After every change the box is scrolled to the end.
      EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
    }
  });
}

TEST_F(QtMemo, ReceiveBufferStaysWhereTheUserScrolledAndFollowsAgainAtTheEnd) {
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  ASSERT_NE(box, nullptr);
  QScrollBar* bar = box->verticalScrollBar();
  InMainLoop([&] {
    for (int i = 0; i < 200; ++i) {
      form.rx.Lines().Add(std::to_string(i));
    }
    backend.Refresh();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up to read: new lines do not pull the view away.
    bar->setValue(0);
    form.rx.Lines().Add("new");
    backend.Refresh();
    EXPECT_EQ(bar->value(), 0);
    // Back at the end: followed again.
    bar->setValue(bar->maximum());
    form.rx.Lines().Add("newer");
    backend.Refresh();
    EXPECT_EQ(bar->value(), bar->maximum());
  });
}

TEST_F(QtMemo, ReceiveBufferLinesAreSelectedAndCopiedWhole) {
  for (const char* line : {"B2", "4D", "00", "01"}) {
    form.rx.Lines().Add(line);
  }
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  InMainLoop([&] {
    // Shows the four lines added before the loop, so the rows can select them.
    backend.Refresh();
    struct Row {
      const char* shows;
      const char* guards;  // the fault a different clipboard would be
      std::function<void()> select;
      QString copied;
    };
    const std::vector<Row> rows = {
        {"a run of lines is copied in order", "lines copied out of order or not at all",
         [&] { box->SelectRows(1, 2); }, "4D\n00"},
        {"a selection stays as lines are appended", "appended lines moved or dropped the selection",
         [&] {
           form.rx.Lines().Add("02");
           backend.Refresh();
         },
         "4D\n00"},
        {"lines picked out of order are copied in the buffer's order",
         "lines copied in the order they were picked",
         [&] {
           box->SelectRows(3, 3);
           box->SelectRows(0, 0, true);
         },
         "B2\n01"},
        {"Ctrl+A selects every line", "select-all missing",
         [&] { QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier); }, "B2\n4D\n00\n01\n02"},
        {"lines set anew leave nothing selected", "a selection outlived its lines",
         [&] {
           form.rx.Lines().SetText("AA\nBB\nCC\nDD\nEE\n");
           backend.Refresh();
         },
         ""},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      // Cleared each row, so a copy that puts nothing shows as empty text rather than the text of
      // the row before.
      QApplication::clipboard()->clear();
      row.select();
      // Selected rows are copied in buffer order, joined by line breaks with none after the last.
      QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
      EXPECT_EQ(QApplication::clipboard()->text(), row.copied);
    }
  });
}

TEST_F(QtMemo, ReceiveBufferOnScreenIsWhatAFreshDrawingShows) {
  // The box repaints only what changed (rows scrolled, rows added, the scroll bar when its look
  // changes): what the window shows must still be what drawing the whole box anew gives.
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  ASSERT_NE(box, nullptr);
  QScrollBar* bar = box->verticalScrollBar();
  text::LineList& lines = form.rx.Lines();
  int next = 0;
  const auto add = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      // Numbers modulo 256 keep the rows short; next carries on across the rows.
      lines.Add(std::to_string(next % 256));
    }
  };
  // Takes the box's area from what the screen holds, which keeps the partial repaints.
  const auto onScreen = [&] {
    const QRect at(box->mapTo(Window(), QPoint(0, 0)), box->size());
    return Window()
        ->screen()
        ->grabWindow(Window()->winId(), at.x(), at.y(), at.width(), at.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  // Renders the whole box anew, for comparison with the screen.
  const auto fresh = [&] { return box->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  struct Row {
    const char* shows;
    const char* guards;  // the fault a different picture would be
    std::function<void()> change;
  };
  const std::vector<Row> rows = {
      {"lines within the first page", "rows added in sight not drawn", [&] { add(5); }},
      {"lines past the page scroll the rows up", "a scroll left rows unpainted", [&] { add(30); }},
      {"a few lines more", "a short scroll drawn wrong", [&] { add(3); }},
      {"a single line", "a one-row scroll drawn wrong", [&] { add(1); }},
      {"more lines than a page at once", "a long jump drawn wrong", [&] { add(200); }},
      {"lines beyond a box scrolled up", "rows in sight disturbed or the bar stale",
       [&] {
         bar->setValue(10);
         add(50);
       }},
      {"the user scrolls a little", "a user's scroll drawn wrong", [&] { bar->setValue(12); }},
      {"back at the end, lines are followed", "the end not followed on screen",
       [&] {
         bar->setValue(bar->maximum());
         add(2);
       }},
      {"rows selected", "the selection not drawn", [&] { box->SelectRows(next - 4, next - 2); }},
      {"a selection scrolled by added lines", "a selection drawn on the wrong rows",
       [&] { add(3); }},
      {"a cleared buffer", "rows of a cleared buffer left on screen",
       [&] {
         lines.Clear();
         add(3);
       }},
      {"a buffer set anew, longer", "rows of a rewritten buffer wrong",
       [&] {
         lines.SetText(
             "AA\nBB\nCC\nDD\nEE\nFF\nGG\nHH\nII\nJJ\nKK\nLL\nMM\n"
             "NN\nOO\nPP\nQQ\nRR\nSS\nTT\nUU\nVV\nWW\nXX\nYY\nZZ\n");
       }},
  };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      row.change();
      backend.Refresh();
      // Repaints come with the next frame: wait for the screen to settle on the fresh picture.
      EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() == fresh(); }, 5000));
    }
  });
}

TEST_F(QtMemo, ReceiveBufferRowsAreSelectedWithTheMouseAndTheKeys) {
  for (int i = 0; i < 40; ++i) {
    form.rx.Lines().Add("L" + std::to_string(i));
  }
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  ASSERT_NE(box, nullptr);
  // Mouse events go to the viewport, where the rows are drawn.
  QWidget* rows = box->viewport();
  QScrollBar* bar = box->verticalScrollBar();
  // The middle of a row's rectangle, where a click lands on that row alone.
  const auto at = [box](int row) { return box->RowRect(row).center(); };
  const auto click = [&](int row, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseClick(rows, Qt::LeftButton, keys, at(row));
  };
  // A press on one row, the mouse dragged over the rows to another, and let go there.
  const auto drag = [&](int from, int to) {
    QTest::mousePress(rows, Qt::LeftButton, {}, at(from));
    for (int row = from; row != to;) {
      // One row at a time, so every row between the ends gets a move event.
      row += to > from ? 1 : -1;
      // A move with the left button held and no button changing.
      QMouseEvent move(QEvent::MouseMove, at(row), rows->mapToGlobal(at(row)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(rows, &move);
    }
    QTest::mouseRelease(rows, Qt::LeftButton, {}, at(to));
  };
  const auto key = [box](Qt::Key key, Qt::KeyboardModifiers keys = {}) {
    QTest::keyClick(box, key, keys);
  };
  // The copied text of rows first to last, e.g. lines(3, 6) is L3 to L6 joined by line breaks.
  const auto lines = [](int first, int last) {
    QStringList run;
    for (int i = first; i <= last; ++i) {
      run << QString("L%1").arg(i);
    }
    return run.join(QLatin1Char('\n'));
  };
  InMainLoop([&] {
    backend.Refresh();
    // A page is the rows wholly in sight.
    const int page = rows->height() / box->fontMetrics().lineSpacing();
    ASSERT_GT(page, 2);
    // The PgUp row goes page plus one rows down, which needs that many rows and more.
    ASSERT_LT(page + 1, box->RowCount()) << "the box must scroll for the page keys to show";
    struct Row {
      const char* shows;
      const char* guards;  // the fault a different clipboard would be
      std::function<void()> act;
      QString copied;
    };
    const std::vector<Row> table = {
        {"a click selects its row alone", "a click kept the row clicked before",
         [&] {
           click(2);
           click(4);
         },
         lines(4, 4)},
        {"Shift+click selects the run from the row clicked before", "Shift+click not extending",
         [&] {
           click(6);
           click(3, Qt::ShiftModifier);
         },
         lines(3, 6)},
        {"Ctrl+click adds a row and takes a selected one out", "Ctrl+click not toggling",
         [&] {
           click(1);
           click(3, Qt::ControlModifier);
           click(5, Qt::ControlModifier);
           click(3, Qt::ControlModifier);
         },
         "L1\nL5"},
        {"Ctrl+Shift+click adds a run beside the selection", "Ctrl+Shift+click replaced it",
         [&] {
           click(1);
           click(4, Qt::ControlModifier);
           // Ctrl+click on 4 set the anchor there, so Ctrl+Shift+click on 6 adds 4 to 6 and keeps
           // 1.
           click(6, Qt::ControlModifier | Qt::ShiftModifier);
         },
         "L1\nL4\nL5\nL6"},
        {"a drag down selects the rows it passes", "a drag selected only one end",
         [&] { drag(1, 4); }, lines(1, 4)},
        {"a drag up selects up to the pressed row", "a drag up lost the pressed row",
         [&] { drag(5, 2); }, lines(2, 5)},
        {"Down moves the selection, Shift+Down extends it", "the arrows ignored or not extending",
         [&] {
           click(2);
           key(Qt::Key_Down);
           // Down moves to 3, which becomes the anchor; each Shift+Down then grows the run to 4
           // and then 5.
           key(Qt::Key_Down, Qt::ShiftModifier);
           key(Qt::Key_Down, Qt::ShiftModifier);
         },
         lines(3, 5)},
        {"Shift+Up extends upwards", "Shift+Up not extending",
         [&] {
           click(5);
           key(Qt::Key_Up, Qt::ShiftModifier);
           key(Qt::Key_Up, Qt::ShiftModifier);
         },
         lines(3, 5)},
        {"Shift+Home runs to the first line", "Shift+Home not extending",
         [&] {
           click(2);
           key(Qt::Key_Home, Qt::ShiftModifier);
         },
         lines(0, 2)},
        {"End goes to the last line and shows it", "End not reaching or not showing the end",
         [&] {
           click(2);
           key(Qt::Key_End);
           EXPECT_EQ(bar->value(), bar->maximum());
         },
         lines(39, 39)},
        {"Shift+PgDn runs a page down", "Shift+PgDn not a page or not extending",
         [&] {
           click(0);
           key(Qt::Key_PageDown, Qt::ShiftModifier);
         },
         lines(0, page)},
        {"PgUp comes back a page", "PgUp not a page back",
         [&] {
           click(0);
           // PgDn from row 0 moves to row page, Down to page plus one, and PgUp a page back to row
           // 1.
           key(Qt::Key_PageDown);
           key(Qt::Key_Down);
           key(Qt::Key_PageUp);
         },
         lines(1, 1)},
    };
    for (const Row& row : table) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      // Each row starts scrolled to the top.
      bar->setValue(0);
      QApplication::clipboard()->clear();
      row.act();
      key(Qt::Key_C, Qt::ControlModifier);
      EXPECT_EQ(QApplication::clipboard()->text(), row.copied);
    }
  });
}

TEST_F(QtMemo, EditsAnywhereLeaveTheModelWithTheBoxsLines) {
  auto* memo = Widget<QPlainTextEdit>(form.tx);
  // Puts the cursor at `column` of line `line`, selecting up to `toLine`/`toColumn` if given.
  const auto place = [memo](int line, int column, int toLine = -1, int toColumn = 0) {
    QTextCursor cursor(memo->document()->findBlockByNumber(line));
    // Moves right column characters within the line's block.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    if (toLine >= 0) {
      const QTextBlock to = memo->document()->findBlockByNumber(toLine);
      // KeepAnchor selects from the placed cursor to this position.
      cursor.setPosition(to.position() + toColumn, QTextCursor::KeepAnchor);
    }
    memo->setTextCursor(cursor);
  };
  struct Row {
    const char* shows;
    const char* guards;  // the fault a different model would be
    std::function<void()> edit;
  };
  const std::vector<Row> rows = {
      {"typed lines reach the model", "typed lines lost", [] { Type("01\n02\n03"); }},
      {"a final line break adds no line", "a final line break taken as a line", [] { Type("\n"); }},
      {"a line typed after a final line break reaches the model",
       "a line typed after a final line break lost", [] { Type("04"); }},
      {"a character typed mid-buffer lands on its line",
       "a character typed mid-buffer put on the wrong line",
       [&] {
         place(1, 0);
         Type("A");
       }},
      {"a backspace at a line's start joins two lines", "lines joined by a backspace not joined",
       [&] {
         place(2, 0);
         Key(Qt::Key_Backspace);
       }},
      {"a selection over lines is replaced by what is typed",
       "a selection over lines replaced wrongly",
       [&] {
         // Selects from column 1 of the first line to column 1 of the third; the X replaces the
         // selection.
         place(0, 1, 2, 1);
         Type("X");
       }},
      {"lines pasted mid-line land where pasted", "pasted lines mid-line misplaced",
       [&] {
         place(0, 1);
         // Inserts text at the cursor as a paste does.
         memo->insertPlainText("11\n22\n33\n");
       }},
      {"an undo is followed", "an undo not followed",
       [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }},
      {"deleting everything empties the model", "everything deleted still in the model",
       [] {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
         Key(Qt::Key_Delete);
       }},
      {"empty lines are kept", "empty lines lost", [] { Type("\n\n"); }},
      {"an edit in a long buffer set from code lands on its line",
       "an edit in a long buffer set from code misplaced",
       [&] {
         std::string lines;
         for (int i = 0; i < 16384; ++i) {
           lines += std::to_string(i % 256) + "\n";
         }
         form.tx.Lines().SetText(lines);
         backend.Refresh();
         place(9000, 1);
         Type("7\n");
       }},
  };
  InMainLoop([&] {
    memo->setFocus(Qt::TabFocusReason);
    // The rows share one memo, each editing what the rows before left.
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      row.edit();
      // The box's text is passed through a LineList, so both sides are compared in the same line
      // form.
      text::LineList shown;
      shown.SetText(memo->toPlainText().toStdString());
      // ASSERT, as the rows after build on this state and would only repeat the failure.
      ASSERT_EQ(form.tx.Lines().Text(), shown.Text());
    }
  });
}

TEST_F(QtMemo, LinesAddedOneRefreshEachAreAppendedNotRewritten) {
  auto* box = dynamic_cast<ui::qt::LineView*>(backend.WidgetOf(form.rx));
  InMainLoop([&] {
    // Rebuilding the box on every line would make a fast line cost the window dearly.
    const int resets = box->Resets();
    for (int shown = 0; shown < 4096; ++shown) {
      form.rx.Lines().Add("B2 4D 00 01");
      backend.Refresh();
    }
    EXPECT_EQ(box->RowCount(), 4096);
    EXPECT_EQ(box->RowText(4095), "B2 4D 00 01");
    // Not one rebuild over 4096 refreshes, each adding one line.
    EXPECT_EQ(box->Resets(), resets);
  });
}

using QtLoops = QtBackendTest;

TEST_F(QtLoops, TimersKeepFiringWhileAMessageBoxIsOpen) {
  ui::Timer timer{app, 10};
  int firedWithBox = 0;
  timer.OnTimer = [&] {
    // Counts only the fires that come while a message box is the active modal.
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // A model change made under the box, which the main window is expected to show.
      form.portLabel.SetCaption(std::to_string(++firedWithBox));
    }
  };
  struct Row {
    const char* shows;
    const char* guards;  // the fault timers that stopped would be
    std::function<void()> show;
    QString text;
    QMessageBox::Icon icon;
  };
  const std::vector<Row> rows = {
      {"timers fire under a plain dialog", "timers held by a plain dialog",
       [&] { app.MessageDialog("Порт закрыт"); }, U("Порт закрыт"), QMessageBox::NoIcon},
      {"timers fire under a failure report", "timers held by a failure report",
       [&] { app.ShowFailure("Ошибка открытия порта"); }, U("Ошибка открытия порта."),
       QMessageBox::Critical},
  };
  // Points the one OnClick at the row being run.
  const Row* showing = nullptr;
  form.send.OnClick = [&] { showing->show(); };  // a box opened inside a handler, as usual
  InMainLoop([&] {
    timer.SetEnabled(true);
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      firedWithBox = 0;
      showing = &row;
      // Set before the click, since the click blocks in the box's loop until OK is pressed.
      WhenModal<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), row.text);
        EXPECT_EQ(box->windowTitle(), "tolvaner");
        EXPECT_EQ(box->icon(), row.icon);
        EXPECT_EQ(box->buttons().size(), 1);
        // qWaitFor spins events inside the box's loop, so the timer keeps firing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return firedWithBox >= 3; }));
        EXPECT_EQ(Widget<QLabel>(form.portLabel)->text().toStdString(), form.portLabel.Caption())
            << "the main window shows what the timer changed";
        // OK is pressed from a zero timer, after action has returned.
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      });
      // Returns only once the box is dismissed, since the box opens inside the handler.
      ClickAt(form.send);
      EXPECT_GE(firedWithBox, 3);
    }
  });
}

// A message far longer than a box can show, as a failure quoting a whole line of a file: the box
// stays within the screen, and its whole text wraps there instead of running off its edge.
TEST_F(QtLoops, ALongMessageWrapsWithinTheScreen) {
  // 10000 words of eleven characters, about 110000 characters in all.
  QString words;
  for (int i = 0; i < 10'000; ++i) {
    words += "0123456789 ";
  }
  struct Row {
    const char* shows;
    QString message;
    bool scrolls;        // shown in a view of its own that wraps and scrolls
    const char* guards;  // the fault a different box would be
  };
  const std::vector<Row> rows = {
      {"a message that fits is shown as it is", U("Ошибка открытия порта"), false,
       "a message that fits changed"},
      {"a word as long as a settings line wraps in a view", QString(100'000, 'x'), true,
       "a word as long as a settings line cut off"},
      {"a text of many lines wraps and scrolls in a view", words, true,
       "a text of many lines running off the screen"},
  };
  const Row* showing = nullptr;
  form.send.OnClick = [&] { app.ShowFailure(showing->message.toStdString()); };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row));
      showing = &row;
      WhenModal<QMessageBox>([&](QMessageBox* box) {
        const QRect screen = box->screen()->availableGeometry();
        // The box's frame lies within the screen's available area.
        EXPECT_TRUE(screen.contains(box->frameGeometry()))
            << box->frameGeometry().width() << "x" << box->frameGeometry().height() << " on "
            << screen.width() << "x" << screen.height();
        EXPECT_EQ(box->text(), row.message + ".");
        // A message too long to fit is expected in a QPlainTextEdit inside the box, with the box's
        // usual label hidden.
        auto* view = box->findChild<QPlainTextEdit*>();
        EXPECT_EQ(view != nullptr, row.scrolls);
        if (view != nullptr) {
          EXPECT_TRUE(view->isVisible());
          EXPECT_FALSE(box->findChild<QLabel*>("qt_msgbox_label")->isVisible());
          EXPECT_EQ(view->toPlainText(), row.message + ".");
          // The view's bottom-right corner lies inside the box, so its whole area is shown.
          EXPECT_TRUE(box->geometry().contains(view->mapTo(box, view->rect().bottomRight())));
          // The text is laid out as many lines inside the view's width.
          EXPECT_TRUE(QTest::qWaitFor(
              [&] { return view->document()->firstBlock().layout()->lineCount() > 1; }));
          // The widest laid-out line fits the view's viewport.
          EXPECT_LE(view->document()->idealWidth(), view->viewport()->width());
        }
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      });
      ClickAt(form.send);
    }
  });
}

TEST_F(QtLoops, ModalWindowKeepsTheTimersAndClosesOnEnterNotOnEscape) {
  AboutForm about{app};
  ui::Timer timer{app, 10};
  int firedWhileModal = 0;
  // Counts the fires that come while About is modal.
  timer.OnTimer = [&] { firedWhileModal += about.Modal() ? 1 : 0; };
  form.send.OnClick = [&] {
    app.ShowModal(about);
    log.push_back("modal returned");
  };
  // Matches any modal widget, here About's window.
  WhenModal<QWidget>([&](QWidget* window) {
    EXPECT_EQ(window, backend.WindowOf(about));
    EXPECT_EQ(window->windowTitle(), U("Обо мне..."));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Within the frame the window system adds.
    const QPoint off = window->frameGeometry().center() -
                       QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred on the primary screen within 8 pixels.
    EXPECT_LE(off.manhattanLength(), 8) << off.x() << "," << off.y();
    EXPECT_EQ(QApplication::focusWidget(), backend.WidgetOf(about.ok)) << "OK has the focus";
    // Escape leaves the window open; Return then presses OK, which has the focus, and its OnClick
    // closes the form.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firedWhileModal >= 3; }));
    EXPECT_TRUE(window->isVisible()) << "Escape closed the window";
    Key(Qt::Key_Return);
  });
  InMainLoop([&] {
    timer.SetEnabled(true);
    ClickAt(form.send);
    // ShowModal has returned by the time the click does.
    EXPECT_EQ(log, (std::vector<std::string>{"modal returned"}));
    EXPECT_FALSE(backend.WindowOf(about)->isVisible());
    EXPECT_GE(firedWhileModal, 3);
  });
}

TEST_F(QtLoops, QuitEndsEveryNestedLoopAndLaterOnesReturnAtOnce) {
  AboutForm about{app};
  form.SetMainForm(true);
  form.OnClose = [&] { log.push_back("close handler"); };  // quitting is not closing
  form.send.OnClick = [&] {
    app.MessageDialog("first");
    log.push_back("box returned");
  };
  // Timers, not the tests' own: Qt does not let a timer fire again inside its own handler.
  ui::Timer openModal{app, 10};
  // Once the box is open and About is not yet modal, opens About inside the box's loop: main loop,
  // then box, then About.
  openModal.OnTimer = [&] {
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && !about.Modal()) {
      app.ShowModal(about);
      log.push_back("modal returned");
    }
  };
  ui::Timer quit{app, 10};
  // Asks for the end once, from inside About's loop.
  quit.OnTimer = [&] {
    if (about.Modal() && !app.QuitRequested()) {
      log.push_back("quit");
      app.Quit();
    }
  };
  // Runs app.Run itself rather than InMainLoop, as ending the loops is what the test checks.
  QTimer::singleShot(0, &guard, [&] {
    openModal.SetEnabled(true);
    quit.SetEnabled(true);
    ClickAt(form.send);
    // The click returns only once the box's loop has ended.
    log.push_back("click returned");
  });
  app.Run(form);
  log.push_back("main loop returned");
  // One quit unwinds the loops innermost first, and the main form's OnClose never runs.
  EXPECT_EQ(log, (std::vector<std::string>{"quit", "modal returned", "box returned",
                                           "click returned", "main loop returned"}));
  EXPECT_FALSE(backend.WindowOf(about)->isVisible());

  // The backend's own guard, behind the application's.
  backend.RunModalLoop(about);
  backend.ShowMessage({.caption = "Tolvaner", .text = "late"});
  backend.RunMainLoop(form);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtLoops, ClosingByTheWindowManagerGoesThroughTheModel) {
  AboutForm about{app};
  form.SetMainForm(true);
  form.OnClose = [&] { log.push_back("main closed"); };
  about.OnClose = [&] { log.push_back("about closed"); };
  form.send.OnClick = [&] {
    app.ShowModal(about);
    log.push_back("modal returned");
  };
  // Closes About's window as the window manager would, which runs About's OnClose.
  WhenModal<QWidget>([&](QWidget* window) { window->windowHandle()->close(); });
  QTimer::singleShot(0, &guard, [&] {
    ClickAt(form.send);
    // Closing the modal window does not ask the application to end.
    EXPECT_FALSE(app.QuitRequested());
    // Closing the main form from the window manager runs its OnClose and ends the application.
    Window()->windowHandle()->close();
  });
  app.Run(form);
  EXPECT_EQ(log, (std::vector<std::string>{"about closed", "modal returned", "main closed"}));
  EXPECT_TRUE(app.QuitRequested());
}

}  // namespace
