// A read-only box of text lines that draws only the lines in sight, for a buffer the program
// fills faster than a text document can take lines: a fast line brings over a hundred thousand
// a second, and a document pays for every one of them whether it is ever seen or not.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>

#include "text/line_list.h"

namespace ui::qt {

// The lines of a list as rows, read from the list when a row is drawn.
class LineListModel : public QAbstractListModel {
 public:
  LineListModel(const text::LineList& lines, QObject* parent);

  int rowCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Brings the rows in line with the list: lines added at the end become inserted rows (the
  // selection and the view's place are kept); any other change resets the rows. Returns whether
  // anything changed.
  bool Sync();

 private:
  const text::LineList& lines_;
  int rows_ = 0;
  bool synced_ = false;
  std::uint64_t version_ = 0;
  std::uint64_t rewrites_ = 0;
};

// The box: whole lines are selected with the mouse or the keyboard, and copied with Ctrl+C or
// from the context menu, one line a line; Ctrl+A selects every line.
class LineView : public QListView {
 public:
  LineView(const text::LineList& lines, QWidget* parent);

  // Shows what the list holds now, following its end as the program's buffer does.
  void Sync();
  // The selected lines in list order, joined by line breaks, as a text box copies a run of
  // whole lines.
  QString SelectedText() const;
  LineListModel& Model() { return model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Copy() const;

  LineListModel model_;
};

}  // namespace ui::qt
