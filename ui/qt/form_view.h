// The window of one form: a top-level widget with one adapter (and widget) a control, writing
// what the model says changed and passing on what the user does.
#pragma once

#include <QWidget>
#include <unordered_map>

#include "ui/qt/adapters/adapter.h"
#include "ui/window_skeleton.h"

namespace ui::qt {

// What a window needs from the backend that owns it.
class ViewHost {
 public:
  // Brings every window in line with its model.
  virtual void RefreshAll() = 0;

 protected:
  ~ViewHost() = default;
};

class FormView : public QWidget, public ui::WindowSkeleton<Adapter> {
 public:
  FormView(ui::Form& form, ViewHost& host);
  ~FormView() override;

  QWidget* WidgetOf(const ui::Control& control) const;

  // Shows the window centred on its screen, application-modal when `modal`, with the focus on
  // the model's focused control.
  void Open(bool modal);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowForm() override;
  void ReflectFocus() override;
  void PutBeneath(Adapter& adapter) override;
  void Forget(Adapter& adapter) override;
  void Watch(Adapter& adapter);
  void ApplyTabOrder();
  Adapter* AdapterOf(const QObject* object) const;
  bool FocusIn(Adapter& adapter, QFocusEvent* event);

  ViewHost& host_;
  std::unordered_map<const QObject*, Adapter*> byObject_;
  // A mouse press whose focus move opened a box or a modal window: Qt delivers the press after
  // the focus, and it must be dropped then.
  const Adapter* stalePress_ = nullptr;
};

}  // namespace ui::qt
