// The memo: a multi-line edit whose lines are a line list. It writes only the lines added since
// it last showed the list, and hands the model the box's text when the user types.
#include <string>

#include "text/line_list.h"
#include "ui/controls.h"
#include "ui/view.h"
#include "ui/win32/adapters/adapter.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

class MemoAdapter final : public Adapter, private text::LineListObserver {
 public:
  MemoAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    const DWORD bar = Model().VerticalScrollBar() ? WS_VSCROLL : 0;
    Create(L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP | bar,
           WS_EX_CLIENTEDGE);
    // The receive buffer holds thousands of lines: no limit but the system's.
    SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);
    Model().Lines().SetObserver(this);
  }

  ~MemoAdapter() override {
    if (!modelGone_) {
      Model().Lines().SetObserver(nullptr);
    }
  }

  void ModelGone() override { modelGone_ = true; }

  void Command(WORD code) override {
    if (code != EN_CHANGE) {
      return;
    }
    // Until the model takes the text, the box is ahead of it; should the model refuse it, the
    // box is written from the model again.
    pending_.Rewritten();
    ui::Memo& model = Model();
    User([this, &model] {
      model.UserEdit(
          {.basedOn = model.Lines().Version() + 1}, [this] { return Narrow(WindowText()); },
          [this] { Shown(); });
    });
  }

 private:
  ui::Memo& Model() const { return static_cast<ui::Memo&>(control_); }

  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    // A read-only box keeps a field's white, not the grey the system gives read-only edits.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }

  void LinesAdded(int first) override {
    pending_.Added(first);
    window_.Mark(control_, ui::Aspect::Lines);
  }
  void LinesRewritten() override {
    pending_.Rewritten();
    window_.Mark(control_, ui::Aspect::Lines);
  }

  void ShowOwn(ui::Aspects what) override {
    const ui::Memo& model = Model();
    if ((what & ui::Aspect::Options) != 0) {
      const bool readOnly = (GetWindowLongW(hwnd_, GWL_STYLE) & ES_READONLY) != 0;
      if (readOnly != model.ReadOnly()) {
        SendMessageW(hwnd_, EM_SETREADONLY, model.ReadOnly() ? TRUE : FALSE, 0);
      }
      ShowScrollBar(hwnd_, SB_VERT, model.VerticalScrollBar() ? TRUE : FALSE);
    }
    // Hidden lists are never seen; they are written once they are shown.
    if (pending_.Pending() && model.Visible()) {
      ShowLines();
    }
  }

  // Whether the box's text ends with a line break, after which an added line needs none.
  bool EndsOpen() const {
    const auto lines = static_cast<int>(SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
    const auto start = SendMessageW(hwnd_, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
    return lines > 1 && SendMessageW(hwnd_, EM_LINELENGTH, static_cast<WPARAM>(start), 0) == 0;
  }

  void ShowLines() {
    const text::LineList& lines = Model().Lines();
    // Only added lines: the receive buffer grows to thousands of lines, a few at a time.
    const bool append = !pending_.Whole() && shownCount_ > 0 && pending_.From() == shownCount_ &&
                        lines.Count() > shownCount_;
    const int from = append ? shownCount_ : 0;
    std::string text;
    for (int i = from; i < lines.Count(); ++i) {
      if (i > from || (append && !EndsOpen())) {
        text += "\r\n";
      }
      text += lines.Get(i);
    }
    const std::wstring wide = Widen(text);
    const auto oldLength = static_cast<DWORD>(GetWindowTextLengthW(hwnd_));
    const auto firstVisible = SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0);
    bool follow = false;
    {
      KeptSelection kept(hwnd_);
      // A caret at the end follows the newest line, the one to see as lines come in; a caret or
      // a selection elsewhere is the user's, reading or copying, and stays with its view.
      follow = kept.Start() == kept.End() && kept.End() == oldLength;
      if (append) {
        SendMessageW(hwnd_, EM_SETSEL, oldLength, static_cast<LPARAM>(oldLength));
        SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
      } else {
        SetWindowTextW(hwnd_, wide.c_str());
      }
      if (follow) {
        const auto end = static_cast<DWORD>(GetWindowTextLengthW(hwnd_));
        kept.Set(end, end);
      }
    }
    if (follow) {
      SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
    } else {
      const auto nowFirst = SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0);
      SendMessageW(hwnd_, EM_LINESCROLL, 0, firstVisible - nowFirst);
    }
    Shown();
  }

  void Shown() {
    pending_.Shown();
    shownCount_ = Model().Lines().Count();
  }

  ui::PendingLines pending_;
  int shownCount_ = 0;
  bool modelGone_ = false;
};

}  // namespace

std::unique_ptr<Adapter> MakeMemo(FormWindow& window, ui::Control& control) {
  // The window is built after the program has set its controls up, and a buffer the program
  // fills never becomes editable: the choice made here holds.
  const auto& memo = static_cast<const ui::Memo&>(control);
  if (memo.ReadOnly() && memo.VerticalScrollBar()) {
    return MakeLineBox(window, control);
  }
  return std::make_unique<MemoAdapter>(window, control);
}

}  // namespace ui::win32
