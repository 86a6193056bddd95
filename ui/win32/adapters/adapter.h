// One control's child window on Win32: made for the control, written with what of the control
// changed, and turning the control's notifications into its User* calls. One small adapter a
// control kind, chosen from a table.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ui/control.h"

namespace ui::win32 {

class FormWindow;

class Adapter {
 public:
  Adapter(FormWindow& window, ui::Control& control);
  virtual ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  ui::Control& Model() const { return control_; }
  HWND Handle() const { return hwnd_; }

  // Writes `what` of the control into its window, comparing first where a write would move a
  // caret or flicker.
  void Show(ui::Aspects what);
  // A WM_COMMAND notification from the control (never while the window writes controls).
  virtual void Command(WORD /*code*/) {}
  // A WM_NOTIFY from the control; the message's result.
  virtual LRESULT Notify(const NMHDR& /*header*/) { return 0; }
  // WM_CTLCOLOR*: sets the model's text colour into `dc`; the background brush, or null for the
  // system's own.
  virtual HBRUSH Colour(HDC dc);
  // The control is being destroyed: from now on the adapter must not touch it.
  virtual void ModelGone() {}

 protected:
  // Creates the child window at the control's place, scaled to the screen; `listHeight` (in the
  // layout's pixels) is the room below it for a drop-down's list, which its window includes.
  void Create(const wchar_t* windowClass, DWORD style, DWORD exStyle = 0, int listHeight = 0);
  virtual void ShowOwn(ui::Aspects what) = 0;
  virtual bool HasText() const { return true; }
  // Runs what the user did on the model, unless the window is writing controls or going.
  void User(const std::function<void()>& action);
  // The control's window text.
  std::wstring WindowText() const;

  FormWindow& window_;
  ui::Control& control_;
  HWND hwnd_ = nullptr;
};

using AdapterMaker = std::unique_ptr<Adapter> (*)(FormWindow& window, ui::Control& control);

// The adapter of `control`'s kind, with its child window made in the form's window.
std::unique_ptr<Adapter> MakeAdapter(FormWindow& window, ui::Control& control);

// The makers the table is built from, one a kind.
std::unique_ptr<Adapter> MakeLabel(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeButton(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeCheckBox(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeComboBox(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeEdit(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeSpinButton(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeMemo(FormWindow& window, ui::Control& control);
// The read-only buffer with a scroll bar: rows drawn from its line list, not text in an edit box.
std::unique_ptr<Adapter> MakeLineBox(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeBevel(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeShape(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeRichEdit(FormWindow& window, ui::Control& control);
std::unique_ptr<Adapter> MakeImage(FormWindow& window, ui::Control& control);

// An edit window's caret and selection, put back after a write from code within the new text:
// the model writes back what the user has just typed (upper-cased, cut, or chosen from a list),
// and the user goes on typing where they were, not at the start of the field.
class KeptSelection {
 public:
  explicit KeptSelection(HWND edit);
  ~KeptSelection();
  KeptSelection(const KeptSelection&) = delete;
  KeptSelection& operator=(const KeptSelection&) = delete;

  DWORD Start() const { return start_; }
  DWORD End() const { return end_; }
  // Puts back this selection instead of the one the edit had.
  void Set(DWORD start, DWORD end) {
    start_ = start;
    end_ = end;
  }

 private:
  HWND edit_;
  DWORD start_ = 0;
  DWORD end_ = 0;
};

// The window classes of the controls drawn here (lamp, picture).
void RegisterDrawnClasses(HINSTANCE instance);

// 0x00BBGGRR is already the system's COLORREF.
inline COLORREF ToColorRef(ui::Color color) {
  return static_cast<COLORREF>(color);
}

}  // namespace ui::win32
