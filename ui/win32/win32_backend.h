// The native Win32 backend: shows ui::Form as real windows of the system's own controls, runs the
// message loops and timers, and turns what the user does into the model's User* calls. Includes
// no system header, so the entry point can create it without seeing <windows.h>.
#pragma once

#include <memory>
#include <string>

#include "ui/backend.h"

namespace ui {
class Control;
class Form;
}  // namespace ui

namespace ui::win32 {

class Win32Backend : public ui::Backend {
 public:
  // Registers the window classes and loads the common controls (the up/down arrows).
  Win32Backend();
  // Destroys every window; forms still alive are no longer shown.
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // The program file's full path in UTF-8, whatever the code page (argv[0] is in the code page
  // and may be a bare name).
  static std::string ProgramPath();

  // SetTimer on a hidden window of the backend's; WM_TIMER calls timer.Fire(), also inside a
  // message box's or a modal window's loop, which dispatch it as any message.
  void ArmTimer(ui::Timer& timer, int intervalMs) override;
  void DisarmTimer(ui::Timer& timer) override;
  // Shows `mainForm` centred with the focus where the model has it (its first tab stop unless
  // the program chose), then runs the message loop until Quit.
  void RunMainLoop(ui::Form& mainForm) override;
  // Shows `form` centred with every other window of the program disabled, runs a nested loop
  // until EndModalLoop(form) or Quit, then hides it. Returns at once after Quit.
  void RunModalLoop(ui::Form& form) override;
  void EndModalLoop(ui::Form& form) override;
  // MessageBoxW with one OK; the stop icon shows as MB_ICONSTOP. Returns at once after Quit.
  void ShowMessage(const ui::MessageBox& box) override;
  // Posts WM_QUIT: every loop ends, each passing it on to the one it runs in.
  void Quit() override;
  // Writes into the controls what changed in the models of the windows built so far.
  void Refresh() override;

  // Builds the window of `form` (once) and brings it in line with the model, without showing it.
  void Realize(ui::Form& form);
  // Destroys the window of `form`; for a form that goes before the backend does.
  void Forget(const ui::Form& form);
  // The HWND of a realized form's window and of one of its controls; null before Realize.
  void* WindowOf(const ui::Form& form) const;
  void* WidgetOf(const ui::Control& control) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::win32
