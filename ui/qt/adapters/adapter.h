// One control's widget on Qt: built for the control, written with what of the control changed,
// and turning what the user does to it into the control's User* calls. One small adapter a
// control kind, chosen from a table.
#pragma once

#include <QPalette>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/control.h"

class QEvent;
class QWidget;

namespace ui::qt {

class FormView;

class Adapter {
 public:
  Adapter(FormView& view, ui::Control& control);
  virtual ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  ui::Control& Model() const { return control_; }
  QWidget* Widget() const { return widget_; }

  // Writes `what` of the control into the widget, comparing first: a write Qt does not need
  // can move a cursor or emit signals.
  void Show(ui::Aspects what);
  // An event on the widget or one of its parts, before the widget has it; true to drop it.
  virtual bool Filter(QEvent* event);
  // The control is being destroyed: from now on the adapter must not touch it.
  virtual void ModelGone() {}

 protected:
  // Sets the widget, once, from the kind's constructor; the view owns it.
  void SetWidget(QWidget* widget);
  virtual void ShowOwn(ui::Aspects what) = 0;
  // The palette role of the control's text colour; kinds without text have none.
  virtual std::optional<QPalette::ColorRole> TextRole() const { return std::nullopt; }
  // Runs what the user did on the model, unless it is only the widget echoing the view's own
  // writes, or the window is going.
  void User(const std::function<void()>& action);

  FormView& view_;
  ui::Control& control_;

 private:
  QWidget* widget_ = nullptr;
};

using AdapterMaker = std::unique_ptr<Adapter> (*)(FormView& view, ui::Control& control);

// The adapter of `control`'s kind, with its widget made as a child of the view.
std::unique_ptr<Adapter> MakeAdapter(FormView& view, ui::Control& control);

// The makers the table is built from, one a kind.
std::unique_ptr<Adapter> MakeLabel(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeButton(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeCheckBox(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeComboBox(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeEdit(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeSpinButton(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeMemo(FormView& view, ui::Control& control);
// The memo the program only fills (read-only, with a scroll bar): a box of lines, drawn as seen.
std::unique_ptr<Adapter> MakeLineBox(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeBevel(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeShape(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeRichEdit(FormView& view, ui::Control& control);
std::unique_ptr<Adapter> MakeImage(FormView& view, ui::Control& control);

QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);

}  // namespace ui::qt
