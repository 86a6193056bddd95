// The window-system behaviours the program's handlers rely on, on the virtual-clock backend.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/row_trace.h"
#include "tests/support/virtual_backend.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/timer.h"

namespace {

using fixtures::VirtualBackend;

// Members are built in declaration order: the backend before the app that takes it, and the app
// before the form. The log records handler calls in order for comparison.
struct Fixture : testing::Test {
  VirtualBackend backend;
  ui::Application app{"/usr/bin/tolvaner", backend};
  ui::Form form{app};
  std::vector<std::string> log;
};

// Worked row: "C:\Tools\TOLVANER.EXE" loses its folders to give "TOLVANER.EXE", is cut at the
// first full stop to "TOLVANER", then has its later letters lowered to "Tolvaner".
TEST(Application, TitleIsTheProgramNameUpToItsFirstFullStop) {
  struct Row {
    const char* shows;
    const char* path;
    const char* title;
    const char* guards;  // the fault a different title would be
  };
  const Row rows[] = {
      {"the first letter keeps its case", "/usr/bin/tolvaner", "tolvaner",
       "the first letter's case changed"},
      {"later letters are lowered and the extension goes", "C:\\Tools\\TOLVANER.EXE", "Tolvaner",
       "later letters not lowered, or the extension kept"},
      {"a Windows path loses its folders", "C:\\Tools\\Tolvaner.exe", "Tolvaner",
       "a Windows path's folders kept"},
      {"the name ends at its first full stop", "my.tool.exe", "my",
       "cut at the last full stop, not the first"},
      {"a relative path loses its folder", "./TolVaner", "Tolvaner",
       "a relative path's folder kept"},
      {"a one-letter name stays as it is", "x", "x", "a one-letter name changed"},
      {"a name that starts with a full stop gives an empty title", ".hidden", "",
       "the leading full stop skipped"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ui::Application::TitleOf(row.path), row.title) << fixtures::RowTrace(row);
  }
}

using Handlers = Fixture;

// The first SetChecked(false) logs nothing, so the box starts unchecked. Setting true logs "on",
// setting true again logs nothing, setting false logs "off", and the user's click toggles the box
// back to "on".
TEST_F(Handlers, CheckBoxFromCodeClicksOnlyOnAChange) {
  ui::CheckBox box{form, "CheckBox1", {}, "box"};
  box.OnClick = [&] { log.push_back(box.Checked() ? "on" : "off"); };
  box.SetChecked(false);
  box.SetChecked(true);
  box.SetChecked(true);
  box.SetChecked(false);
  box.UserClick();
  EXPECT_EQ(log, (std::vector<std::string>{"on", "off", "on"}));
}

// SetText("0000") equals the starting text, so nothing is logged. "abcdef" is shown as "ABCDEF"
// and logged. Setting "ABCDEF" again is no change. Typing "12345" is cut to the four-character
// limit.
TEST_F(Handlers, EditFromCodeChangesOnlyOnAChange) {
  ui::Edit edit{form, "Edit1", {}, "0000"};
  edit.SetUpperCase(true);
  edit.SetMaxLength(4);
  edit.OnChange = [&] { log.push_back(edit.Text()); };
  edit.SetText("0000");
  edit.SetText("abcdef");  // code may exceed the typing limit, shown in upper case
  edit.SetText("ABCDEF");
  edit.UserType("12345");  // typing is cut to the limit
  EXPECT_EQ(log, (std::vector<std::string>{"ABCDEF", "1234"}));
  edit.SetReadOnly(true);
  edit.UserType("9");
  EXPECT_EQ(edit.Text(), "1234");
  // Cyrillic is upper-cased as ASCII is, from code and typed alike, and cut by letters.
  edit.SetReadOnly(false);
  edit.SetText("\xD1\x8F\xD1\x8E");  // яю
  EXPECT_EQ(edit.Text(), "\xD0\xAF\xD0\xAE");
  // Five two-byte letters are cut to four letters, eight bytes, so the limit counts letters and
  // not bytes.
  edit.UserType("\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4");  // абвгд
  EXPECT_EQ(edit.Text(), "\xD0\x90\xD0\x91\xD0\x92\xD0\x93");
}

// SetText from code logs nothing. Typing logs "P" and choosing index 1 logs "EVEN". Index 7 is
// past the three items, so it logs nothing.
TEST_F(Handlers, DropDownRunsItsHandlerOnlyForTheUser) {
  ui::ComboBox combo{form, "ComboBox1", {}, {"NO", "EVEN", "ODD"}, "NO"};
  combo.OnChange = [&] { log.push_back(combo.Text()); };
  combo.SetText("ODD");
  combo.UserType("P");
  combo.UserChoose(1);
  combo.UserChoose(7);
  EXPECT_EQ(log, (std::vector<std::string>{"P", "EVEN"}));
}

// The first click moves the focus off the edit, so OnExit runs before OnClick. On the second click
// the button already has the focus, so no exit is logged. The disabled button's handler never
// runs.
TEST_F(Handlers, ClickMovesTheFocusFirst) {
  ui::Edit edit{form, "Edit2", {}, ""};
  ui::Button button{form, "Button1", {}, "go"};
  ui::Button disabled{form, "Button2", {}, "off"};
  disabled.SetEnabled(false);
  edit.OnExit = [&] { log.push_back("exit"); };
  button.OnClick = [&] { log.push_back("click"); };
  disabled.OnClick = [&] { log.push_back("disabled click"); };
  form.UserFocus(&edit);
  button.UserClick();
  button.UserClick();
  disabled.UserClick();
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "click", "click"}));
  EXPECT_EQ(form.FocusedControl(), &button);
}

