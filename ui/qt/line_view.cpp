// The line box: rows painted from the list as they come into sight, appends as a longer scroll
// bar, and a selection of whole rows kept as runs.
#include "ui/qt/line_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace ui::qt {

namespace {

// A text box's margin before the first character.
constexpr int kIndent = 2;
// Enough for every byte's line and then some; a buffer of other lines starts afresh.
constexpr std::size_t kMostShaped = 1024;
// How often a drag held beyond the rows scrolls them by a row.
constexpr int kDragScrollMs = 50;

}  // namespace

// The box's scroll bar, repainted only when it would look different. The box lengthens it at
// every poll, but past a few hundred rows its thumb keeps its size, and it keeps its place while
// the box follows the end; repainting it anyway was a fifth of the window's time at a fast line.
class RowScrollBar : public QScrollBar {
 public:
  explicit RowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

  // Sets the range from 0, and then the value when `value` is at least 0, as one change.
  void Set(int maximum, int value) {
    batch_ = true;
    setRange(0, maximum);
    if (value >= 0) {
      setValue(value);
    }
    batch_ = false;
    if (changed_) {
      const SliderChange change = *changed_;
      changed_.reset();
      UpdateIfLooksChanged(change);
    }
  }

 protected:
  void sliderChange(SliderChange change) override {
    if (change != SliderRangeChange && change != SliderValueChange) {
      QScrollBar::sliderChange(change);
    } else if (batch_) {
      changed_ = change;
    } else {
      UpdateIfLooksChanged(change);
    }
  }

  void paintEvent(QPaintEvent* event) override {
    painted_ = Look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What of the range and the value shows: the thumb's place and size, and the arrows at the
  // ends, which some styles grey.
  struct Looks {
    QRect thumb;
    bool atMinimum = false;
    bool atMaximum = false;
    bool operator==(const Looks&) const = default;
  };

  Looks Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
  }

  void UpdateIfLooksChanged(SliderChange change) {
    if (!painted_ || *painted_ != Look()) {
      // What the base does for a change: a repaint.
      QScrollBar::sliderChange(change);
    }
  }

  std::optional<Looks> painted_;
  bool batch_ = false;
  // The last change held back while setting range and value together.
  std::optional<SliderChange> changed_;
};

bool RowSelection::Contains(int row) const {
  // The first run that starts after the row; the one before it holds the row if any does.
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), row,
                                      [](int r, const auto& run) { return r < run.first; });
  return after != runs_.begin() && std::prev(after)->second >= row;
}

void RowSelection::Add(int first, int last) {
  if (first > last) {
    std::swap(first, last);
  }
  std::vector<std::pair<int, int>> runs;
  runs.reserve(runs_.size() + 1);
  bool placed = false;
  for (const auto& run : runs_) {
    if (run.second + 1 < first) {
      runs.push_back(run);
    } else if (run.first > last + 1) {
      if (!placed) {
        runs.emplace_back(first, last);
        placed = true;
      }
      runs.push_back(run);
    } else {
      // Touching or overlapping: one run.
      first = std::min(first, run.first);
      last = std::max(last, run.second);
    }
  }
  if (!placed) {
    runs.emplace_back(first, last);
  }
  runs_ = std::move(runs);
}

void RowSelection::Remove(int first, int last) {
  if (first > last) {
    std::swap(first, last);
  }
  std::vector<std::pair<int, int>> runs;
  runs.reserve(runs_.size() + 1);
  for (const auto& run : runs_) {
    if (run.second < first || run.first > last) {
      runs.push_back(run);
      continue;
    }
    if (run.first < first) {
      runs.emplace_back(run.first, first - 1);
    }
    if (run.second > last) {
      runs.emplace_back(last + 1, run.second);
    }
  }
  runs_ = std::move(runs);
}

