// The controls that show a caption: label, button, check box.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/controls.h"
#include "ui/form.h"
#include "ui/qt/adapters/adapter.h"
#include "ui/qt/form_view.h"

namespace ui::qt {

namespace {

class LabelAdapter final : public Adapter {
 public:
  LabelAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), label_(new QLabel(&view)) {
    // Plain text, so a caption is shown as typed and never read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetWidget(label_);
  }

 private:
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::WindowText; }

  void ShowOwn(ui::Aspects what) override {
    // Bold counts too, because the bold font changes the size a self-sizing label takes from its
    // text.
    if ((what & (ui::Aspect::Text | ui::Aspect::Bold)) == 0) {
      return;
    }
    const QString text = FromUtf8(static_cast<ui::Label&>(control_).Caption());
    if (label_->text() != text) {
      label_->setText(text);
    }
    const ui::Bounds& b = control_.GetBounds();
    // With both sizes given, the geometry SetWidget applied stands.
    if (b.width > 0 && b.height > 0) {
      return;
    }
    // A label given no size takes its text's, as a self-sizing label does.
    const QSize hint = label_->sizeHint();
    // For example, bounds of width 0 and height 13 take the width from the size hint and keep the
    // height at 13.
    label_->setGeometry(b.left, b.top, b.width > 0 ? b.width : hint.width(),
                        b.height > 0 ? b.height : hint.height());
  }

  QLabel* label_;
};

class ButtonAdapter final : public Adapter {
 public:
  ButtonAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), button_(new QPushButton(&view)) {
    // Off, so the button does not become the default button that Qt clicks on Enter elsewhere in
    // the window; Enter reaches the form through Filter instead.
    button_->setAutoDefault(false);
    QObject::connect(button_, &QPushButton::clicked, &view,
                     [this] { User([this] { Model().UserClick(); }); });
    SetWidget(button_);
  }

  // Enter and Space are the form's keys: it clicks the focused button once, and never for a
  // held Space repeating.
  bool Filter(QEvent* event) override {
    if (event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    ui::Key key;
    switch (keyEvent->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        key = ui::Key::Enter;
        break;
      case Qt::Key_Space:
        // A held Space sends repeats; dropping them all means only the first press clicks.
        if (keyEvent->isAutoRepeat()) {
          return true;
        }
        key = ui::Key::Space;
        break;
      default:
        return false;
    }
    ui::Form& form = control_.Owner();
    // UserKey acts on the form's focused control, so the focus is brought here first. Otherwise
    // Enter on this button could click whichever button the form still thinks is focused.
    User([&] {
      if (form.FocusedControl() != &control_) {
        form.UserFocus(&control_);
      }
      form.UserKey(key);
    });
    // Returning true keeps the key from QPushButton, so it does not click itself as well as
    // through the form.
    return true;
  }

 private:
  ui::Button& Model() const { return static_cast<ui::Button&>(control_); }
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::ButtonText; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) == 0) {
      return;
    }
    const QString text = FromUtf8(Model().Caption());
    if (button_->text() != text) {
      button_->setText(text);
    }
  }

  QPushButton* button_;
};

class CheckBoxAdapter final : public Adapter {
 public:
  CheckBoxAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), box_(new QCheckBox(&view)) {
    // `clicked`, not `toggled`: only the user's clicks, never our own setChecked.
    QObject::connect(box_, &QCheckBox::clicked, &view,
                     [this] { User([this] { Model().UserClick(); }); });
    SetWidget(box_);
  }

 private:
  ui::CheckBox& Model() const { return static_cast<ui::CheckBox&>(control_); }
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::WindowText; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) != 0) {
      const QString text = FromUtf8(Model().Caption());
      if (box_->text() != text) {
        box_->setText(text);
      }
    }
    // Also after any click of the user's: the handler may have taken the tick back.
    if ((what & ui::Aspect::Checked) != 0 && box_->isChecked() != Model().Checked()) {
      box_->setChecked(Model().Checked());
    }
  }

  QCheckBox* box_;
};

}  // namespace

std::unique_ptr<Adapter> MakeLabel(FormView& view, ui::Control& control) {
  return std::make_unique<LabelAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeButton(FormView& view, ui::Control& control) {
  return std::make_unique<ButtonAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeCheckBox(FormView& view, ui::Control& control) {
  return std::make_unique<CheckBoxAdapter>(view, control);
}

}  // namespace ui::qt
