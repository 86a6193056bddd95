// The Win32 backend with real windows: what it shows, what the user's keys and clicks do to the
// model, and its loops, timers and message boxes. Runs under Wine; the user's input arrives as the
// window system's own messages, through the controls' own window procedures.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/timer.h"
#include "ui/win32/win32_backend.h"

namespace {

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Whether there is no screen to put windows on: Wine without an X display has none, though it
// still answers as if it had.
bool NoDisplay() {
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return GetSystemMetrics(SM_CXSCREEN) == 0 ||
         (wine && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0 &&
          GetEnvironmentVariableW(L"WAYLAND_DISPLAY", nullptr, 0) == 0);
}

struct SampleForm : ui::Form {
  explicit SampleForm(ui::Application& app) : ui::Form(app) {
    SetCaption("Проба связи");
    SetClientSize(549, 318);
    SetMainForm(true);
    edit.SetUpperCase(true);
    edit.SetMaxLength(4);
    readOnly.SetReadOnly(true);
    rx.SetReadOnly(true);
    rx.SetVerticalScrollBar(true);
  }
  ui::Label title{*this, "Label1", {8, 8, 0, 0}, "Параметры порта"};
  // Narrower than most faces draw its text.
  ui::Label creator{*this, "Label2", {8, 250, 116, 13}, "А это - мой Создатель."};
  ui::ComboBox port{*this, "ComboBox1", {84, 24, 69, 21}, {"COM1", "COM2", "COM3", "COM4"}, "COM2"};
  ui::ComboBox rate{*this, "ComboBox2", {84, 44, 69, 21}, {"110", "9600", "19200"}, "9600"};
  ui::CheckBox open{*this, "CheckBox4", {8, 112, 97, 17}, "Открыть порт"};
  ui::Edit edit{*this, "Edit2", {112, 204, 41, 21}, "0000"};
  ui::Edit readOnly{*this, "Edit12", {440, 64, 41, 21}, ""};
  ui::Memo tx{*this, "Memo1", {288, 24, 61, 289}};
  ui::Memo rx{*this, "Memo2", {484, 24, 61, 289}};
  ui::Shape lamp{*this, "Shape1", {360, 136, 17, 5}, 0x808080};
  ui::Button send{*this, "Button1", {164, 288, 121, 25}, "Передать"};
  ui::Bevel frame{*this, "Bevel3", {0, 4, 157, 129}};
};

class Win32BackendTest : public testing::Test {
 protected:
  void SetUp() override {
    if (NoDisplay()) {
      GTEST_SKIP() << "no display for the windows: run under Wine with DISPLAY set (Xvfb will do)";
    }
    backend.Realize(form);
  }

  HWND Handle(const ui::Control& control) { return static_cast<HWND>(backend.WidgetOf(control)); }
  HWND Window() { return static_cast<HWND>(backend.WindowOf(form)); }

  // A click as the mouse makes it, to the control's own window.
  void Click(const ui::Control& control) {
    HWND hwnd = Handle(control);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  }
  // Characters as the keyboard makes them, to the focused window.
  static void Type(const std::wstring& text) {
    for (const wchar_t c : text) {
      SendMessageW(GetFocus(), WM_CHAR, c, 1);
    }
  }

  // Runs `scenario` inside the main loop, then asks the application to end. A system timer of
  // the test's own, not one of the model's: the user's input never arrives inside a handler.
  void InMainLoop(const std::function<void()>& scenario) {
    static const std::function<void()>* pending = nullptr;
    const std::function<void()> run = [&] {
      scenario();
      app.Quit();
    };
    pending = &run;
    const UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR timer, DWORD) {
      KillTimer(nullptr, timer);
      if (const auto* scenario = std::exchange(pending, nullptr)) {
        (*scenario)();
      }
    });
    app.Run(form);
    KillTimer(nullptr, id);
  }

  ui::win32::Win32Backend backend;
  ui::Application app{"C:\\Tools\\TOLVANER.EXE", backend};
  SampleForm form{app};
  std::vector<std::string> log;
};

using Win32Window = Win32BackendTest;

// The layout is given at 96 pixels an inch; the window shows it at the screen's setting.
int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int Scaled(int length) {
  return MulDiv(length, ScreenDpi(), 96);
}