LineView::LineView(const text::LineList& lines, QWidget* parent)
    : QAbstractScrollArea(parent), lines_(lines), bar_(new RowScrollBar(this)) {
  setVerticalScrollBar(bar_);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The scroll bar counts rows: a step is a row, the wheel moves a few.
  bar_->setSingleStep(1);
  rowHeight_ = std::max(1, fontMetrics().lineSpacing());
  rows_ = lines_.Count();
  version_ = lines_.Version();
  rewrites_ = lines_.Rewrites();
  UpdateRange(false);
}

void LineView::Sync() {
  if (version_ == lines_.Version()) {
    return;
  }
  // New lines are followed while the newest is in sight; a user who scrolled up to read stays
  // where he is until he scrolls back down.
  const bool atEnd = bar_->value() >= bar_->maximum();
  const int count = lines_.Count();
  if (rewrites_ == lines_.Rewrites() && count >= rows_) {
    // Only added at the end: the rows in sight stay as they are, apart from being scrolled.
    const int first = rows_;
    rows_ = count;
    UpdateRange(atEnd);
    UpdateRows(first, rows_ - 1);
  } else {
    rows_ = count;
    ++resets_;
    selection_.Clear();
    current_ = -1;
    anchor_ = -1;
    dragging_ = false;
    dragScroll_.stop();
    UpdateRange(atEnd);
    viewport()->update();
  }
  version_ = lines_.Version();
  rewrites_ = lines_.Rewrites();
}

