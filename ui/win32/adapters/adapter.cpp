// What every adapter writes (enabled, visible, font, colour) and the table of kinds.
#include "ui/win32/adapters/adapter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "ui/view.h"
#include "ui/win32/form_window.h"

namespace ui::win32 {

namespace {

using ui::ControlKind;

using Row = ui::AdapterRow<AdapterMaker>;

// In the order of ControlKind, which MakeAdapter checks.
constexpr std::array kTable = {
    Row{ControlKind::Label, MakeLabel},       Row{ControlKind::Bevel, MakeBevel},
    Row{ControlKind::Button, MakeButton},     Row{ControlKind::CheckBox, MakeCheckBox},
    Row{ControlKind::ComboBox, MakeComboBox}, Row{ControlKind::Edit, MakeEdit},
    Row{ControlKind::Memo, MakeMemo},         Row{ControlKind::SpinButton, MakeSpinButton},
    Row{ControlKind::Shape, MakeShape},       Row{ControlKind::RichEdit, MakeRichEdit},
    Row{ControlKind::Image, MakeImage},
};
static_assert(ui::CoversEveryKind(kTable), "every control kind needs its adapter here");

}  // namespace

std::unique_ptr<Adapter> MakeAdapter(FormWindow& window, ui::Control& control) {
  // The lookup is by kind. A kind with no row gives a null maker, so the result is a null adapter
  // rather than a call through null.
  const AdapterMaker make = ui::AdapterMakerOf(kTable, control.Kind());
  return make != nullptr ? make(window, control) : nullptr;
}

Adapter::Adapter(FormWindow& window, ui::Control& control) : window_(window), control_(control) {}

Adapter::~Adapter() {
  // The handle is set only by Create, so an adapter that never created its window destroys
  // nothing.
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
}

void Adapter::Create(const wchar_t* windowClass, DWORD style, DWORD exStyle, int listHeight) {
  const RECT place = window_.Place(control_.GetBounds());
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;
  // The list's room is given in layout pixels and scaled like the place. For example, with a place
  // 21 high, if Scaled(200) is 300, the window is made 321 high.
  const int windowHeight = height + (listHeight > 0 ? window_.Scaled(listHeight) : 0);
  hwnd_ = CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | style, place.left,
                          place.top, width, windowHeight, window_.Handle(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  // Some controls take a size of their own on creation (the up/down arrows a width): the place
  // the form gives them wins.
  RECT made{};
  GetWindowRect(hwnd_, &made);
  // The height is compared only without a list, since a drop-down's window height includes its
  // list.
  if (made.right - made.left != width || (listHeight == 0 && made.bottom - made.top != height)) {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, windowHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The regular font goes in first; Show swaps in the bold one when the model asks for it.
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(window_.Font(false)), FALSE);
  window_.Watch(*this, hwnd_);
}

std::wstring Adapter::WindowText() const {
  // The extra character is room for the terminating null. The resize keeps only what was actually
  // copied, dropping that null.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Adapter::User(const std::function<void()>& action) {
  // While the window writes controls, their own change notifications would feed the written value
  // back into the model as user input. Once the window is going, the model may no longer be there.
  if (window_.Writing() || window_.Gone()) {
    return;
  }
  action();
}

HBRUSH Adapter::Colour(HDC dc) {
  SetTextColor(dc, ToColorRef(control_.TextColor()));
  // A null brush lets the system paint the background; adapters with their own background return a
  // brush instead.
  return nullptr;
}

void Adapter::Show(ui::Aspects what) {
  if ((what & ui::Aspect::Enabled) != 0 &&
      (IsWindowEnabled(hwnd_) != FALSE) != control_.Enabled()) {
    EnableWindow(hwnd_, control_.Enabled() ? TRUE : FALSE);
  }
  if ((what & ui::Aspect::Visible) != 0) {
    // The control's own style bit is read because IsWindowVisible would also report the parents'
    // state.
    const bool shown = (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != control_.Visible()) {
      // SW_SHOWNA shows the control without activating it.
      ShowWindow(hwnd_, control_.Visible() ? SW_SHOWNA : SW_HIDE);
    }
  }
  // Drawn controls without text skip the font and colour work.
  if (HasText()) {
    if ((what & ui::Aspect::Bold) != 0) {
      const auto font = reinterpret_cast<WPARAM>(window_.Font(control_.Bold()));
      // Setting a font redraws the control, so it is sent only when the handle differs.
      if (static_cast<WPARAM>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)) != font) {
        SendMessageW(hwnd_, WM_SETFONT, font, TRUE);
      }
    }
    if ((what & ui::Aspect::TextColor) != 0) {
      // The colour is applied in Colour during the next paint, so a repaint is all this needs.
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
  }
  ShowOwn(what);
}

KeptSelection::KeptSelection(HWND edit) : edit_(edit) {
  if (edit_ != nullptr) {
    // This is the selection before the write, which the destructor restores.
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start_),
                 reinterpret_cast<LPARAM>(&end_));
  }
}

KeptSelection::~KeptSelection() {
  if (edit_ == nullptr) {
    return;
  }
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const auto length = static_cast<DWORD>(GetWindowTextLengthW(edit_));
  // Both ends are clamped to the new text. For example, a caret at 8 in text cut to 5 characters
  // goes to 5.
  const DWORD wantStart = std::min(start_, length);
  const DWORD wantEnd = std::min(end_, length);
  // Setting the selection scrolls the field to the caret: only where the write moved it.
  if (start != wantStart || end != wantEnd) {
    SendMessageW(edit_, EM_SETSEL, wantStart, static_cast<LPARAM>(wantEnd));
  }
}

}  // namespace ui::win32