TEST_F(Win32Window, HasTheModelsSizeCaptionBorderAndPlacesScaledToTheScreen) {
  RECT client{};
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, Scaled(549));
  EXPECT_EQ(client.bottom, Scaled(318));
  EXPECT_EQ(TextOf(Window()), L"Проба связи") << "Cyrillic caption through the wide API";
  const LONG style = GetWindowLongW(Window(), GWL_STYLE);
  EXPECT_EQ(style & WS_THICKFRAME, 0) << "fixed border";
  EXPECT_EQ(style & WS_SYSMENU, 0) << "no border icons";
  for (ui::Control* control : form.Controls()) {
    SCOPED_TRACE(control->Name());
    HWND hwnd = Handle(*control);
    ASSERT_NE(hwnd, nullptr);
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&r), 2);
    const ui::Bounds& b = control->GetBounds();
    EXPECT_EQ(r.left, Scaled(b.left));
    EXPECT_EQ(r.top, Scaled(b.top));
    if (control->Kind() == ui::ControlKind::Label) {
      // A label takes its text's size in its font, so no letter is cut off.
      const std::wstring text = TextOf(hwnd);
      HDC dc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
      EXPECT_GE(r.right - r.left, extent.cx) << "the label cuts its text";
      EXPECT_LE(r.right - r.left, extent.cx + Scaled(4)) << "the label is wider than its text";
      EXPECT_GE(r.bottom - r.top, extent.cy);
    } else if (b.width > 0) {
      // A drop-down's field too, though it would take the height of its font.
      // Each edge scaled, so that controls that meet still meet.
      EXPECT_EQ(r.right, Scaled(b.left + b.width));
      EXPECT_EQ(r.bottom, Scaled(b.top + b.height));
    }
  }
  EXPECT_EQ(TextOf(Handle(form.title)), L"Параметры порта");
  EXPECT_EQ(TextOf(Handle(form.send)), L"Передать");
}

TEST_F(Win32Window, ShowsWhatTheModelChangedAndOnlyNewLines) {
  struct Row {
    const char* shows;
    std::function<void()> change;
    std::function<std::wstring()> shown;
    std::wstring expected;
    const char* guards;  // the fault a different text would be
  };
  const std::vector<Row> rows = {
      {"a caption set from code is shown", [&] { form.title.SetCaption("Буфер RX"); },
       [&] { return TextOf(Handle(form.title)); }, L"Буфер RX", "a caption not rewritten"},
      {"lines added are shown with the system's line breaks",
       [&] {
         form.rx.Lines().Add("B2 4D");
         form.rx.Lines().Add("00 01");
       },
       [&] { return TextOf(Handle(form.rx)); }, L"B2 4D\r\n00 01", "lines run together"},
      {"lines added later are appended", [&] { form.rx.Lines().Add("FF"); },
       [&] { return TextOf(Handle(form.rx)); }, L"B2 4D\r\n00 01\r\nFF", "an append lost"},
      {"a cleared buffer shows empty", [&] { form.rx.Lines().Clear(); },
       [&] { return TextOf(Handle(form.rx)); }, L"", "a cleared buffer still shown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.shows) + " (guards against " + row.guards + ")");
    app.Dispatch(row.change);
    EXPECT_EQ(row.shown(), row.expected);
  }
}

// What the window draws: a read-only field on the window colour, as a writable one, where the
// system's own default would be the grey of the form.
TEST_F(Win32Window, DrawsReadOnlyFieldsOnTheWindowColour) {
  const auto inside = [&](const ui::Control& control) {
    HWND hwnd = Handle(control);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT r{};
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    const COLORREF colour = GetPixel(dc, r.right - 3, r.bottom / 2);
    ReleaseDC(hwnd, dc);
    return colour;
  };
  InMainLoop([&] {
    EXPECT_EQ(inside(form.readOnly), GetSysColor(COLOR_WINDOW)) << "a read-only field drawn grey";
    EXPECT_EQ(inside(form.edit), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(inside(form.rx), GetSysColor(COLOR_WINDOW)) << "the read-only buffer drawn grey";
    EXPECT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE));
  });
}