QString LineView::RowText(int row) const {
  const std::string& line = lines_.Get(row);
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QRect LineView::RowRect(int row) const {
  return {0, (row - TopRow()) * rowHeight_, viewport()->width(), rowHeight_};
}

void LineView::SelectRows(int first, int last, bool besides) {
  if (rows_ == 0) {
    return;
  }
  first = std::clamp(first, 0, rows_ - 1);
  last = std::clamp(last, 0, rows_ - 1);
  if (!besides) {
    selection_.Clear();
  }
  selection_.Add(first, last);
  anchor_ = first;
  current_ = last;
  viewport()->update();
}

QString LineView::SelectedText() const {
  QStringList lines;
  for (const auto& [first, last] : selection_.Runs()) {
    for (int row = first; row <= last; ++row) {
      lines << RowText(row);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

int LineView::RowsInSight() const {
  return std::max(1, viewport()->height() / rowHeight_);
}

int LineView::TopRow() const {
  return bar_->value();
}

int LineView::RowAt(int y) const {
  if (rows_ == 0) {
    return -1;
  }
  // Rounded down also above the rows, where y is negative.
  const int offset = y >= 0 ? y / rowHeight_ : -((rowHeight_ - 1 - y) / rowHeight_);
  return std::clamp(TopRow() + offset, 0, rows_ - 1);
}

void LineView::UpdateRange(bool atEnd) {
  // Scrolled a whole row at a time, as a list box is, so the last row sits wholly in sight at
  // the end.
  const int inSight = RowsInSight();
  if (bar_->pageStep() != inSight) {
    bar_->setPageStep(inSight);
  }
  const int maximum = std::max(0, rows_ - inSight);
  bar_->Set(maximum, atEnd ? maximum : -1);
}

void LineView::UpdateRows(int first, int last) {
  if (first > last) {
    return;
  }
  const QRect rows = RowRect(first).united(RowRect(last)).intersected(viewport()->rect());
  if (!rows.isEmpty()) {
    viewport()->update(rows);
  }
}

void LineView::scrollContentsBy(int /*dx*/, int dy) {
  // dy counts rows. Moving what is drawn is cheaper than drawing it again, unless none of it
  // stays in sight.
  if (std::abs(dy) > RowsInSight()) {
    viewport()->update();
  } else {
    viewport()->scroll(0, dy * rowHeight_);
  }
}

void LineView::resizeEvent(QResizeEvent* event) {
  const bool atEnd = bar_->value() >= bar_->maximum();
  QAbstractScrollArea::resizeEvent(event);
  UpdateRange(atEnd);
}

void LineView::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      rowHeight_ = std::max(1, fontMetrics().lineSpacing());
      shaped_.clear();
      UpdateRange(bar_->value() >= bar_->maximum());
      viewport()->update();
      break;
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
      viewport()->update();
      break;
    case QEvent::ActivationChange:
      // The selection's colours differ between an active window and another.
      if (!selection_.Empty()) {
        viewport()->update();
      }
      break;
    default:
      break;
  }
  QAbstractScrollArea::changeEvent(event);
}

const QStaticText& LineView::Shaped(const std::string& line) {
  auto at = shaped_.find(line);
  if (at == shaped_.end()) {
    if (shaped_.size() >= kMostShaped) {
      shaped_.clear();
    }
    QStaticText text(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), font());
    at = shaped_.emplace(line, std::move(text)).first;
  }
  return at->second;
}

void LineView::paintEvent(QPaintEvent* event) {
  if (rows_ == 0) {
    return;
  }
  const QRect dirty = event->rect();
  const int top = TopRow();
  const int first = top + std::max(0, dirty.top()) / rowHeight_;
  const int last = std::min(rows_ - 1, top + std::max(0, dirty.bottom()) / rowHeight_);
  if (first > last) {
    return;
  }
  const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                     : isActiveWindow() ? QPalette::Active
                                                        : QPalette::Inactive;
  const QPalette& colours = palette();
  const QColor text = colours.color(group, QPalette::Text);
  const QColor selectedText = colours.color(group, QPalette::HighlightedText);
  const QBrush highlight = colours.brush(group, QPalette::Highlight);
  // Where a text box would put the line: from the left margin, centred in the row.
  const qreal offset = (rowHeight_ - fontMetrics().height()) / 2.0;
  const int width = viewport()->width();

  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(text);
  bool selectedPen = false;
  for (int row = first; row <= last; ++row) {
    const int y = (row - top) * rowHeight_;
    const bool selected = selection_.Contains(row);
    if (selected) {
      painter.fillRect(0, y, width, rowHeight_, highlight);
    }
    if (selected != selectedPen) {
      painter.setPen(selected ? selectedText : text);
      selectedPen = selected;
    }
    painter.drawStaticText(QPointF(kIndent, y + offset), Shaped(lines_.Get(row)));
  }
}

void LineView::MoveTo(int row, Pick pick) {
  if (rows_ == 0) {
    return;
  }
  row = std::clamp(row, 0, rows_ - 1);
  if (anchor_ < 0 || anchor_ >= rows_) {
    anchor_ = row;
  }
  switch (pick) {
    case Pick::Only:
      selection_.Clear();
      selection_.Add(row, row);
      anchor_ = row;
      break;
    case Pick::Extend:
      selection_.Clear();
      selection_.Add(anchor_, row);
      break;
    case Pick::ExtendBesides:
      selection_.Add(anchor_, row);
      break;
    case Pick::Toggle:
      if (selection_.Contains(row)) {
        selection_.Remove(row, row);
      } else {
        selection_.Add(row, row);
      }
      anchor_ = row;
      break;
    case Pick::Move:
      break;
  }
  current_ = row;
  viewport()->update();
  // The row moved to comes into sight.
  if (row < TopRow()) {
    bar_->setValue(row);
  } else if (row >= TopRow() + RowsInSight()) {
    bar_->setValue(row - RowsInSight() + 1);
  }
}

void LineView::DragTo(int y) {
  const int row = RowAt(y);
  if (row < 0 || row == current_) {
    return;
  }
  current_ = row;
  selection_ = dragBase_;
  if (dragRemoves_) {
    selection_.Remove(anchor_, row);
  } else {
    selection_.Add(anchor_, row);
  }
  viewport()->update();
}

void LineView::mousePressEvent(QMouseEvent* event) {
  const int y = event->position().toPoint().y();
  const int row = TopRow() + y / rowHeight_;
  const bool onRow = y >= 0 && row < rows_;
  const Qt::KeyboardModifiers keys = event->modifiers();
  const bool shift = (keys & Qt::ShiftModifier) != 0;
  const bool control = (keys & Qt::ControlModifier) != 0;
  if (event->button() == Qt::RightButton) {
    // The menu copies what the click was on, or the selection it was in.
    if (onRow && !selection_.Contains(row)) {
      MoveTo(row, Pick::Only);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) {
    return;
  }
  if (!onRow) {
    // A click below the rows lets go of them, as in a list box.
    if (!shift && !control && !selection_.Empty()) {
      selection_.Clear();
      viewport()->update();
    }
    return;
  }
  const Pick pick = shift     ? (control ? Pick::ExtendBesides : Pick::Extend)
                    : control ? Pick::Toggle
                              : Pick::Only;
  // A drag goes on from the press: it extends a run from the anchor, besides the rows selected
  // before when Ctrl is held, and takes rows out when Ctrl's click took its row out.
  dragBase_ = control ? selection_ : RowSelection();
  dragRemoves_ = pick == Pick::Toggle && selection_.Contains(row);
  MoveTo(row, pick);
  dragging_ = true;
}

void LineView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0) {
    return;
  }
  dragY_ = event->position().toPoint().y();
  DragTo(dragY_);
  // Held beyond the rows: they scroll under the mouse until it comes back or lets go.
  const bool beyond = dragY_ < 0 || dragY_ >= viewport()->height();
  if (beyond && !dragScroll_.isActive()) {
    dragScroll_.start(kDragScrollMs, this);
  } else if (!beyond) {
    dragScroll_.stop();
  }
}

void LineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    dragScroll_.stop();
  }
}

void LineView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second click is a click: the box has nothing to open.
  mousePressEvent(event);
}

void LineView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != dragScroll_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  if (!dragging_) {
    dragScroll_.stop();
    return;
  }
  bar_->setValue(bar_->value() + (dragY_ < 0 ? -1 : 1));
  DragTo(dragY_);
}

void LineView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    event->accept();
    return;
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  // With no row to move from yet, the keys start at the top row in sight (End at the last row).
  const int from = current_ >= 0 && current_ < rows_ ? current_ : TopRow();
  const bool fresh = current_ < 0 || current_ >= rows_;
  int to = 0;
  switch (event->key()) {
    case Qt::Key_Up:
      to = fresh ? from : from - 1;
      break;
    case Qt::Key_Down:
      to = fresh ? from : from + 1;
      break;
    case Qt::Key_PageUp:
      to = from - RowsInSight();
      break;
    case Qt::Key_PageDown:
      to = from + RowsInSight();
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = rows_ - 1;
      break;
    case Qt::Key_Space:
      to = from;
      break;
    default:
      // Not the box's: Escape, Enter and the rest go on to the window.
      event->ignore();
      return;
  }
  event->accept();
  if (event->key() == Qt::Key_Space && !control) {
    // Space adds the current row to the selection, Ctrl+Space toggles it.
    if (rows_ > 0) {
      selection_.Add(to, to);
      current_ = to;
      viewport()->update();
    }
    return;
  }
  if (event->key() == Qt::Key_Space) {
    MoveTo(to, Pick::Toggle);
    return;
  }
  MoveTo(to, shift     ? (control ? Pick::ExtendBesides : Pick::Extend)
             : control ? Pick::Move
                       : Pick::Only);
}

void LineView::SelectAll() {
  if (rows_ == 0) {
    return;
  }
  selection_.Clear();
  selection_.Add(0, rows_ - 1);
  viewport()->update();
}

void LineView::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

void LineView::contextMenuEvent(QContextMenuEvent* event) {
  // The same entries, and the same translations, as a read-only text box offers.
  QMenu menu(this);
  QAction* copy = menu.addAction(
      QCoreApplication::translate("QWidgetTextControl", "&Copy") + QLatin1Char('\t') +
      QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
  copy->setEnabled(!selection_.Empty());
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  menu.addSeparator();
  QAction* all = menu.addAction(
      QCoreApplication::translate("QWidgetTextControl", "Select All") + QLatin1Char('\t') +
      QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText));
  all->setEnabled(rows_ > 0);
  connect(all, &QAction::triggered, this, [this] { SelectAll(); });
  menu.exec(event->globalPos());
}

}  // namespace ui::qt
