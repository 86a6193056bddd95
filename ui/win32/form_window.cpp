// A form's window on Win32: its adapters, the focus, the keys and the closing the form handles.
#include "ui/win32/form_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "ui/control.h"
#include "ui/form.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

// Class name registered once by RegisterClasses and passed to CreateWindowExW in the constructor;
// both must use this same name.
constexpr const wchar_t* kFormClass = L"TolvanerForm";

// The program's windows: a caption, a fixed single border, no border icons.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;

int CALLBACK FoundFace(const LOGFONTW* /*font*/, const TEXTMETRICW* /*metrics*/, DWORD /*type*/,
                       LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning zero stops the enumeration at the first match, since one match is enough to answer.
  return 0;
}

// Whether the system has `face` with Cyrillic letters.
bool HasCyrillicFace(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = RUSSIAN_CHARSET;
  // At most LF_FACESIZE - 1 characters are copied into the zeroed struct, so the name always keeps
  // its terminator; a longer face is cut short.
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace

void FormWindow::RegisterClasses() {
  // A function-local static runs its initializer once per process, so a second backend or window
  // registers nothing again.
  static const bool registered = [] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = WindowProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour index plus one in place of a brush here, so the background
    // follows the system's button face.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    // The program's icon, where the build put one in its resources.
    form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&form);
    RegisterDrawnClasses(instance);
    return true;
  }();
  (void)registered;
}

// The order matters: classes before the window exists, the DPI before the fonts, and the fonts and
// window handle before the adapters that use them as font and parent. Passing this to
// CreateWindowExW lets WindowProc bind the object at WM_NCCREATE.
FormWindow::FormWindow(ui::Form& form, WindowHost& host) : WindowSkeleton(form), host_(host) {
  RegisterClasses();
  // The program is DPI-aware (its manifest says so), so the system reports the screen's own
  // setting and scales nothing itself.
  HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // GetDeviceCaps can report zero; without this fallback Scaled would shrink every length to zero.
  if (dpi_ <= 0) {
    dpi_ = kLayoutDpi;
  }
  MakeFonts();
  hwnd_ = CreateWindowExW(0, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                          nullptr, nullptr, GetModuleHandleW(nullptr), this);
  MakeAdapters([this](ui::Control& control) { return MakeAdapter(*this, control); });
  Refresh();
}

FormWindow::~FormWindow() {
  // Adapters go first, while the parent still exists; the fonts are deleted only after
  // DestroyWindow has removed every child that was given them.
  Dismantle();
  DestroyWindow(hwnd_);
  DeleteObject(font_);
  DeleteObject(boldFont_);
}

