// The controls the user types into on one line: edit, drop-down, and the arrows beside an edit.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/win32/adapters/adapter.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

// The edit window of a drop-down, which the user types into and clicks.
HWND EditOf(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return GetComboBoxInfo(combo, &info) != FALSE ? info.hwndItem : nullptr;
}

// How far down a drop-down's list opens, beyond the field itself.
constexpr int kListHeight = 200;

class ComboBoxAdapter final : public Adapter {
 public:
  ComboBoxAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, kListHeight);
    edit_ = EditOf(hwnd_);
    if (edit_ != nullptr) {
      window.Watch(*this, edit_);
    }
    FitHeight();
  }

  void Command(WORD code) override {
    switch (code) {
      case CBN_EDITCHANGE:
        User([this] { Model().UserType(Narrow(WindowText())); });
        break;
      case CBN_SELCHANGE: {
        // Sent before the field shows the chosen item: the model takes the item's text.
        const auto index = static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
        if (index != CB_ERR) {
          User([this, index] { Model().UserChoose(index); });
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  ui::ComboBox& Model() const { return static_cast<ui::ComboBox&>(control_); }

  // A drop-down makes its field as high as its font needs; the form's place says how high it is.
  // The field's height is the height of its item plus a frame, so the item takes the difference.
  void FitHeight() {
    const RECT place = window_.Place(control_.GetBounds());
    const int want = static_cast<int>(place.bottom - place.top);
    auto item = static_cast<int>(SendMessageW(hwnd_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    // The frame around the item is the system's to choose (and Wine reads back a height other
    // than the one set): step the item by what the field still lacks, a few times at most.
    for (int step = 0; step < 4 && want > 0 && item != CB_ERR; ++step) {
      RECT shown{};
      GetWindowRect(hwnd_, &shown);
      const int have = static_cast<int>(shown.bottom - shown.top);
      item += want - have;
      if (have == want || item <= 0) {
        return;
      }
      SendMessageW(hwnd_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
    }
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & (ui::Aspect::Items | ui::Aspect::Text)) == 0) {
      return;
    }
    const ui::ComboBox& model = Model();
    // Refilling the list and choosing its current item both rewrite the field: after each
    // keystroke the model's text comes back here, and the caret must stay where the user typed.
    KeptSelection kept(edit_);
    if ((what & ui::Aspect::Items) != 0 && model.Items() != shownItems_) {
      SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
      for (const auto& item : model.Items()) {
        SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
      }
      shownItems_ = model.Items();
    }
    // The list's current item follows the text so the arrow keys step from it. Choosing an item
    // writes its text into the field, and choosing none empties it: the text is written after.
    const auto& items = model.Items();
    const auto at = std::find(items.begin(), items.end(), model.Text());
    const LRESULT index = at == items.end() ? CB_ERR : at - items.begin();
    if (SendMessageW(hwnd_, CB_GETCURSEL, 0, 0) != index) {
      SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    const std::wstring text = Widen(model.Text());
    if (WindowText() != text) {
      SetWindowTextW(hwnd_, text.c_str());
    }
  }

  HWND edit_ = nullptr;
  std::vector<std::string> shownItems_;
};

class EditAdapter final : public Adapter {
 public:
  EditAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
  }

  void Command(WORD code) override {
    if (code == EN_CHANGE) {
      User([this] { Model().UserType(Narrow(WindowText())); });
    }
  }

 private:
  ui::Edit& Model() const { return static_cast<ui::Edit&>(control_); }

  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    // A read-only field is drawn on the window colour as a writable one is, not on the grey the
    // system gives read-only edits: the form's fields all look alike, only the caret differs.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & (ui::Aspect::Text | ui::Aspect::Options)) == 0) {
      return;
    }
    const ui::Edit& model = Model();
    // The limit binds typing only: a longer text set from code is shown whole.
    SendMessageW(hwnd_, EM_SETLIMITTEXT, model.MaxLength() > 0 ? model.MaxLength() : 0, 0);
    const bool readOnly = (GetWindowLongW(hwnd_, GWL_STYLE) & ES_READONLY) != 0;
    if (readOnly != model.ReadOnly()) {
      SendMessageW(hwnd_, EM_SETREADONLY, model.ReadOnly() ? TRUE : FALSE, 0);
    }
    const std::wstring text = Widen(model.Text());
    if (WindowText() != text) {
      // Where the user typed, the model may have changed the text (upper case, a cut): the
      // caret stays where it was.
      KeptSelection kept(hwnd_);
      SetWindowTextW(hwnd_, text.c_str());
    }
  }
};

class SpinButtonAdapter final : public Adapter {
 public:
  SpinButtonAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(UPDOWN_CLASSW, UDS_ARROWKEYS);
    const auto& spin = static_cast<ui::SpinButton&>(control_);
    // Up raises the number: the range runs from its minimum to its maximum.
    SendMessageW(hwnd_, UDM_SETRANGE32, static_cast<WPARAM>(spin.Min()),
                 static_cast<LPARAM>(spin.Max()));
  }

  LRESULT Notify(const NMHDR& header) override {
    if (header.code == UDN_DELTAPOS) {
      const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
      const int delta = change.iDelta > 0 ? +1 : -1;
      User([this, delta] { static_cast<ui::SpinButton&>(control_).UserStep(delta); });
      // The model steps the number; the arrows keep no position of their own.
      return TRUE;
    }
    return 0;
  }

 private:
  bool HasText() const override { return false; }
  void ShowOwn(ui::Aspects /*what*/) override {}
};

}  // namespace

std::unique_ptr<Adapter> MakeComboBox(FormWindow& window, ui::Control& control) {
  return std::make_unique<ComboBoxAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeEdit(FormWindow& window, ui::Control& control) {
  return std::make_unique<EditAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeSpinButton(FormWindow& window, ui::Control& control) {
  return std::make_unique<SpinButtonAdapter>(window, control);
}

}  // namespace ui::win32
