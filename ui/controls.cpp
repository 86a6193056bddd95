// The controls' rules for changes from code and from the user.
#include "ui/controls.h"

#include <algorithm>
#include <cctype>

#include "text/characters.h"
#include "text/convert.h"
#include "ui/application.h"
#include "ui/form.h"

namespace ui {

// The base constructor registers the control before the derived part is built. The destructor
// unregisters it through `owner_`, so the form must outlive each of its controls.
Control::Control(Form& owner, std::string name, ControlKind kind, Bounds bounds)
    : owner_(owner), name_(std::move(name)), kind_(kind), bounds_(bounds) {
  owner_.Register(this);
}

Control::~Control() {
  owner_.Unregister(this);
}

// These setters store the value and tell the view even when it is unchanged. Only
// CheckBox::SetChecked, Edit::SetText and Shape::SetBrushColor skip a set to the same value.
void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed(Aspect::Enabled);
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Changed(Aspect::Visible);
}

void Control::SetTabStop(bool tabStop) {
  tabStop_ = tabStop;
  Changed(Aspect::TabStop);
}

void Control::SetBold(bool bold) {
  bold_ = bold;
  Changed(Aspect::Bold);
}

void Control::SetTextColor(Color color) {
  textColor_ = color;
  Changed(Aspect::TextColor);
}

// Every kind not listed here takes input, so a new ControlKind counts as an input kind unless it
// is added here.
bool Control::TakesInput() const {
  switch (kind_) {
    case ControlKind::Label:
    case ControlKind::Bevel:
    case ControlKind::Shape:
    case ControlKind::Image:
    case ControlKind::SpinButton:
      return false;
    default:
      return true;
  }
}

bool Control::CanFocus() const {
  return TakesInput() && enabled_ && visible_;
}

// With no observer on the form, the model still changes and nothing is shown.
void Control::Changed(Aspects what) {
  if (FormObserver* view = owner_.Observer()) {
    view->ControlChanged(*this, what);
  }
}

// Dispatching the refusal makes the outermost dispatcher call Refresh afterwards. Aspect::All then
// has the view write the model's state over what the user left in the widget.
void Control::Refuse() {
  owner_.App().Dispatch([this] { Changed(Aspect::All); });
}

bool Control::Focused() const {
  return owner_.FocusedControl() == this;
}

// The user's change is already in the widget, so the order matters. A disabled or hidden control
// is refused at once. The counter is raised before anything runs, so that a refresh set off by the
// focus move leaves the widget alone. The focus move and the action are then dispatched as two
// events, so a failing leave handler still lets the action run.
void Control::UserAction(const std::function<void()>& action, bool takesFocus) {
  if (!enabled_ || !visible_) {
    Refuse();
    return;
  }
  Application& app = owner_.App();
  ++userActions_;
  if (takesFocus && CanFocus()) {
    // The focus moves as its own event: the leave handler of the field that had it runs, and
    // a failure there does not cancel the action.
    app.Dispatch([this] { owner_.MoveFocus(this); });
  }
  // `action` is captured by reference because Dispatch runs the handler before this call returns.
  app.Dispatch([this, &action] {
    // Also when the action fails, and before the dispatcher has the view show what changed.
    struct Ended {
      Control& control;
      // Runs on unwinding as well, so the counter cannot stay raised after a failure. It runs
      // before Dispatch lowers its depth and calls Refresh, so that refresh already sees the
      // action as ended.
      ~Ended() {
        --control.userActions_;
        control.Changed(Aspect::All);
      }
    } ended{*this};
    action();
  });
}

Label::Label(Form& owner, std::string name, Bounds bounds, std::string caption)
    : Control(owner, std::move(name), ControlKind::Label, bounds), caption_(std::move(caption)) {}

void Label::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Changed(Aspect::Text);
}

Bevel::Bevel(Form& owner, std::string name, Bounds bounds)
    : Control(owner, std::move(name), ControlKind::Bevel, bounds) {}

Button::Button(Form& owner, std::string name, Bounds bounds, std::string caption)
    : Control(owner, std::move(name), ControlKind::Button, bounds), caption_(std::move(caption)) {}

// A button with no OnClick still takes the focus and is refreshed.
void Button::UserClick() {
  UserAction([this] {
    if (OnClick) {
      OnClick();
    }
  });
}

CheckBox::CheckBox(Form& owner, std::string name, Bounds bounds, std::string caption)
    : Control(owner, std::move(name), ControlKind::CheckBox, bounds),
      caption_(std::move(caption)) {}

void CheckBox::SetChecked(bool checked) {
  // A set to the current state runs no OnClick. UserClick always toggles, so each accepted user
  // click runs OnClick.
  if (checked == checked_) {
    return;
  }
  checked_ = checked;
  Changed(Aspect::Checked);
  if (OnClick) {
    OnClick();
  }
}

void CheckBox::UserClick() {
  UserAction([this] { SetChecked(!checked_); });
}

ComboBox::ComboBox(Form& owner, std::string name, Bounds bounds, std::vector<std::string> items,
                   std::string text)
    : Control(owner, std::move(name), ControlKind::ComboBox, bounds),
      items_(std::move(items)),
      text_(std::move(text)) {}

void ComboBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  Changed(Aspect::Items);
}

void ComboBox::SetText(std::string text) {
  text_ = std::move(text);
  Changed(Aspect::Text);
}

