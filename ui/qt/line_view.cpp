// The line box: rows read from the list on demand, appends as inserted rows.
#include "ui/qt/line_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <algorithm>
#include <vector>

namespace ui::qt {

namespace {

// A row as a text box draws a line: the font's line spacing high, the text from the left edge,
// and the selection's colours when selected. The style's item drawing measures and lays out
// every row it is asked about, which a box scrolled with every poll cannot afford.
class LineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) == 0  ? QPalette::Disabled
        : (option.state & QStyle::State_Active) != 0 ? QPalette::Active
                                                     : QPalette::Inactive;
    if (selected) {
      painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    // Where a text box would put the line: from the left margin, centred in the row.
    const qreal top =
        option.rect.top() + (option.rect.height() - option.fontMetrics.height()) / 2.0;
    painter->drawStaticText(QPointF(option.rect.left() + kIndent, top),
                            Prepared(index.data(Qt::DisplayRole).toString(), option.font));
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const override {
    return {option.rect.width(), option.fontMetrics.lineSpacing()};
  }

 private:
  // The line's glyphs, shaped once: the box redraws every row in sight at every poll that
  // scrolls it, and a received buffer holds few distinct lines (one byte each), so shaping them
  // anew each time would be most of the drawing.
  const QStaticText& Prepared(const QString& line, const QFont& font) const {
    if (font != font_ || shaped_.size() >= kMostShaped) {
      shaped_.clear();
      font_ = font;
    }
    auto at = shaped_.find(line);
    if (at == shaped_.end()) {
      QStaticText text(line);
      text.setTextFormat(Qt::PlainText);
      text.setPerformanceHint(QStaticText::AggressiveCaching);
      text.prepare(QTransform(), font);
      at = shaped_.insert(line, text);
    }
    return *at;
  }

  // A text box's margin before the first character.
  static constexpr int kIndent = 2;
  // Enough for every byte's line and then some; a buffer of other lines starts afresh.
  static constexpr qsizetype kMostShaped = 1024;
  mutable QHash<QString, QStaticText> shaped_;
  mutable QFont font_;
};

}  // namespace

LineListModel::LineListModel(const text::LineList& lines, QObject* parent)
    : QAbstractListModel(parent), lines_(lines) {}

int LineListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) {
    return {};
  }
  const std::string& line = lines_.Get(index.row());
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

bool LineListModel::Sync() {
  const int count = lines_.Count();
  if (synced_ && version_ == lines_.Version()) {
    return false;
  }
  if (synced_ && rewrites_ == lines_.Rewrites() && count >= rows_) {
    // Only added at the end since the last look.
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
  } else {
    beginResetModel();
    rows_ = count;
    endResetModel();
  }
  synced_ = true;
  version_ = lines_.Version();
  rewrites_ = lines_.Rewrites();
  return true;
}

LineView::LineView(const text::LineList& lines, QWidget* parent)
    : QListView(parent), model_(lines, this) {
  setModel(&model_);
  setItemDelegate(new LineDelegate(this));
  // Every line has the font's height, so the view places rows by arithmetic and never measures
  // the lines out of sight.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTextElideMode(Qt::ElideNone);
  model_.Sync();
}

void LineView::Sync() {
  // New lines are followed while the newest is in sight; a user who scrolled up to read stays
  // where he is until he scrolls back down.
  const QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  if (model_.Sync() && atEnd) {
    scrollToBottom();
  }
}

QString LineView::SelectedText() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int row : rows) {
    lines << model_.data(model_.index(row), Qt::DisplayRole).toString();
  }
  return lines.join(QLatin1Char('\n'));
}

void LineView::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) {
    QApplication::clipboard()->setText(text);
  }
}

void LineView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void LineView::contextMenuEvent(QContextMenuEvent* event) {
  // The same entries, and the same translations, as a read-only text box offers.
  QMenu menu(this);
  QAction* copy = menu.addAction(
      QCoreApplication::translate("QWidgetTextControl", "&Copy") + QLatin1Char('\t') +
      QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
  copy->setEnabled(selectionModel()->hasSelection());
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  menu.addSeparator();
  QAction* all = menu.addAction(
      QCoreApplication::translate("QWidgetTextControl", "Select All") + QLatin1Char('\t') +
      QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText));
  all->setEnabled(model_.rowCount({}) > 0);
  connect(all, &QAction::triggered, this, [this] { selectAll(); });
  menu.exec(event->globalPos());
}

}  // namespace ui::qt