// The receive buffer grows while the user reads it: a caret at the end follows the new lines; a
// selection elsewhere, made to copy, stays as it is.
TEST_F(Win32Window, TheReceiveBufferFollowsNewLinesOnlyWhileItsCaretIsAtTheEnd) {
  HWND rx = Handle(form.rx);
  const auto selection = [&] {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(rx, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return std::pair<DWORD, DWORD>(start, end);
  };
  const auto length = [&] { return static_cast<DWORD>(GetWindowTextLengthW(rx)); };
  app.Dispatch([&] {
    form.rx.Lines().Add("01");
    form.rx.Lines().Add("02");
  });
  EXPECT_EQ(selection(), std::make_pair(length(), length())) << "the caret left the end";
  app.Dispatch([&] { form.rx.Lines().Add("03"); });
  EXPECT_EQ(selection(), std::make_pair(length(), length())) << "the caret did not follow";
  SendMessageW(rx, EM_SETSEL, 4, 6);  // "02", selected to copy
  app.Dispatch([&] { form.rx.Lines().Add("04"); });
  EXPECT_EQ(TextOf(rx), L"01\r\n02\r\n03\r\n04");
  EXPECT_EQ(selection(), std::make_pair(DWORD{4}, DWORD{6})) << "new lines took the selection";
}

using Win32Input = Win32BackendTest;

TEST_F(Win32Input, TypingAndClicksReachTheModel) {
  form.edit.OnChange = [&] { log.push_back("Edit2=" + form.edit.Text()); };
  form.open.OnClick = [&] {
    log.push_back(form.open.Checked() ? "on" : "off");
    form.open.SetChecked(false);  // the way a failed port open takes the tick back
  };
  InMainLoop([&] {
    Click(form.edit);
    EXPECT_EQ(form.FocusedControl(), &form.edit);
    SendMessageW(Handle(form.edit), EM_SETSEL, 0, -1);
    Type(L"ab1cd");
    EXPECT_EQ(form.edit.Text(), "AB1C") << "upper case and the limit";
    EXPECT_EQ(TextOf(Handle(form.edit)), L"AB1C");
    Click(form.readOnly);
    Type(L"x");
    EXPECT_EQ(form.readOnly.Text(), "") << "a read-only field took typing";
    Click(form.open);
    EXPECT_FALSE(form.open.Checked());
    EXPECT_EQ(SendMessageW(Handle(form.open), BM_GETCHECK, 0, 0), BST_UNCHECKED)
        << "the handler took the tick back";
  });
  EXPECT_EQ(log, (std::vector<std::string>{"Edit2=A", "Edit2=AB", "Edit2=AB1", "Edit2=AB1C", "on",
                                           "off"}));
}

// Every field with an edit part takes typing one character at a time, as the keyboard sends it:
// after each one the model writes its text back, and the caret must stay where the user typed.
TEST_F(Win32Input, TypingGoesOnWhereTheCaretIsAfterTheModelWritesTheFieldBack) {
  struct Row {
    const char* types;
    ui::Control& field;
    bool replaceAll;  // the field's text selected first, as a user does to retype it
    int caretAt;      // or the caret put here (-1: where it is)
    std::wstring keys;
    std::function<std::string()> model;
    std::string modelHas;
    std::wstring shown;
    const char* guards;
  };
  const auto lines = [&] { return form.tx.Lines().Text(); };
  const std::vector<Row> rows = {
      {"a port name beyond the list", form.port, true, -1, L"COM12",
       [&] { return form.port.Text(); }, "COM12", L"COM12",
       "the list's refill or its current item putting the caret first: 21MOC"},
      {"a rate beyond the list", form.rate, true, -1, L"115200", [&] { return form.rate.Text(); },
       "115200", L"115200", "the caret at the start after each digit: 002511"},
      {"a rate that is an item, then more", form.rate, true, -1, L"96001",
       [&] { return form.rate.Text(); }, "96001", L"96001",
       "choosing the list's item selecting the whole field"},
      {"Cyrillic into an upper-case field", form.edit, true, -1, L"яю",
       [&] { return form.edit.Text(); }, "ЯЮ", L"ЯЮ",
       "upper case written back with the caret first: ЮЯ"},
      {"a letter between two, upper-cased", form.edit, false, 1, L"б",
       [&] { return form.edit.Text(); }, "ЯБЮ", L"ЯБЮ",
       "the caret moved to either end by the write"},
      {"lines into the transmit buffer", form.tx, true, -1, L"A5\r3C\r7E", lines, "A5\n3C\n7E\n",
       L"A5\r\n3C\r\n7E", "lines in reverse order"},
  };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.types) + " (guards against " + row.guards + ")");
      Click(row.field);
      ASSERT_EQ(form.FocusedControl(), &row.field);
      HWND edit = GetFocus();
      ASSERT_NE(edit, nullptr);
      if (row.replaceAll) {
        SendMessageW(edit, EM_SETSEL, 0, -1);
      } else if (row.caretAt >= 0) {
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(row.caretAt), row.caretAt);
      }
      Type(row.keys);
      EXPECT_EQ(TextOf(Handle(row.field)), row.shown);
      EXPECT_EQ(row.model(), row.modelHas);
    }
  });
}

// Pasted Cyrillic in an upper-case field shows upper-cased, the caret after it, as typed text does.
TEST_F(Win32Input, PastedCyrillicShowsUpperCasedWithTheCaretAfterIt) {
  InMainLoop([&] {
    Click(form.edit);
    HWND edit = GetFocus();
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, L'0', 1);
    const std::wstring pasted = L"бв";
    ASSERT_NE(OpenClipboard(Window()), FALSE);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
    auto* copy = static_cast<wchar_t*>(GlobalLock(memory));
    pasted.copy(copy, pasted.size());
    copy[pasted.size()] = L'\0';
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    SendMessageW(edit, WM_PASTE, 0, 0);
    Type(L"г");
    EXPECT_EQ(form.edit.Text(), "0БВГ");
    EXPECT_EQ(TextOf(Handle(form.edit)), L"0БВГ") << "the letter typed after the paste went first";
  });
}

