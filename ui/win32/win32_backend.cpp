// The message loops, timers and message boxes on Win32, and the windows of the forms.
#include "ui/win32/win32_backend.h"

#include <windows.h>

#include <commctrl.h>

// The system's macro for MessageBoxW would rename the model's message box.
#undef MessageBox

#include <map>
#include <string>

#include "ui/form.h"
#include "ui/timer.h"
#include "ui/view.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

constexpr const wchar_t* kTimerClass = L"TolvanerTimers";

// Runs the thread's messages until `done`, or until WM_QUIT, which it passes on to the loop it
// runs in so that every loop ends. Returns false on WM_QUIT.
template <typename Done>
bool Pump(Done done) {
  MSG msg;
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace

struct Win32Backend::Impl final : WindowHost {
  std::map<const ui::Form*, std::unique_ptr<FormWindow>> windows;
  // A hidden window that receives the timers' WM_TIMER: thread timers without a window are not
  // dispatched by every modal loop.
  HWND timerWindow = nullptr;
  std::map<UINT_PTR, ui::Timer*> timers;
  std::map<const ui::Timer*, UINT_PTR> timerIds;
  UINT_PTR nextTimerId = 1;
  std::map<const ui::Form*, bool*> modalEnded;
  bool quit = false;
  ui::RefreshPasses refresh;

  FormWindow& WindowOf(ui::Form& form) {
    auto& window = windows[&form];
    if (!window) {
      window = std::make_unique<FormWindow>(form, *this);
    }
    return *window;
  }

  void RefreshAll() override {
    refresh.Run([this] {
      for (auto& [form, window] : windows) {
        window->Refresh();
      }
    });
  }

  static LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_TIMER && self != nullptr) {
      if (const auto at = self->timers.find(wParam); at != self->timers.end()) {
        at->second->Fire();
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // The window of the program the user sees now: a box's owner, a modal window's owner.
  HWND ActiveWindow() const {
    HWND active = GetActiveWindow();
    if (active != nullptr) {
      return active;
    }
    for (const auto& [form, window] : windows) {
      if (IsWindowVisible(window->Handle()) && IsWindowEnabled(window->Handle())) {
        return window->Handle();
      }
    }
    return nullptr;
  }
};

Win32Backend::Win32Backend() : impl_(std::make_unique<Impl>()) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW timers{};
  timers.cbSize = sizeof timers;
  timers.lpfnWndProc = Impl::TimerProc;
  timers.hInstance = instance;
  timers.lpszClassName = kTimerClass;
  RegisterClassExW(&timers);
  impl_->timerWindow =
      CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  SetWindowLongPtrW(impl_->timerWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
  FormWindow::RegisterClasses();
}

Win32Backend::~Win32Backend() {
  impl_->windows.clear();
  DestroyWindow(impl_->timerWindow);
}

std::string Win32Backend::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

void Win32Backend::ArmTimer(ui::Timer& timer, int intervalMs) {
  auto [at, added] = impl_->timerIds.try_emplace(&timer, impl_->nextTimerId);
  if (added) {
    impl_->timers[impl_->nextTimerId++] = &timer;
  }
  if (intervalMs <= 0) {
    KillTimer(impl_->timerWindow, at->second);
    return;
  }
  // SetTimer on an id that runs restarts it.
  SetTimer(impl_->timerWindow, at->second, static_cast<UINT>(intervalMs), nullptr);
}

void Win32Backend::DisarmTimer(ui::Timer& timer) {
  if (const auto at = impl_->timerIds.find(&timer); at != impl_->timerIds.end()) {
    KillTimer(impl_->timerWindow, at->second);
  }
}

void Win32Backend::RunMainLoop(ui::Form& mainForm) {
  if (impl_->quit) {
    return;
  }
  FormWindow& window = impl_->WindowOf(mainForm);
  if (mainForm.FocusedControl() == nullptr) {
    mainForm.FocusFirst();
  }
  window.Open();
  // Only WM_QUIT ends it, so that none is left in the queue for a later loop.
  Pump([] { return false; });
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  window.Hide();
}

void Win32Backend::RunModalLoop(ui::Form& form) {
  if (impl_->quit) {
    return;
  }
  FormWindow& window = impl_->WindowOf(form);
  if (form.FocusedControl() == nullptr) {
    form.FocusFirst();
  }
  HWND owner = impl_->ActiveWindow();
  // Every other window of the program waits while this one is open.
  std::vector<HWND> disabled;
  for (const auto& [other, otherWindow] : impl_->windows) {
    HWND hwnd = otherWindow->Handle();
    if (other != &form && IsWindowEnabled(hwnd)) {
      EnableWindow(hwnd, FALSE);
      disabled.push_back(hwnd);
    }
  }
  SetWindowLongPtrW(window.Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  bool ended = false;
  impl_->modalEnded[&form] = &ended;
  window.Open();
  Pump([&] { return ended || impl_->quit; });
  impl_->modalEnded.erase(&form);
  for (HWND hwnd : disabled) {
    EnableWindow(hwnd, TRUE);
  }
  window.Hide();
  if (owner != nullptr && IsWindowVisible(owner) && !impl_->quit) {
    SetActiveWindow(owner);
  }
}

void Win32Backend::EndModalLoop(ui::Form& form) {
  if (const auto at = impl_->modalEnded.find(&form); at != impl_->modalEnded.end()) {
    *at->second = true;
    // Wakes the loop, which may be waiting for a message.
    PostMessageW(impl_->timerWindow, WM_NULL, 0, 0);
  }
}

void Win32Backend::ShowMessage(const ui::MessageBox& box) {
  if (impl_->quit) {
    return;
  }
  const UINT icon = box.icon == ui::MessageIcon::Stop ? MB_ICONSTOP : 0;
  MessageBoxW(impl_->ActiveWindow(), Widen(box.text).c_str(), Widen(box.caption).c_str(),
              MB_OK | icon);
}

void Win32Backend::Quit() {
  impl_->quit = true;
  // A box's own loop ends on WM_QUIT too, and posts it again for the loop it ran in.
  PostQuitMessage(0);
}

void Win32Backend::Refresh() {
  impl_->RefreshAll();
}

void Win32Backend::Realize(ui::Form& form) {
  impl_->WindowOf(form).Refresh();
}

void Win32Backend::Forget(const ui::Form& form) {
  impl_->windows.erase(&form);
}

void* Win32Backend::WindowOf(const ui::Form& form) const {
  const auto at = impl_->windows.find(&form);
  return at == impl_->windows.end() ? nullptr : at->second->Handle();
}

void* Win32Backend::WidgetOf(const ui::Control& control) const {
  const auto at = impl_->windows.find(&control.Owner());
  return at == impl_->windows.end() ? nullptr : at->second->WidgetOf(control);
}

}  // namespace ui::win32
