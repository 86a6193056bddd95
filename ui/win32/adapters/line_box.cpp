// The receive buffer's box: a read-only memo with a scroll bar, which the program fills with a
// line a byte and clears every few thousand lines. A multi-line edit would take every line's text
// and lay it out again; this box is a list box that holds no data, only a count, and draws the
// rows in sight from the list itself, so a fast line costs the window a count change.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "text/line_list.h"
#include "ui/controls.h"
#include "ui/win32/adapters/adapter.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

class LineBoxAdapter final : public Adapter, private text::LineListObserver {
 public:
  LineBoxAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    // The rows are drawn here: the form window gets the drawing requests of its children, so
    // this box listens there for its own.
    SetWindowSubclass(window_.Handle(), ParentProc, Id(), reinterpret_cast<DWORD_PTR>(this));
    // The scroll bar is always there, as on the edit box it replaces, greyed while all fits.
    Create(L"LISTBOX",
           LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_EXTENDEDSEL |
               LBS_DISABLENOSCROLL | WS_VSCROLL,
           WS_EX_CLIENTEDGE);
    SetWindowSubclass(hwnd_, BoxProc, Id(), reinterpret_cast<DWORD_PTR>(this));
    FitRows();
    Model().Lines().SetObserver(this);
  }

  ~LineBoxAdapter() override {
    if (!modelGone_) {
      Model().Lines().SetObserver(nullptr);
    }
    RemoveWindowSubclass(window_.Handle(), ParentProc, Id());
    RemoveWindowSubclass(hwnd_, BoxProc, Id());
  }

  void ModelGone() override { modelGone_ = true; }

 private:
  ui::Memo& Model() const { return static_cast<ui::Memo&>(control_); }
  UINT_PTR Id() const { return reinterpret_cast<UINT_PTR>(this); }

  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    // A read-only box keeps a field's white, as the edit box it replaces did.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }

  void LinesAdded(int /*first*/) override { LinesChanged(); }
  void LinesRewritten() override { LinesChanged(); }

  // Told once until the box has looked: a poll adds thousands of lines, and the box needs only
  // to know that it should look.
  void LinesChanged() {
    if (!told_) {
      told_ = true;
      window_.Mark(control_, ui::Aspect::Lines);
    }
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Bold) != 0) {
      FitRows();
    }
    told_ = false;
    // A hidden box need not look; it looks once it is shown.
    if (Model().Visible()) {
      Sync();
    }
  }

  // Rows as high as the font's lines, as the edit box spaced them.
  void FitRows() {
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, CurrentFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    const int height = std::max(1, static_cast<int>(metrics.tmHeight));
    if (SendMessageW(hwnd_, LB_GETITEMHEIGHT, 0, 0) != height) {
      SendMessageW(hwnd_, LB_SETITEMHEIGHT, 0, height);
    }
  }

  HFONT CurrentFont() const {
    auto* font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    return font != nullptr ? font : window_.Font(false);
  }

  // Whole rows in sight.
  int RowsInSight() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const auto height = static_cast<int>(SendMessageW(hwnd_, LB_GETITEMHEIGHT, 0, 0));
    return height > 0 ? std::max(1, static_cast<int>(client.bottom / height)) : 1;
  }

  // Brings the rows in line with the list: added lines are a count change; anything else starts
  // the box afresh.
  void Sync() {
    const text::LineList& lines = Model().Lines();
    if (synced_ && version_ == lines.Version()) {
      return;
    }
    const int count = lines.Count();
    const bool appended = synced_ && rewrites_ == lines.Rewrites() && count >= rows_;
    const int inSight = RowsInSight();
    const auto top = static_cast<int>(SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0));
    // The view at the end follows the newest line, the one to see as lines come in; a view the
    // user scrolled up is theirs, reading or copying, and stays where it is.
    const bool follow = !appended || top + inSight >= rows_;
    if (!appended) {
      SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
    }
    if (count != rows_ || !appended) {
      SendMessageW(hwnd_, LB_SETCOUNT, static_cast<WPARAM>(count), 0);
    }
    const int wantTop = follow ? std::max(0, count - inSight) : top;
    if (SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0) != wantTop) {
      SendMessageW(hwnd_, LB_SETTOPINDEX, static_cast<WPARAM>(wantTop), 0);
    }
    if (!appended) {
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
    synced_ = true;
    rows_ = count;
    version_ = lines.Version();
    rewrites_ = lines.Rewrites();
  }

  void Draw(const DRAWITEMSTRUCT& item) {
    if (item.itemID == static_cast<UINT>(-1)) {
      // An empty box with the focus: only the focus mark.
      if ((item.itemState & ODS_FOCUS) != 0) {
        DrawFocusRect(item.hDC, &item.rcItem);
      }
      return;
    }
    if (item.itemAction == ODA_FOCUS) {
      DrawFocusRect(item.hDC, &item.rcItem);
      return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    HDC dc = item.hDC;
    HGDIOBJ old = SelectObject(dc, CurrentFont());
    SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ToColorRef(Model().TextColor()));
    // Rows the list no longer has (it changed since the box looked) draw empty.
    const std::wstring text = Widen(Model().Lines().Get(static_cast<int>(item.itemID)));
    ExtTextOutW(dc, item.rcItem.left + kIndent, item.rcItem.top, ETO_OPAQUE | ETO_CLIPPED,
                &item.rcItem, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    SelectObject(dc, old);
    if ((item.itemState & ODS_FOCUS) != 0) {
      DrawFocusRect(dc, &item.rcItem);
    }
  }

  // The selected lines to the clipboard, joined as a text box's lines are.
  void Copy() {
    const auto selected = static_cast<int>(SendMessageW(hwnd_, LB_GETSELCOUNT, 0, 0));
    if (selected <= 0) {
      return;
    }
    std::vector<int> rows(static_cast<std::size_t>(selected));
    const auto got = static_cast<int>(
        SendMessageW(hwnd_, LB_GETSELITEMS, rows.size(), reinterpret_cast<LPARAM>(rows.data())));
    rows.resize(static_cast<std::size_t>(std::max(0, got)));
    std::sort(rows.begin(), rows.end());
    std::wstring text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) {
        text += L"\r\n";
      }
      text += Widen(Model().Lines().Get(rows[i]));
    }
    if (OpenClipboard(hwnd_) == FALSE) {
      return;
    }
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* at = GlobalLock(memory)) {
        std::memcpy(at, text.c_str(), bytes);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
          GlobalFree(memory);
        }
      } else {
        GlobalFree(memory);
      }
    }
    CloseClipboard();
  }

  static LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR data) {
    auto* self = reinterpret_cast<LineBoxAdapter*>(data);
    if (message == WM_DRAWITEM) {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->hwndItem == self->hwnd_ && self->hwnd_ != nullptr && !self->modelGone_) {
        self->Draw(*item);
        return TRUE;
      }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }

  static LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR /*id*/, DWORD_PTR data) {
    auto* self = reinterpret_cast<LineBoxAdapter*>(data);
    // The box's window text is its lines, as the edit box's was, for whatever reads a window's
    // text from outside; built only when asked.
    if ((message == WM_GETTEXTLENGTH || message == WM_GETTEXT) && !self->modelGone_) {
      const std::wstring text = WidenLines(self->Model().Lines().Text());
      // The list's text ends every line with a break; the box's, as an edit's, does not.
      const std::size_t length = text.size() >= 2 ? text.size() - 2 : 0;
      if (message == WM_GETTEXTLENGTH) {
        return static_cast<LRESULT>(length);
      }
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      if (buffer == nullptr || wParam == 0) {
        return 0;
      }
      const std::size_t copied = std::min(length, static_cast<std::size_t>(wParam) - 1);
      text.copy(buffer, copied);
      buffer[copied] = L'\0';
      return static_cast<LRESULT>(copied);
    }
    if (message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && !self->modelGone_) {
      // The keys a read-only text box answers: copy, and select everything.
      if (wParam == 'C' || wParam == VK_INSERT) {
        self->Copy();
        return 0;
      }
      if (wParam == 'A') {
        const auto count = SendMessageW(hwnd, LB_GETCOUNT, 0, 0);
        if (count > 0) {
          SendMessageW(hwnd, LB_SELITEMRANGEEX, 0, static_cast<LPARAM>(count - 1));
        }
        return 0;
      }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }

  // A text box's margin before the first character.
  static constexpr int kIndent = 2;

  int rows_ = 0;
  bool synced_ = false;
  std::uint64_t version_ = 0;
  std::uint64_t rewrites_ = 0;
  bool told_ = false;
  bool modelGone_ = false;
};

}  // namespace

std::unique_ptr<Adapter> MakeLineBox(FormWindow& window, ui::Control& control) {
  return std::make_unique<LineBoxAdapter>(window, control);
}

}  // namespace ui::win32
