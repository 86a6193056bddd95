// The controls that show a caption: label, button, check box.
#include <algorithm>

#include "ui/controls.h"
#include "ui/win32/adapters/adapter.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

// Sets a window's text where it differs: a write the control does not need flickers.
void SetText(HWND hwnd, const std::wstring& text) {
  std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  shown.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, shown.data(), static_cast<int>(shown.size()))));
  if (shown != text) {
    SetWindowTextW(hwnd, text.c_str());
  }
}

// What a smoothed glyph may draw past its advance.
constexpr int kInkMargin = 2;

class LabelAdapter final : public Adapter {
 public:
  LabelAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  }

 private:
  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    SetBkMode(dc, TRANSPARENT);
    return GetSysColorBrush(COLOR_BTNFACE);
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & (ui::Aspect::Text | ui::Aspect::Bold)) == 0) {
      return;
    }
    const std::wstring text = Widen(static_cast<ui::Label&>(control_).Caption());
    SetText(hwnd_, text);
    // A label is as large as its text in its font, as a self-sizing label is: a box narrower
    // than the face draws the text would cut its last letters off.
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, window_.Font(control_.Bold()));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    // The smoothed glyphs of some faces reach a pixel or two past the line's extent, right and
    // below: a margin for them, and at least the height the form gives.
    const RECT place = window_.Place(control_.GetBounds());
    const int width = static_cast<int>(size.cx) + window_.Scaled(kInkMargin);
    const int height =
        std::max(static_cast<int>(size.cy), static_cast<int>(place.bottom - place.top));
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

class ButtonAdapter final : public Adapter {
 public:
  ButtonAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
  }

  void Command(WORD code) override {
    if (code == BN_CLICKED) {
      User([this] { static_cast<ui::Button&>(control_).UserClick(); });
    }
  }

 private:
  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) != 0) {
      SetText(hwnd_, Widen(static_cast<ui::Button&>(control_).Caption()));
    }
  }
};

class CheckBoxAdapter final : public Adapter {
 public:
  CheckBoxAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    // Not an automatic box: the model decides the tick, and a handler may take it back.
    Create(L"BUTTON", BS_CHECKBOX | WS_TABSTOP);
  }

  void Command(WORD code) override {
    if (code == BN_CLICKED) {
      User([this] { Model().UserClick(); });
    }
  }

 private:
  ui::CheckBox& Model() const { return static_cast<ui::CheckBox&>(control_); }

  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    SetBkMode(dc, TRANSPARENT);
    return GetSysColorBrush(COLOR_BTNFACE);
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) != 0) {
      SetText(hwnd_, Widen(Model().Caption()));
    }
    if ((what & ui::Aspect::Checked) != 0) {
      const WPARAM state = Model().Checked() ? BST_CHECKED : BST_UNCHECKED;
      if (static_cast<WPARAM>(SendMessageW(hwnd_, BM_GETCHECK, 0, 0)) != state) {
        SendMessageW(hwnd_, BM_SETCHECK, state, 0);
      }
    }
  }
};

}  // namespace

std::unique_ptr<Adapter> MakeLabel(FormWindow& window, ui::Control& control) {
  return std::make_unique<LabelAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeButton(FormWindow& window, ui::Control& control) {
  return std::make_unique<ButtonAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeCheckBox(FormWindow& window, ui::Control& control) {
  return std::make_unique<CheckBoxAdapter>(window, control);
}

}  // namespace ui::win32
