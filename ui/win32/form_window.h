// The window of one form on Win32: a top-level window with one adapter (and child window) a
// control, writing what the model says changed and passing on what the user does.
#pragma once

#include <windows.h>

#include <unordered_map>

#include "ui/win32/adapters/adapter.h"
#include "ui/window_skeleton.h"

namespace ui::win32 {

// What a window needs from the backend that owns it.
class WindowHost {
 public:
  // Brings every window in line with its model.
  virtual void RefreshAll() = 0;

 protected:
  ~WindowHost() = default;
};

class FormWindow : public ui::WindowSkeleton<Adapter> {
 public:
  // Registers the window classes of forms and of the controls drawn here; once a process.
  static void RegisterClasses();

  FormWindow(ui::Form& form, WindowHost& host);
  ~FormWindow();

  HWND Handle() const { return hwnd_; }
  HWND WidgetOf(const ui::Control& control) const;

  // Shows the window centred on the work area, active, with the focus on the model's focused
  // control.
  void Open();
  void Hide();

  // For the adapters: the fonts, and routing a control's own messages here.
  HFONT Font(bool bold) const { return bold ? boldFont_ : font_; }
  void Watch(Adapter& adapter, HWND hwnd);

  // The layout is given for 96 pixels an inch; the window shows it at the screen's, every
  // place, size, font and picture scaled alike, so it is whole and sharp at any setting.
  int Scaled(int length) const { return MulDiv(length, dpi_, kLayoutDpi); }
  // A control's place in the window's pixels. Each edge is scaled, not the width: controls that
  // meet in the layout still meet.
  RECT Place(const ui::Bounds& bounds) const;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  // A message to one of the controls, before the control has it; true when handled here.
  bool ControlMessage(Adapter& adapter, UINT message, WPARAM wParam, LRESULT& result);
  Adapter* AdapterOf(HWND hwnd) const;
  void ShowForm() override;
  void ReflectFocus() override;
  void PutBeneath(Adapter& adapter) override;
  void Forget(Adapter& adapter) override;
  void MakeFonts();

  WindowHost& host_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  std::unordered_map<HWND, Adapter*> byHandle_;
  static constexpr int kLayoutDpi = 96;
  int dpi_ = kLayoutDpi;
};

}  // namespace ui::win32