void ComboBox::UserType(std::string text) {
  UserAction([this, text = std::move(text)]() mutable {
    SetText(std::move(text));
    if (OnChange) {
      OnChange();
    }
  });
}

// Out-of-range indices, negatives included, are dropped before UserAction, so there is no focus
// move and no refresh. A valid choice runs exactly what typing that item would run.
void ComboBox::UserChoose(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) {
    return;
  }
  UserType(items_[static_cast<std::size_t>(index)]);
}

Edit::Edit(Form& owner, std::string name, Bounds bounds, std::string text)
    : Control(owner, std::move(name), ControlKind::Edit, bounds), text_(std::move(text)) {}

std::string Edit::Shown(std::string text) const {
  return upperCase_ ? text::UpperCase(text) : text;
}

void Edit::SetText(std::string text) {
  // The upper-casing comes before the comparison. With the field in upper case and holding "ABC",
  // SetText("abc") is no change and runs no OnChange.
  text = Shown(std::move(text));
  if (text == text_) {
    return;
  }
  text_ = std::move(text);
  Changed(Aspect::Text);
  if (OnChange) {
    OnChange();
  }
}

void Edit::SetMaxLength(int maxLength) {
  maxLength_ = maxLength;
  Changed(Aspect::Options);
}

// Turning upper case on leaves the current text as it is; only later sets are upper-cased.
void Edit::SetUpperCase(bool upperCase) {
  upperCase_ = upperCase;
  Changed(Aspect::Options);
}

void Edit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Changed(Aspect::Options);
}

void Edit::UserType(std::string text) {
  if (readOnly_) {
    Refuse();
    return;
  }
  // The cut happens before the action, so SetText and OnChange only ever see the shortened text.
  // With a limit of 3, typing "hello" leaves "hel".
  if (maxLength_ > 0) {
    // Characters, not bytes: a cut inside one would leave half a letter in the field and the file.
    text.resize(text::CharacterPrefix(text, static_cast<std::size_t>(maxLength_)).size());
  }
  UserAction([this, text = std::move(text)]() mutable { SetText(std::move(text)); });
}

Memo::Memo(Form& owner, std::string name, Bounds bounds)
    : Control(owner, std::move(name), ControlKind::Memo, bounds) {}

void Memo::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Changed(Aspect::Options);
}

void Memo::SetVerticalScrollBar(bool on) {
  verticalScrollBar_ = on;
  Changed(Aspect::Options);
}

void Memo::UserType(std::string_view text) {
  if (readOnly_) {
    Refuse();
    return;
  }
  // The whole text replaces every line of the list.
  UserAction([this, text = std::string(text)] { Lines().SetText(text); });
}

void Memo::UserEdit(LinesEdit edit, const std::function<std::string()>& wholeText,
                    const std::function<void()>& applied) {
  if (readOnly_) {
    Refuse();
    return;
  }
  UserAction([this, &edit, &wholeText, &applied] {
    // The version check catches changes made since the view read the list, such as one by a leave
    // handler during the focus move. `applied` runs inside the action, before Ended sends
    // Aspect::All.
    if (lines_.Version() == edit.basedOn) {
      Lines().Replace(edit.first, edit.count, std::move(edit.lines));
    } else {
      Lines().SetText(wholeText());
    }
    applied();
  });
}

SpinButton::SpinButton(Form& owner, std::string name, Bounds bounds, Edit& associate, int min,
                       int max)
    : Control(owner, std::move(name), ControlKind::SpinButton, bounds),
      associate_(associate),
      min_(min),
      max_(max),
      position_(min) {}

void SpinButton::UserStep(int delta) {
  UserAction(
      [this, delta] {
        // The edit's number is clamped first, then stepped, then clamped again. With min 0, max 10
        // and the edit at "15", a step of -1 gives 9, not 10. An edit with no number steps from
        // the last position, which starts at min. Writing the edit runs its OnChange inside this
        // action.
        const int from = text::TryStrToInt(associate_.Text()).value_or(position_);
        position_ = std::clamp(std::clamp(from, min_, max_) + delta, min_, max_);
        associate_.SetText(std::to_string(position_));
      },
      /*takesFocus=*/false);
}

Shape::Shape(Form& owner, std::string name, Bounds bounds, Color brush)
    : Control(owner, std::move(name), ControlKind::Shape, bounds), brush_(brush) {}

void Shape::SetBrushColor(Color color) {
  // A lamp is lit again with every frame: the same colour is no change to show.
  if (color == brush_) {
    return;
  }
  brush_ = color;
  Changed(Aspect::Brush);
}

RichEdit::RichEdit(Form& owner, std::string name, Bounds bounds, std::string text)
    : Control(owner, std::move(name), ControlKind::RichEdit, bounds), text_(std::move(text)) {}

void RichEdit::SetText(std::string text) {
  text_ = std::move(text);
  Changed(Aspect::Text);
}

Image::Image(Form& owner, std::string name, Bounds bounds)
    : Control(owner, std::move(name), ControlKind::Image, bounds) {}

// The view is told of a new picture on every call, even when the picture is the same.
void Image::SetPicture(int width, int height, std::vector<std::uint8_t> rgb) {
  pictureWidth_ = width;
  pictureHeight_ = height;
  pixels_ = std::move(rgb);
  Changed(Aspect::Picture);
}

}  // namespace ui