void FormWindow::PutBeneath(Adapter& adapter) {
  // HWND_BOTTOM puts the control under its siblings in z-order; position, size and activation stay
  // as they are.
  SetWindowPos(adapter.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void FormWindow::Forget(Adapter& adapter) {
  // An adapter can be watched under several handles, so every entry pointing at it is removed, not
  // just one.
  std::erase_if(byHandle_, [&adapter](const auto& entry) { return entry.second == &adapter; });
}

void FormWindow::MakeFonts() {
  const ui::Form& form = *Model();
  // The form's face where the system has it with Cyrillic, else the faces that replaced it.
  std::wstring face = Widen(form.FontName());
  BYTE charset = RUSSIAN_CHARSET;
  // Fallback faces are tried in order, and the first one the system has with Cyrillic is used; if
  // none has it, the form's face stays and DEFAULT_CHARSET lets the font mapper choose.
  if (!HasCyrillicFace(face)) {
    const std::array<const wchar_t*, 2> standIns = {L"Microsoft Sans Serif", L"Tahoma"};
    const auto at = std::find_if(standIns.begin(), standIns.end(),
                                 [](const wchar_t* f) { return HasCyrillicFace(f); });
    if (at != standIns.end()) {
      face = *at;
    } else {
      charset = DEFAULT_CHARSET;
    }
  }
  // A negative height asks for the character height rather than the cell height. For example, 8
  // points at 120 DPI gives MulDiv(8, 120, 72) = 13, so the height is -13.
  const int height = -MulDiv(form.FontPointSize(), dpi_, 72);
  for (const bool bold : {false, true}) {
    HFONT font = CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, face.c_str());
    (bold ? boldFont_ : font_) = font;
  }
}

RECT FormWindow::Place(const ui::Bounds& bounds) const {
  // At 120 DPI, bounds with left 3 and width 3 give edges 4 and 8, and a neighbour starting at 6
  // also gets a left edge of 8, so the two still touch.
  return RECT{Scaled(bounds.left), Scaled(bounds.top), Scaled(bounds.left + bounds.width),
              Scaled(bounds.top + bounds.height)};
}

HWND FormWindow::WidgetOf(const ui::Control& control) const {
  const Adapter* adapter = AdapterFor(control);
  return adapter == nullptr ? nullptr : adapter->Handle();
}

Adapter* FormWindow::AdapterOf(HWND hwnd) const {
  const auto at = byHandle_.find(hwnd);
  return at == byHandle_.end() ? nullptr : at->second;
}

void FormWindow::Watch(Adapter& adapter, HWND hwnd) {
  byHandle_[hwnd] = &adapter;
  SetWindowSubclass(hwnd, ControlProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void FormWindow::ShowForm() {
  const ui::Form& form = *Model();
  const std::wstring caption = Widen(form.Caption());
  // One extra character is reserved for the terminator, and the string is then cut to the count
  // GetWindowTextW returned.
  std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  shown.resize(static_cast<std::size_t>(
      GetWindowTextW(hwnd_, shown.data(), static_cast<int>(shown.size()))));
  // The caption is rewritten only when it differs, so a refresh with nothing changed leaves the
  // title bar alone.
  if (shown != caption) {
    SetWindowTextW(hwnd_, caption.c_str());
  }
  RECT frame{0, 0, Scaled(form.ClientWidth()), Scaled(form.ClientHeight())};
  // The scaled client size is grown to the outer frame for this style without a menu, so the
  // client area is exactly the form's size.
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::ReflectFocus() {
  ui::Control* focused = Model() == nullptr ? nullptr : Model()->FocusedControl();
  // Focus is pushed only into the visible, active window; otherwise WM_ACTIVATE applies it when
  // the window comes to the front.
  if (focused == nullptr || !IsWindowVisible(hwnd_) || GetActiveWindow() != hwnd_) {
    return;
  }
  HWND want = WidgetOf(*focused);
  if (want == nullptr || !IsWindowEnabled(want) || !IsWindowVisible(want)) {
    return;
  }
  const HWND has = GetFocus();
  // If the focus is already in another handle of the same adapter, it stays there.
  if (has != want && AdapterOf(has) != AdapterOf(want)) {
    // While writing_ is set, Message and ControlMessage let messages pass unreported, so the
    // WM_SETFOCUS caused by this call is not taken as the user's move.
    ui::ScopedFlag writing(writing_);
    SetFocus(want);
  }
}

void FormWindow::Open() {
  if (!IsWindowVisible(hwnd_)) {
    // Refresh runs before measuring, because ShowForm sets the frame size that the centring uses;
    // for a 1920-wide work area and a 400-wide frame, the left edge is 760.
    Refresh();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOW);
  }
  SetForegroundWindow(hwnd_);
  SetActiveWindow(hwnd_);
  ReflectFocus();
}

void FormWindow::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

LRESULT CALLBACK FormWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries the creation parameter; any message before it
  // finds no user data and goes to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<FormWindow*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->Gone()) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Message(message, wParam, lParam);
}

LRESULT FormWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // For a control, lParam holds its handle and HIWORD(wParam) the notification code; menu and
      // accelerator commands have no handle and find no adapter.
      if (Adapter* adapter = AdapterOf(reinterpret_cast<HWND>(lParam));
          adapter != nullptr && !writing_) {
        adapter->Command(HIWORD(wParam));
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (Adapter* adapter = AdapterOf(header->hwndFrom); adapter != nullptr && !writing_) {
        return adapter->Notify(*header);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      if (Adapter* adapter = AdapterOf(reinterpret_cast<HWND>(lParam))) {
        // The default answer is computed first, so the system's colour setup is done and can serve
        // as the fallback when the adapter returns no brush.
        const LRESULT system = DefWindowProcW(hwnd_, message, wParam, lParam);
        HBRUSH brush = adapter->Colour(reinterpret_cast<HDC>(wParam));
        return brush != nullptr ? reinterpret_cast<LRESULT>(brush) : system;
      }
      break;
    case WM_CLOSE:
      // The model decides what closing means: a main window ends the program, any other window
      // ends its modal showing, after which the backend hides it.
      if (ui::Form* form = Model()) {
        form->UserClose();
        // After the model handles the close, every window is refreshed to show what closing
        // changed.
        host_.RefreshAll();
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        // Back to the front: the focus goes where the model has it, which is no move of the
        // user's.
        ReflectFocus();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR data) {
  auto* self = reinterpret_cast<FormWindow*>(data);
  // WM_NCDESTROY is the last message a control gets, so the subclass (id 1, as in Watch) is
  // removed here.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ControlProc, 1);
  } else if (!self->Gone()) {
    if (Adapter* adapter = self->AdapterOf(hwnd)) {
      LRESULT result = 0;
      if (self->ControlMessage(*adapter, message, wParam, result)) {
        return result;
      }
    }
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

bool FormWindow::ControlMessage(Adapter& adapter, UINT message, WPARAM wParam, LRESULT& result) {
  ui::Form* form = Model();
  ui::Control& control = adapter.Model();
  // Messages caused by this window's own writes reach the control untouched.
  if (form == nullptr || writing_) {
    return false;
  }
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The focus moves first, as its own event; a press whose focus move opened a box is no
      // longer meant.
      if (control.CanFocus() && form->FocusedControl() != &control && !form->UserPress(&control)) {
        result = 0;
        return true;
      }
      return false;
    case WM_SETFOCUS:
      if (control.CanFocus() && form->FocusedControl() != &control) {
        // Returning false afterwards lets the control take the focus as usual.
        form->UserFocus(&control);
      }
      return false;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_TAB:
          // The key state as it was when this key came, which is what the user held.
          form->UserKey(GetKeyState(VK_SHIFT) < 0 ? ui::Key::BackTab : ui::Key::Tab);
          // Handled here, so the control never sees the key; result stays zero.
          return true;
        case VK_ESCAPE:
          form->UserKey(ui::Key::Escape);
          return true;
        case VK_RETURN:
          if (control.Kind() == ui::ControlKind::Button) {
            form->UserKey(ui::Key::Enter);
            return true;
          }
          return false;
        default:
          return false;
      }
    case WM_CHAR:
      // The form's keys make no characters (a tab in a memo, a beep in a field).
      if (wParam == L'\t' || wParam == 0x1B ||
          (wParam == L'\r' && control.Kind() == ui::ControlKind::Button)) {
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace ui::win32
