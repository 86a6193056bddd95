// A read-only box of text lines drawn straight from its list, for a buffer the program fills
// faster than a text document or an item view can take lines: a fast line brings over a hundred
// thousand a second, and those pay for every line whether it is ever seen or not.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QStaticText>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/line_list.h"

namespace ui::qt {

// Rows picked out of a list: disjoint runs of whole rows, in order.
class RowSelection {
 public:
  bool Empty() const { return runs_.empty(); }
  bool Contains(int row) const;
  void Clear() { runs_.clear(); }
  // Adds the rows from `first` to `last` (either order) or takes them out.
  void Add(int first, int last);
  void Remove(int first, int last);
  // Runs of rows, first and last row of each, in row order.
  const std::vector<std::pair<int, int>>& Runs() const { return runs_; }

 private:
  std::vector<std::pair<int, int>> runs_;
};

class RowScrollBar;

// The box: rows of the font's line spacing, one a line of the list, of which only those in sight
// are drawn. Whole lines are selected with the mouse or the keyboard, and copied with Ctrl+C or
// from the context menu, one line a line; Ctrl+A selects every line.
class LineView : public QAbstractScrollArea {
 public:
  LineView(const text::LineList& lines, QWidget* parent);

  // Shows what the list holds now, following its end as the program's buffer does: lines added
  // at the end only lengthen the scroll bar, and scroll the rows while the newest is in sight;
  // any other change starts the box afresh.
  void Sync();

  int RowCount() const { return rows_; }
  QString RowText(int row) const;
  // Where `row` is drawn in the viewport now (it may be out of sight).
  QRect RowRect(int row) const;
  // Selects the rows from `first` to `last`, either in place of what was selected or besides it.
  void SelectRows(int first, int last, bool besides = false);
  bool IsSelected(int row) const { return selection_.Contains(row); }
  // The selected lines in list order, joined by line breaks, as a text box copies a run of
  // whole lines.
  QString SelectedText() const;
  // How often the box started afresh, because the list changed other than at its end.
  int Resets() const { return resets_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // How a press or a key changes the selection: the row alone, the run from the anchor in place
  // of the selection or besides it, the row toggled, or nothing but the current row moved.
  enum class Pick { Only, Extend, ExtendBesides, Toggle, Move };

  int RowHeight() const { return rowHeight_; }
  // Rows wholly in sight, at least one.
  int RowsInSight() const;
  int TopRow() const;
  // The row at a viewport height, clamped into the list; -1 when the list is empty.
  int RowAt(int y) const;
  // Brings the scroll bar's range to the rows and, when `atEnd`, its value to the end.
  void UpdateRange(bool atEnd);
  void UpdateRows(int first, int last);
  void MoveTo(int row, Pick pick);
  // Brings the drag's current row and selection to what the mouse now points at.
  void DragTo(int y);
  void SelectAll();
  void Copy() const;
  // The line's glyphs, shaped once: a received buffer holds few distinct lines (one byte each),
  // and shaping them anew at every repaint would be most of the drawing.
  const QStaticText& Shaped(const std::string& line);

  const text::LineList& lines_;
  RowScrollBar* bar_;
  int rows_ = 0;
  std::uint64_t version_ = 0;
  std::uint64_t rewrites_ = 0;
  int resets_ = 0;
  int rowHeight_ = 1;

  RowSelection selection_;
  // The row the keyboard moves from, and the one a Shift-extended run starts at.
  int current_ = -1;
  int anchor_ = -1;
  // While the left button is held: the selection the drag started from, and whether the drag
  // adds its rows to it or takes them out.
  bool dragging_ = false;
  RowSelection dragBase_;
  bool dragRemoves_ = false;
  int dragY_ = 0;
  QBasicTimer dragScroll_;

  std::unordered_map<std::string, QStaticText> shaped_;
};

}  // namespace ui::qt
