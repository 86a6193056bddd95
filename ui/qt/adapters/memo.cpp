// The memo: a multi-line box whose lines are a line list. It writes only the lines added since
// it last showed the list, and hands the model only the lines the user's typing touched.
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "text/line_list.h"
#include "ui/controls.h"
#include "ui/qt/adapters/adapter.h"
#include "ui/qt/adapters/lines_adapter.h"
#include "ui/qt/form_view.h"
#include "ui/view.h"

namespace ui::qt {

namespace {

class MemoAdapter final : public LinesAdapter {
 public:
  MemoAdapter(FormView& view, ui::Control& control)
      : LinesAdapter(view, control), memo_(new QPlainTextEdit(&view)) {
    memo_->setTabChangesFocus(true);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->document()->setDocumentMargin(2);
    // This also fires for our own writes, which the view makes only while writing.
    QObject::connect(memo_->document(), &QTextDocument::contentsChange, &view,
                     [this](int position, int /*removed*/, int added) {
                       if (!view_.Writing() && !view_.Gone()) {
                         Typed(position, added);
                       }
                     });
    SetWidget(memo_);
  }

 private:
  // Shift+Return would put a line separator inside the line, which the list and every line
  // rule of the program take for an ordinary character: it breaks the line as Return does.
  bool Filter(QEvent* event) override {
    if (event->type() != QEvent::KeyPress || memo_->isReadOnly()) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & Qt::ShiftModifier) == 0) {
      return false;
    }
    QTextCursor cursor = memo_->textCursor();
    cursor.insertBlock();
    memo_->setTextCursor(cursor);
    memo_->ensureCursorVisible();
    return true;
  }

  void LinesAdded(int first) override {
    pending_.Added(first);
    view_.Mark(control_, ui::Aspect::Lines);
  }
  void LinesRewritten() override {
    pending_.Rewritten();
    view_.Mark(control_, ui::Aspect::Lines);
  }

  void ShowOwn(ui::Aspects what) override {
    const ui::Memo& model = Model();
    if ((what & ui::Aspect::Options) != 0) {
      if (memo_->isReadOnly() != model.ReadOnly()) {
        memo_->setReadOnly(model.ReadOnly());
        // A long read-only buffer would otherwise keep an undo record of every line added.
        memo_->setUndoRedoEnabled(!model.ReadOnly());
      }
      const Qt::ScrollBarPolicy bar =
          model.VerticalScrollBar() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
      if (memo_->verticalScrollBarPolicy() != bar) {
        memo_->setVerticalScrollBarPolicy(bar);
      }
    }
    // Hidden lists are never seen; they are written once they are shown.
    if (pending_.Pending() && model.Visible()) {
      ShowLines();
    }
  }

  void ShowLines() {
    const text::LineList& lines = Model().Lines();
    // Only added lines: the receive buffer grows to thousands of lines, a few at a time.
    const bool append = !pending_.Whole() && shownCount_ > 0 && pending_.From() == shownCount_ &&
                        lines.Count() > shownCount_;
    const int from = append ? shownCount_ : 0;
    // Typing can leave an empty block after a final line break that the list does not keep;
    // the first added line goes into it.
    QTextDocument* document = memo_->document();
    const bool openBlock = append && document->blockCount() > shownCount_;
    std::string text;
    for (int i = from; i < lines.Count(); ++i) {
      if ((append && !(openBlock && i == from)) || i > from) {
        text += '\n';
      }
      text += lines.Get(i);
    }
    if (append) {
      QTextCursor cursor(document);
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(FromUtf8(text));
    } else {
      memo_->setPlainText(FromUtf8(text));
    }
    Shown();
    // The newest line is the one to see.
    QScrollBar* bar = memo_->verticalScrollBar();
    bar->setValue(bar->maximum());
  }

  // The box shows the list as it stands.
  void Shown() {
    const text::LineList& lines = Model().Lines();
    pending_.Shown();
    shownVersion_ = lines.Version();
    shownCount_ = lines.Count();
    blocks_ = memo_->document()->blockCount();
  }

  // The user changed the box's text from `position`, adding `added` characters: only the lines
  // that spans go to the model.
  void Typed(int position, int added) {
    QTextDocument* document = memo_->document();
    const auto blockAt = [document](int at) {
      const QTextBlock block = document->findBlock(at);
      return block.isValid() ? block : document->lastBlock();
    };
    // The changed blocks now run from `first` to `last`; before the change they ran to the
    // block as far from the end. The list holds one line a block, but for an empty final block
    // after a line break.
    const int blocks = document->blockCount();
    const int first = blockAt(position).blockNumber();
    const int last = std::max(first, blockAt(position + added).blockNumber());
    const int lastBefore = last - (blocks - blocks_);
    const int lineCount = blocks - (document->lastBlock().text().isEmpty() ? 1 : 0);
    ui::Memo& model = Model();
    ui::Memo::LinesEdit edit{
        // A box that did not show the list as it stands has nothing to build on: the model
        // takes its whole text.
        .basedOn = pending_.Pending() ? model.Lines().Version() + 1 : shownVersion_,
        .first = first,
        .count = std::max(0, std::min(lastBefore, shownCount_ - 1) - first + 1),
        .lines = {}};
    for (QTextBlock block = document->findBlockByNumber(first);
         block.isValid() && block.blockNumber() <= std::min(last, lineCount - 1);
         block = block.next()) {
      edit.lines.push_back(ToUtf8(block.text()));
    }
    // Until the model takes the change, the box is ahead of it; should the model refuse it, the
    // box is written from the model again.
    pending_.Rewritten();
    User([this, &model, &edit] {
      model.UserEdit(
          std::move(edit), [this] { return ToUtf8(memo_->toPlainText()); }, [this] { Shown(); });
    });
  }

  QPlainTextEdit* memo_;
  ui::PendingLines pending_;
  std::uint64_t shownVersion_ = 0;
  int shownCount_ = 0;
  // The document's block count when it last matched the list, to tell how many lines a typed
  // change spans.
  int blocks_ = 1;
};

}  // namespace

std::unique_ptr<Adapter> MakeMemo(FormView& view, ui::Control& control) {
  // The window is built after the program has set its controls up, and a buffer the program
  // fills never becomes editable: the choice made here holds.
  const auto& memo = static_cast<const ui::Memo&>(control);
  if (memo.ReadOnly() && memo.VerticalScrollBar()) {
    return MakeLineBox(view, control);
  }
  return std::make_unique<MemoAdapter>(view, control);
}

}  // namespace ui::qt
