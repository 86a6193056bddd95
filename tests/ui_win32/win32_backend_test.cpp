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

#include "tests/support/row_trace.h"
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
         form.tx.Lines().Add("B2 4D");
         form.tx.Lines().Add("00 01");
       },
       [&] { return TextOf(Handle(form.tx)); }, L"B2 4D\r\n00 01", "lines run together"},
      {"lines added later are appended", [&] { form.tx.Lines().Add("FF"); },
       [&] { return TextOf(Handle(form.tx)); }, L"B2 4D\r\n00 01\r\nFF", "an append lost"},
      {"a cleared memo shows empty", [&] { form.tx.Lines().Clear(); },
       [&] { return TextOf(Handle(form.tx)); }, L"", "a cleared memo still shown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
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

// The receive buffer's box holds no text, only as many rows as the list has lines, drawn from
// the list. What it shows: the rows, where it is scrolled, and the lines it copies.
class ReceiveBuffer : public Win32BackendTest {
 protected:
  HWND Box() { return Handle(form.rx); }
  int Rows() { return static_cast<int>(SendMessageW(Box(), LB_GETCOUNT, 0, 0)); }
  int Top() { return static_cast<int>(SendMessageW(Box(), LB_GETTOPINDEX, 0, 0)); }
  int RowHeight() { return static_cast<int>(SendMessageW(Box(), LB_GETITEMHEIGHT, 0, 0)); }
  int InSight() {
    RECT client{};
    GetClientRect(Box(), &client);
    return client.bottom / RowHeight();
  }
  // Whether the newest row is in sight.
  bool AtEnd() { return Top() + InSight() >= Rows(); }
  void Add(int count) {
    app.Dispatch([&] {
      for (int i = 0; i < count; ++i) {
        form.rx.Lines().Add(std::to_string(added++));
      }
    });
  }
  // The user's scroll bar, as its arrows and thumb send it.
  void Scroll(WORD how) { SendMessageW(Box(), WM_VSCROLL, MAKEWPARAM(how, 0), 0); }
  // A key pressed with Ctrl held, to the focused window.
  static void CtrlKey(WPARAM key) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE before = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(GetFocus(), WM_KEYDOWN, key, 1);
    SendMessageW(GetFocus(), WM_KEYUP, key, 1);
    keys[VK_CONTROL] = before;
    SetKeyboardState(keys);
  }
  static std::wstring Clipboard() {
    std::wstring text;
    if (OpenClipboard(nullptr) == FALSE) {
      return L"<clipboard busy>";
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = chars;
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return text;
  }
  static void EmptyTheClipboard() {
    if (OpenClipboard(nullptr) != FALSE) {
      EmptyClipboard();
      CloseClipboard();
    }
  }
  // A click on row `row` of those in sight, as the mouse makes it; Shift held to extend.
  void ClickRow(int row, bool shift) {
    const LPARAM at = MAKELPARAM(4, row * RowHeight() + RowHeight() / 2);
    const WPARAM keys = MK_LBUTTON | (shift ? MK_SHIFT : 0);
    SendMessageW(Box(), WM_LBUTTONDOWN, keys, at);
    SendMessageW(Box(), WM_LBUTTONUP, keys & ~WPARAM{MK_LBUTTON}, at);
  }

  int added = 0;
};

TEST_F(ReceiveBuffer, ShowsItsLinesAsRowsAndFollowsTheEndUnlessScrolledUp) {
  ASSERT_GT(InSight(), 3) << "the box shows too few rows to scroll";
  const int page = InSight();
  struct Row {
    const char* does;
    std::function<void()> act;
    int rows;
    std::function<bool()> placed;
    const char* guards;
  };
  const std::vector<Row> rows = {
      {"two lines become two rows", [&] { Add(2); }, 2, [&] { return Top() == 0; },
       "lines lost or doubled"},
      {"lines beyond the box follow the end", [&] { Add(3 * page); }, 2 + 3 * page,
       [&] { return AtEnd(); }, "the newest line out of sight"},
      {"each later line follows too", [&] { Add(1); }, 3 + 3 * page, [&] { return AtEnd(); },
       "only the first batch followed"},
      {"scrolled to the top by the user", [&] { Scroll(SB_TOP); }, 3 + 3 * page,
       [&] { return Top() == 0; }, "the user's scroll refused"},
      {"lines while scrolled up leave the view where it is", [&] { Add(5); }, 8 + 3 * page,
       [&] { return Top() == 0; }, "the reader's view taken to the end"},
      {"a page down stays there as lines come",
       [&] {
         Scroll(SB_PAGEDOWN);
         Add(1);
       },
       9 + 3 * page, [&] { return Top() > 0 && !AtEnd(); }, "the view jumped"},
      {"scrolled back to the end by the user, it follows again",
       [&] {
         Scroll(SB_BOTTOM);
         Add(2);
       },
       11 + 3 * page, [&] { return AtEnd(); }, "following not taken up again"},
      {"a cleared buffer has no rows", [&] { app.Dispatch([&] { form.rx.Lines().Clear(); }); }, 0,
       [&] { return Top() == 0; }, "a cleared buffer still shown"},
      {"lines after a clear start at the top", [&] { Add(1); }, 1, [&] { return Top() == 0; },
       "rows of the old buffer kept"},
  };
  InMainLoop([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(fixtures::RowTrace(row.does, row.guards));
      row.act();
      EXPECT_EQ(Rows(), row.rows);
      EXPECT_TRUE(row.placed()) << "top row " << Top() << " of " << Rows() << ", " << page
                                << " in sight";
    }
  });
}

