// Another program's windows read line by line from standard input, so that a test on the Linux
// side of Wine can use the real program as its user does and see what its windows show. The test
// clicks and types with the display's own input (xdotool), which reaches the controls through the
// system's keyboard and mouse handling as a user's does; the driver only says where a control is
// on the screen and reads what it shows. One command a line; one answer line each, "ok ..." or
// "fail ...". Controls are found by their place, the top left corner in the form's client area,
// in the window's pixels.
//
//   form WITHIN_MS CAPTION   -> ok WIDTH HEIGHT of the client area, once a form with this caption
//                               shows; later commands act on that form
//   text X Y                 -> ok TEXT of the control at (X, Y), line breaks as \n
//   enabled X Y              -> ok 1 | ok 0
//   screen X Y               -> ok SX SY: the screen point to click the control at, the middle of
//                               the part that takes typing where it has one
//   focus                    -> ok X Y of the control that has the keyboard focus | ok none
//   gone WITHIN_MS           -> ok once the form no longer shows
//   box WITHIN_MS            -> ok SX SY CAPTION|TEXT of a message box once one shows, SX SY the
//                               screen point of its OK button
//   quit
#include <windows.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "ui/win32/wide.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ui::win32::Narrow;
using ui::win32::Widen;

constexpr wchar_t kFormClass[] = L"TolvanerForm";
constexpr wchar_t kBoxClass[] = L"#32770";
// A message box's text is the static control the system gives this identifier.
constexpr int kBoxTextId = 0xFFFF;
// The program answers between its own events; a program that stopped answering fails the
// command instead of holding the driver.
constexpr UINT kAnswerMs = 30000;

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The window's text through WM_GETTEXT, which the system carries across processes: a plain
// GetWindowText of another process's window reads only the caption the window was made with.
std::wstring TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerMs, &length) == 0) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_NORMAL, kAnswerMs, &got);
  text.resize(got);
  return text;
}

// A shown top-level window of `windowClass` with `caption` (any caption when empty).
HWND FindShown(const std::wstring& windowClass, const std::wstring& caption) {
  struct Search {
    const std::wstring& windowClass;
    const std::wstring& caption;
    HWND found = nullptr;
  } search{windowClass, caption};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != s.windowClass) {
          return TRUE;
        }
        wchar_t text[256] = {};
        GetWindowTextW(hwnd, text, 256);
        if (!s.caption.empty() && s.caption != text) {
          return TRUE;
        }
        s.found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <typename Found>
bool WaitFor(int withinMs, Found found) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
  while (!found()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string Escaped(const std::wstring& text) {
  std::string out;
  const std::string utf8 = Narrow(text);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      continue;
    }
    out += utf8[i] == '\n' || utf8[i] == '\r' ? std::string("\\n") : std::string(1, utf8[i]);
  }
  return out;
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

class Driver {
 public:
  std::string Do(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "form") {
      int within = 0;
      in >> within;
      const std::wstring caption = Widen(Rest(in));
      if (!WaitFor(within, [&] { return (form_ = FindShown(kFormClass, caption)) != nullptr; })) {
        return "fail no-form";
      }
      RECT client{};
      GetClientRect(form_, &client);
      return "ok " + std::to_string(client.right) + " " + std::to_string(client.bottom);
    }
    if (command == "gone") {
      int within = 0;
      in >> within;
      return WaitFor(within, [&] { return !IsWindow(form_) || !IsWindowVisible(form_); })
                 ? "ok"
                 : "fail shown";
    }
    if (command == "box") {
      int within = 0;
      in >> within;
      HWND box = nullptr;
      if (!WaitFor(within, [&] { return (box = FindShown(kBoxClass, L"")) != nullptr; })) {
        return "fail no-box";
      }
      wchar_t caption[256] = {};
      GetWindowTextW(box, caption, 256);
      const std::wstring text = TextOf(GetDlgItem(box, kBoxTextId));
      return "ok " + Middle(GetDlgItem(box, IDOK)) + " " + Narrow(caption) + "|" + Escaped(text);
    }
    if (command == "focus") {
      GUITHREADINFO thread{};
      thread.cbSize = sizeof thread;
      if (GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &thread) == 0 ||
          thread.hwndFocus == nullptr) {
        return "ok none";
      }
      // The focus may be in a part of the control: a drop-down's field.
      HWND control = thread.hwndFocus;
      while (control != nullptr && GetParent(control) != form_) {
        control = GetParent(control);
      }
      if (control == nullptr) {
        return "ok none";
      }
      RECT r{};
      GetWindowRect(control, &r);
      MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
      return "ok " + std::to_string(r.left) + " " + std::to_string(r.top);
    }
    int x = 0;
    int y = 0;
    if (!(in >> x >> y)) {
      return "fail bad-command";
    }
    HWND control = ControlAt(x, y);
    if (control == nullptr) {
      return "fail no-control";
    }
    if (command == "text") {
      return "ok " + Escaped(TextOf(control));
    }
    if (command == "enabled") {
      return IsWindowEnabled(control) ? "ok 1" : "ok 0";
    }
    if (command == "screen") {
      // A drop-down is clicked in its field, not on its arrow, which would open the list.
      HWND field = FindWindowExW(control, nullptr, L"Edit", nullptr);
      return "ok " + Middle(field != nullptr ? field : control);
    }
    return "fail bad-command";
  }

 private:
  // The form's own child whose top left corner is at (x, y) of its client area.
  HWND ControlAt(int x, int y) const {
    for (HWND child = GetWindow(form_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r{};
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
      if (r.left == x && r.top == y) {
        return child;
      }
    }
    return nullptr;
  }

  // The screen point in the middle of a window, "SX SY".
  static std::string Middle(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
  }

  HWND form_ = nullptr;
};

}  // namespace

int main() {
  Driver driver;
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line == "quit") {
      break;
    }
    std::cout << driver.Do(line) << std::endl;
  }
  return 0;
}