// A change from code while the user is in the field: the caret and the selection stay put,
// within the new text.
TEST_F(Win32Input, AChangeFromCodeKeepsTheCaretAndSelection) {
  InMainLoop([&] {
    Click(form.port);
    HWND edit = GetFocus();
    SendMessageW(edit, EM_SETSEL, 1, 3);
    app.Dispatch([&] { form.port.SetText("COM4"); });
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(TextOf(Handle(form.port)), L"COM4");
    EXPECT_EQ(start, 1u) << "choosing the list's item selected the whole field";
    EXPECT_EQ(end, 3u);
    app.Dispatch([&] { form.port.SetText("X"); });
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u) << "kept within the shorter text";
    EXPECT_EQ(end, 1u);
  });
}

// Tab forward and, with Shift held, back through the tab order, wrapping at either end.
TEST_F(Win32Input, TabAndShiftTabMoveTheFocusThroughTheTabOrder) {
  form.SetTabOrder({&form.port, &form.rate, &form.open, &form.edit, &form.tx, &form.send});
  form.readOnly.SetTabStop(false);
  form.rx.SetTabStop(false);
  const auto press = [](bool shift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE before = keys[VK_SHIFT];
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    SendMessageW(GetFocus(), WM_CHAR, L'\t', 1);
    keys[VK_SHIFT] = before;
    SetKeyboardState(keys);
  };
  struct Row {
    bool shift;
    ui::Control& lands;
  };
  const std::vector<Row> rows = {
      {true, form.open},  {true, form.rate},
      {true, form.port},  {true, form.send},  // wraps from the first to the last tab stop
      {false, form.port}, {false, form.rate},
  };
  InMainLoop([&] {
    Click(form.edit);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.shift ? "Shift+Tab" : "Tab") + " to " + row.lands.Name());
      press(row.shift);
      EXPECT_EQ(form.FocusedControl(), &row.lands);
      const HWND focus = GetFocus();
      EXPECT_TRUE(focus == Handle(row.lands) || GetParent(focus) == Handle(row.lands))
          << "the system's focus is not where the model has it";
    }
  });
}

using Win32Loops = Win32BackendTest;

// A click whose leave handler fails: the failure report (stop icon, the title as caption, one OK)
// is shown, timers keep firing while it is open, and the click is dropped.
TEST_F(Win32Loops, AFailureReportKeepsTheTimersAndDropsTheClick) {
  form.edit.OnExit = [] { throw std::runtime_error("'ZZ' is not a valid hexadecimal identifier"); };
  form.send.OnClick = [&] { log.push_back("click"); };
  int firedWithBox = 0;
  std::wstring boxText;
  ui::Timer answer{app, 20};
  answer.OnTimer = [&] {
    HWND box = FindWindowW(L"#32770", L"Tolvaner");
    if (box == nullptr) {
      return;
    }
    if (++firedWithBox == 3) {
      wchar_t text[200] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 200);
      boxText = text;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  };
  InMainLoop([&] {
    answer.SetEnabled(true);
    Click(form.edit);
    Click(form.send);
  });
  EXPECT_GE(firedWithBox, 3) << "timers held by the box";
  EXPECT_EQ(boxText, L"'ZZ' is not a valid hexadecimal identifier.");
  EXPECT_EQ(log, std::vector<std::string>{}) << "the click ran after the box";
}

TEST_F(Win32Loops, QuitEndsAModalWindowABoxAndTheMainLoop) {
  ui::Form about{app};
  about.SetCaption("Обо мне...");
  about.SetClientSize(518, 210);
  ui::Timer quit{app, 20};
  quit.OnTimer = [&] {
    if (about.Modal() && FindWindowW(L"#32770", L"Tolvaner") != nullptr) {
      log.push_back("quit");
      app.Quit();
    }
  };
  ui::Timer open{app, 10};
  open.OnTimer = [&] {
    open.SetEnabled(false);
    app.ShowModal(about);
    log.push_back("modal returned");
  };
  about.OnClose = [] {};
  ui::Timer box{app, 15};
  box.OnTimer = [&] {
    if (about.Modal()) {
      box.SetEnabled(false);
      app.MessageDialog("Порт закрыт");
      log.push_back("box returned");
    }
  };
  open.SetEnabled(true);
  box.SetEnabled(true);
  quit.SetEnabled(true);
  app.Run(form);
  log.push_back("main loop returned");
  EXPECT_EQ(log, (std::vector<std::string>{"quit", "box returned", "modal returned",
                                           "main loop returned"}));
}

}  // namespace