// The throw ends the handler after its first SetText. Each click shows one box whose text has a
// full stop appended, captioned with the title from the fixture's path.
TEST_F(Handlers, FailureEndsTheHandlerKeepsItsChangesAndIsReported) {
  ui::Edit edit{form, "Edit5", {}, "0"};
  ui::Button button{form, "Button1", {}, "go"};
  button.OnClick = [&] {
    edit.SetText("changed");
    throw std::runtime_error("'x' is not a valid integer value");
    edit.SetText("never");
  };
  button.UserClick();
  button.UserClick();
  EXPECT_EQ(edit.Text(), "changed");
  ASSERT_EQ(backend.boxes.size(), 2u);
  EXPECT_EQ(backend.boxes[0].text, "'x' is not a valid integer value.");
  EXPECT_EQ(backend.boxes[0].caption, "tolvaner");
  EXPECT_EQ(backend.boxes[0].icon, ui::MessageIcon::Stop);
}

TEST_F(Handlers, KeysOnAForm) {
  ui::Button ok{form, "Button1", {}, "OK"};
  ok.OnClick = [&] { log.push_back("ok"); };
  // Without a focused control the keys would have no button to act on. Enter and Space each click
  // OK, and Escape logs nothing here.
  form.FocusFirst();
  form.UserKey(ui::Key::Enter);
  form.UserKey(ui::Key::Space);
  form.UserKey(ui::Key::Escape);
  EXPECT_EQ(log, (std::vector<std::string>{"ok", "ok"}));
}

// At 0 a step down stays at the lower limit and a step up gives 1. At 80 a step up stays put.
// "junk" is no number, so the step down starts from the last position, 80, and gives 79.
TEST_F(Handlers, SpinButtonStepsItsEditWithinLimits) {
  ui::Edit edit{form, "Edit5", {}, "0"};
  ui::SpinButton spin{form, "UpDown1", {}, edit, 0, 80};
  spin.UserStep(-1);
  EXPECT_EQ(edit.Text(), "0");
  spin.UserStep(+1);
  EXPECT_EQ(edit.Text(), "1");
  edit.SetText("80");
  spin.UserStep(+1);
  EXPECT_EQ(edit.Text(), "80");
  edit.SetText("junk");
  spin.UserStep(-1);
  EXPECT_EQ(edit.Text(), "79") << "steps from the last position";
}

using Timers = Fixture;

// The timer is enabled at 0. Enabling it again at 100 does not restart it, so it fires at 250 and
// 500, not at 350. Once disabled, it stays silent for 1000 ms.
TEST_F(Timers, FireAtTheirIntervalAndEnablingTwiceDoesNotRestart) {
  ui::Timer timer{app, 250};
  timer.OnTimer = [&] { log.push_back(std::to_string(backend.Now())); };
  timer.SetEnabled(true);
  backend.Advance(100);
  timer.SetEnabled(true);
  backend.Advance(400);
  EXPECT_EQ(log, (std::vector<std::string>{"250", "500"}));
  timer.SetEnabled(false);
  backend.Advance(1000);
  EXPECT_EQ(log.size(), 2u);
}