// The rows are drawn as the box it replaces drew its text: navy on the window colour.
TEST_F(ReceiveBuffer, DrawsTheLinesInTheModelsColourOnTheWindowColour) {
  form.rx.SetTextColor(ui::kNavy);
  InMainLoop([&] {
    app.Dispatch([&] { form.rx.Lines().Add("8888888888"); });
    RedrawWindow(Box(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT client{};
    GetClientRect(Box(), &client);
    HDC dc = GetDC(Box());
    int navy = 0;
    for (int y = 0; y < RowHeight(); ++y) {
      for (int x = 0; x < client.right; ++x) {
        navy += GetPixel(dc, x, y) == RGB(0, 0, 128) ? 1 : 0;
      }
    }
    const COLORREF below = GetPixel(dc, client.right / 2, client.bottom - 2);
    ReleaseDC(Box(), dc);
    EXPECT_GT(navy, 0) << "the line not drawn, or not in navy";
    EXPECT_EQ(below, GetSysColor(COLOR_WINDOW)) << "the box below its rows not the window colour";
  });
}

// Whole lines are selected with the mouse and copied with Ctrl+C, joined with CR LF, also while
// lines keep coming; a click moves the focus there as its own move, once. The box's window text
// is its lines, for what reads windows from outside.
TEST_F(ReceiveBuffer, CopiesTheSelectedLinesAndTakesTheFocusOnce) {
  int exits = 0;
  form.edit.OnExit = [&] { ++exits; };
  form.rx.SetTabStop(false);
  InMainLoop([&] {
    Click(form.edit);
    app.Dispatch([&] {
      for (const char* line : {"B2 4D", "00 01", "Ответ", "FF"}) {
        form.rx.Lines().Add(line);
      }
    });
    EmptyTheClipboard();
    ClickRow(1, false);
    EXPECT_EQ(form.FocusedControl(), &form.rx) << "the click did not move the model's focus";
    EXPECT_EQ(GetFocus(), Box());
    EXPECT_EQ(exits, 1) << "the leave handler of the field the focus left";
    ClickRow(2, true);
    EXPECT_EQ(exits, 1) << "a second click in the box ran the leave handler again";
    Add(3);
    CtrlKey('C');
    EXPECT_EQ(Clipboard(), L"00 01\r\nОтвет") << "the selection moved as lines came";
    CtrlKey('A');
    CtrlKey('C');
    EXPECT_EQ(Clipboard(), L"B2 4D\r\n00 01\r\nОтвет\r\nFF\r\n0\r\n1\r\n2");
    EXPECT_EQ(TextOf(Box()), L"B2 4D\r\n00 01\r\nОтвет\r\nFF\r\n0\r\n1\r\n2")
        << "the box's window text is not its lines, as an edit box's was";
    Click(form.edit);
    EXPECT_EQ(form.FocusedControl(), &form.edit);
    EXPECT_EQ(exits, 1) << "leaving the box ran the field's leave handler";
  });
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
      SCOPED_TRACE(fixtures::RowTrace(row.types, row.guards));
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
