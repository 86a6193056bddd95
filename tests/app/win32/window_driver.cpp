// Another program's windows driven line by line from standard input, so that a test on the Linux
// side of Wine can use the real program as its user does and read what its windows show. It acts
// as the mouse and keyboard do, by posting the messages they make to the control's own window:
// posted, not sent, because a click that opens a modal window or a box runs that window's whole
// life inside the click's handling. One command a line; one answer line each, "ok ..." or
// "fail ...". Controls are found by their place, the top left corner in the form's client area.
//
//   form WITHIN_MS CAPTION   -> ok WIDTH HEIGHT of the client area, once a form with this caption
//                               shows; later commands act on that form
//   text X Y                 -> ok TEXT of the control at (X, Y), line breaks as \n
//   enabled X Y              -> ok 1 | ok 0
//   click X Y                the left button pressed and released on the control
//   type X Y TEXT            TEXT's characters to the control; \n is the Enter key
//   gone WITHIN_MS           -> ok once the form no longer shows
//   box WITHIN_MS            -> ok CAPTION|TEXT of a message box once one shows; presses its OK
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
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return "ok " + Narrow(caption) + "|" + Escaped(text);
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
    if (command == "click") {
      PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
      PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
      return "ok";
    }
    if (command == "type") {
      std::string text = Rest(in);
      for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at)) {
        text.replace(at, 2, "\r");
      }
      const std::wstring keys = Widen(text);
      for (const wchar_t key : keys) {
        PostMessageW(control, WM_CHAR, key, 1);
      }
      return "ok";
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
