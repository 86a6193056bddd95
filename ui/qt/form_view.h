// The window of one form: a top-level widget with one adapter (and widget) a control, writing
// what the model says changed and passing on what the user does.
#pragma once

#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/view.h"

namespace ui {
class Control;
class Form;
}  // namespace ui

namespace ui::qt {

class Adapter;

// What a window needs from the backend that owns it.
class ViewHost {
 public:
  // Brings every window in line with its model.
  virtual void RefreshAll() = 0;

 protected:
  ~ViewHost() = default;
};

class FormView : public QWidget {
 public:
  FormView(ui::Form& form, ViewHost& host);
  ~FormView() override;

  // The form, or null once it has gone.
  ui::Form* Model() const { return changes_.Model(); }
  QWidget* WidgetOf(const ui::Control& control) const;

  // Writes into the widgets what changed in the model since the last time.
  void Refresh();
  // Shows the window centred on its screen, application-modal when `modal`, with the focus on
  // the model's focused control.
  void Open(bool modal);

  // For the adapters: whether the view is writing widgets (their signals are then its own
  // writes, not the user's), whether the window is going, and a change to show.
  bool Writing() const { return writing_; }
  bool Gone() const { return dead_; }
  void Mark(ui::Control& control, ui::Aspects what) { changes_.Mark(control, what); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Watch(Adapter& adapter);
  void ShowForm();
  void ApplyTabOrder();
  void ReflectFocus();
  Adapter* AdapterOf(const QObject* object) const;
  bool FocusIn(Adapter& adapter, QFocusEvent* event);

  ui::FormChanges changes_;
  ViewHost& host_;
  std::vector<std::unique_ptr<Adapter>> adapters_;
  std::unordered_map<const QObject*, Adapter*> byObject_;
  std::unordered_map<const ui::Control*, Adapter*> byControl_;
  bool writing_ = false;
  bool dead_ = false;
  // A mouse press whose focus move opened a box or a modal window: Qt delivers the press after
  // the focus, and it must be dropped then.
  const Adapter* stalePress_ = nullptr;
};

}  // namespace ui::qt
