// What every adapter writes (enabled, visible, focus, font, colour) and the table of kinds.
#include "ui/qt/adapters/adapter.h"

#include <QWidget>
#include <array>
#include <cstddef>

#include "ui/qt/form_view.h"
#include "ui/qt/widgets.h"
#include "ui/view.h"

namespace ui::qt {

namespace {

using ui::ControlKind;

using Row = ui::AdapterRow<AdapterMaker>;

// In the order of ControlKind, which MakeAdapter checks.
constexpr std::array kTable = {
    Row{ControlKind::Label, MakeLabel},       Row{ControlKind::Bevel, MakeBevel},
    Row{ControlKind::Button, MakeButton},     Row{ControlKind::CheckBox, MakeCheckBox},
    Row{ControlKind::ComboBox, MakeComboBox}, Row{ControlKind::Edit, MakeEdit},
    Row{ControlKind::Memo, MakeMemo},         Row{ControlKind::SpinButton, MakeSpinButton},
    Row{ControlKind::Shape, MakeShape},       Row{ControlKind::RichEdit, MakeRichEdit},
    Row{ControlKind::Image, MakeImage},
};
// The build stops unless ui::CoversEveryKind accepts the table, so adding a ControlKind without
// adding its row here fails at compile time.
static_assert(ui::CoversEveryKind(kTable), "every control kind needs its adapter here");

}  // namespace

QString FromUtf8(const std::string& text) {
  // The length is passed explicitly, so the whole std::string converts, embedded NUL bytes
  // included.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::unique_ptr<Adapter> MakeAdapter(FormView& view, ui::Control& control) {
  // A kind the table gives no maker for yields a null adapter rather than a widget.
  const AdapterMaker make = ui::AdapterMakerOf(kTable, control.Kind());
  return make != nullptr ? make(view, control) : nullptr;
}

Adapter::Adapter(FormView& view, ui::Control& control) : view_(view), control_(control) {}

Adapter::~Adapter() {
  // While the view is still whole: the widget's going moves the focus and emits signals, which
  // the view then ignores.
  delete widget_;
}

// The widget is placed at the control's bounds as soon as it is set.
void Adapter::SetWidget(QWidget* widget) {
  widget_ = widget;
  const ui::Bounds& b = control_.GetBounds();
  widget_->setGeometry(b.left, b.top, b.width, b.height);
}

bool Adapter::Filter(QEvent* /*event*/) {
  return false;
}

void Adapter::User(const std::function<void()>& action) {
  // Signals the widget emits while the view writes into it, or while the window is going, never
  // reach the model.
  if (view_.Writing() || view_.Gone()) {
    return;
  }
  action();
}

void Adapter::Show(ui::Aspects what) {
  QWidget* widget = widget_;
  if ((what & ui::Aspect::Enabled) != 0 && widget->isEnabled() != control_.Enabled()) {
    widget->setEnabled(control_.Enabled());
  }
  // A mismatch shows as equality here. A visible control whose widget is hidden gives true ==
  // true, so the widget is shown.
  if ((what & ui::Aspect::Visible) != 0 && widget->isHidden() == control_.Visible()) {
    widget->setHidden(!control_.Visible());
  }
  if ((what & ui::Aspect::TabStop) != 0) {
    // Controls that take no input never get the focus. A tab stop takes it by Tab and click, and
    // any other input control by click only.
    const Qt::FocusPolicy policy = !control_.TakesInput() ? Qt::NoFocus
                                   : control_.TabStop()   ? Qt::StrongFocus
                                                          : Qt::ClickFocus;
    if (widget->focusPolicy() != policy) {
      widget->setFocusPolicy(policy);
    }
  }
  if (const auto role = TextRole()) {
    if ((what & ui::Aspect::Bold) != 0) {
      // The font starts from the view's each time, so bold is the only way a control's font
      // differs from the form's.
      QFont font = view_.font();
      font.setBold(control_.Bold());
      if (widget->font() != font) {
        widget->setFont(font);
      }
    }
    if ((what & ui::Aspect::TextColor) != 0) {
      // Active and inactive only: a disabled control keeps the greyed text of the style.
      const QColor color = ToQColor(control_.TextColor());
      if (widget->palette().color(QPalette::Active, *role) != color ||
          widget->palette().color(QPalette::Inactive, *role) != color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Active, *role, color);
        palette.setColor(QPalette::Inactive, *role, color);
        widget->setPalette(palette);
      }
    }
  }
  // Each kind then writes its own aspects from the same mask.
  ShowOwn(what);
}

}  // namespace ui::qt
