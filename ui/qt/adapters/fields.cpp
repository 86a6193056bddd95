// The controls the user types into on one line: edit, drop-down, and the arrows beside an edit.
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "ui/controls.h"
#include "ui/qt/adapters/adapter.h"
#include "ui/qt/form_view.h"
#include "ui/qt/widgets.h"

namespace ui::qt {

namespace {

class ComboBoxAdapter final : public Adapter {
 public:
  ComboBoxAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), combo_(new QComboBox(&view)) {
    auto* edit = new ComboLineEdit(combo_);
    combo_->setLineEdit(edit);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // The default completer turns a typed "1" into "19200".
    combo_->setCompleter(nullptr);
    QObject::connect(edit, &QLineEdit::textEdited, &view, [this](const QString& text) {
      User([this, typed = ToUtf8(text)] { Model().UserType(typed); });
    });
    QObject::connect(combo_, &QComboBox::activated, &view, [this, edit](int index) {
      // Leaving the field, or Enter, with the text of another item "activates" that item: the
      // change handler ran for the typing already.
      if (edit->Finishing()) {
        return;
      }
      User([this, index] { Model().UserChoose(index); });
    });
    SetWidget(combo_);
  }

 private:
  ui::ComboBox& Model() const { return static_cast<ui::ComboBox&>(control_); }
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::Text; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Items) != 0) {
      const auto& items = Model().Items();
      bool same = combo_->count() == static_cast<int>(items.size());
      for (int i = 0; same && i < combo_->count(); ++i) {
        same = combo_->itemText(i) == FromUtf8(items[static_cast<std::size_t>(i)]);
      }
      if (!same) {
        combo_->clear();
        for (const auto& item : items) {
          combo_->addItem(FromUtf8(item));
        }
      }
    }
    if ((what & (ui::Aspect::Items | ui::Aspect::Text)) == 0) {
      return;
    }
    const QString text = FromUtf8(Model().Text());
    if (combo_->currentText() != text) {
      // The list's current item follows the text so the arrow keys step from it; the index is
      // left alone while the text already matches, or typing would be rewritten.
      const int index = combo_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (combo_->currentIndex() != index) {
        combo_->setCurrentIndex(index);
      }
      if (combo_->currentText() != text) {
        combo_->setEditText(text);
      }
    }
  }

  QComboBox* combo_;
};

class EditAdapter final : public Adapter {
 public:
  EditAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control),
        edit_(new QLineEdit(&view)),
        upperCase_(new UpperCaseValidator(edit_)) {
    QObject::connect(edit_, &QLineEdit::textEdited, &view, [this](const QString& text) {
      User([this, typed = ToUtf8(text)] { Model().UserType(typed); });
    });
    SetWidget(edit_);
  }

 private:
  ui::Edit& Model() const { return static_cast<ui::Edit&>(control_); }
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::Text; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & (ui::Aspect::Text | ui::Aspect::Options)) == 0) {
      return;
    }
    const ui::Edit& model = Model();
    const QString text = FromUtf8(model.Text());
    // The limit binds typing only: a longer text set from code is shown whole.
    const int limit =
        model.MaxLength() > 0 ? std::max(model.MaxLength(), static_cast<int>(text.size())) : 32767;
    if (edit_->maxLength() != limit) {
      edit_->setMaxLength(limit);
    }
    if (edit_->isReadOnly() != model.ReadOnly()) {
      edit_->setReadOnly(model.ReadOnly());
    }
    const QValidator* validator = model.UpperCase() ? upperCase_ : nullptr;
    if (edit_->validator() != validator) {
      edit_->setValidator(validator);
    }
    if (edit_->text() != text) {
      edit_->setText(text);
    }
  }

  QLineEdit* edit_;
  QValidator* upperCase_;
};

class SpinButtonAdapter final : public Adapter {
 public:
  SpinButtonAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), spin_(new SpinWidget(&view)) {
    auto step = [this](int delta) {
      return [this, delta] {
        User([this, delta] { static_cast<ui::SpinButton&>(control_).UserStep(delta); });
      };
    };
    QObject::connect(spin_->Up(), &QToolButton::clicked, &view, step(+1));
    QObject::connect(spin_->Down(), &QToolButton::clicked, &view, step(-1));
    SetWidget(spin_);
  }

 private:
  // The arrows show nothing of the model: the edit beside them shows the number.
  void ShowOwn(ui::Aspects /*what*/) override {}

  SpinWidget* spin_;
};

}  // namespace

std::unique_ptr<Adapter> MakeComboBox(FormView& view, ui::Control& control) {
  return std::make_unique<ComboBoxAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeEdit(FormView& view, ui::Control& control) {
  return std::make_unique<EditAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeSpinButton(FormView& view, ui::Control& control) {
  return std::make_unique<SpinButtonAdapter>(view, control);
}

}  // namespace ui::qt