// While the interval is 0 the enabled timer never fires. Because it is still enabled,
// SetInterval(100) starts it, and it fires once 100 ms later.
TEST_F(Timers, IntervalZeroNeverFires) {
  ui::Timer timer{app, 0};
  timer.OnTimer = [&] { log.push_back("fired"); };
  timer.SetEnabled(true);
  backend.Advance(10000);
  EXPECT_TRUE(log.empty());
  timer.SetInterval(100);
  backend.Advance(100);
  EXPECT_EQ(log.size(), 1u);
}

// A lamp lit twice within its 250 ms goes grey 250 ms after the first lighting.
TEST_F(Timers, LampGoesGreyAfterItsFirstLighting) {
  // The first light arms the timer at 0. The second light at 200 does not restart it, so the lamp
  // is still blue at 249 and grey at 250.
  ui::Shape lamp{form, "Shape1", {}, 0x808080};
  ui::Timer reset{app, 250};
  reset.OnTimer = [&] {
    lamp.SetBrushColor(0x808080);
    reset.SetEnabled(false);
  };
  auto light = [&](ui::Color c) {
    lamp.SetBrushColor(c);
    reset.SetEnabled(true);
  };
  light(0x00FF00);
  backend.Advance(200);
  light(0x0000FF);
  backend.Advance(49);
  EXPECT_EQ(lamp.BrushColor(), 0x0000FFu);
  backend.Advance(1);
  EXPECT_EQ(lamp.BrushColor(), 0x808080u);
}

// 550 ms inside the modal form at 55 ms each gives 10 firings. The box's 110 ms adds 2 more, for a
// total of 12.
TEST_F(Timers, KeepFiringWhileAModalWindowOrBoxIsOpen) {
  ui::Timer timer{app, 55};
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  timer.SetEnabled(true);
  ui::Form about{app};
  backend.onModal = [&](ui::Form& f) {
    backend.Advance(550);
    f.Close();
  };
  backend.onMessage = [&](const ui::MessageBox&) { backend.Advance(110); };
  app.ShowModal(about);
  EXPECT_EQ(fired, 10);
  app.MessageDialog("hello");
  EXPECT_EQ(fired, 12);
}

// The view must show what timers change while a box opened by a handler is still open.
TEST_F(Timers, ChangesDuringABoxAreShownAtOnce) {
  // 300 ms at 100 ms each gives three firings, each expected to refresh the view while the
  // handler's box is open.
  ui::Timer timer{app, 100};
  timer.OnTimer = [] {};
  timer.SetEnabled(true);
  ui::Button button{form, "Button1", {}, "go"};
  button.OnClick = [&] { app.MessageDialog("open"); };
  int refreshesWhileOpen = 0;
  backend.onMessage = [&](const ui::MessageBox&) {
    const int before = backend.refreshes;
    backend.Advance(300);
    refreshesWhileOpen = backend.refreshes - before;
  };
  button.UserClick();
  EXPECT_EQ(refreshesWhileOpen, 3);
}

// All three firings throw. Each throw becomes its own box with a full stop appended, and the timer
// stays enabled.
TEST_F(Timers, FailureInATimerIsReportedAndTheTimerGoesOn) {
  ui::Timer timer{app, 100};
  int fired = 0;
  timer.OnTimer = [&] {
    ++fired;
    throw std::runtime_error("boom");
  };
  timer.SetEnabled(true);
  backend.Advance(300);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(backend.BoxTexts(), (std::vector<std::string>{"boom.", "boom.", "boom."}));
}

using Quit = Fixture;

// The main loop shows "first", then Quit makes the second box and ShowModal return without showing
// anything. The second Run is expected to end at once.
TEST_F(Quit, EndsEveryLoopAndLaterModalCallsReturnAtOnce) {
  ui::Form about{app};
  int modalRuns = 0;
  backend.onModal = [&](ui::Form&) { ++modalRuns; };
  backend.onMainLoop = [&](ui::Form&) {
    app.MessageDialog("first");
    app.Quit();
    app.MessageDialog("second");
    app.ShowModal(about);
  };
  app.Run(form);
  EXPECT_TRUE(backend.quitCalled);
  EXPECT_EQ(backend.BoxTexts(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(modalRuns, 0);
  app.Run(form);  // a main loop after the quit request ends at once
}

// Closing the main form runs OnClose and sets the quit request.
TEST_F(Quit, ClosingTheMainWindowRunsItsCloseHandlerAndEnds) {
  form.SetMainForm(true);
  form.OnClose = [&] { log.push_back("close"); };
  form.UserClose();
  EXPECT_EQ(log, (std::vector<std::string>{"close"}));
  EXPECT_TRUE(app.QuitRequested());
}

}  // namespace
