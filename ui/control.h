// The base of every control: place, state, font style, and the form it belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ui {

class Form;

enum class ControlKind {
  Label,
  Bevel,
  Button,
  CheckBox,
  ComboBox,
  Edit,
  Memo,
  SpinButton,
  Shape,
  RichEdit,
  Image,
  Count,  // not a kind: how many there are (a new kind goes before it)
};

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Bounds&) const = default;
};

// What of a control changed, as a set of bits, so that a view writes only that.
using Aspects = std::uint32_t;
struct Aspect {
  static constexpr Aspects Enabled = 1u << 0;
  static constexpr Aspects Visible = 1u << 1;
  static constexpr Aspects TabStop = 1u << 2;
  static constexpr Aspects Bold = 1u << 3;
  static constexpr Aspects TextColor = 1u << 4;
  static constexpr Aspects Text = 1u << 5;  // a caption, an edit's or a drop-down's text
  static constexpr Aspects Checked = 1u << 6;
  static constexpr Aspects Items = 1u << 7;
  // How a field takes typing and shows itself: length limit, upper case, read only, scroll bar.
  static constexpr Aspects Options = 1u << 8;
  static constexpr Aspects Brush = 1u << 9;
  static constexpr Aspects Picture = 1u << 10;
  // A memo's lines. The list itself tells its view which lines (text::LineListObserver).
  static constexpr Aspects Lines = 1u << 11;
  static constexpr Aspects All = ~Aspects{0};
};

// Colours are 0x00BBGGRR, the window system's form.
using Color = std::uint32_t;
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kNavy = 0x800000;

class Control {
 public:
  // Registers the control with its form, which keeps it in creation (and default tab) order.
  Control(Form& owner, std::string name, ControlKind kind, Bounds bounds);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Form& Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  ControlKind Kind() const { return kind_; }
  const Bounds& GetBounds() const { return bounds_; }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop);
  bool Bold() const { return bold_; }
  void SetBold(bool bold);
  Color TextColor() const { return textColor_; }
  void SetTextColor(Color color);

  // Whether the control is of a kind that takes input (and so can ever hold the focus).
  bool TakesInput() const;
  // Whether the control can hold the input focus: an enabled, visible control of a kind that
  // takes input. Tab stops only decide what Tab visits.
  bool CanFocus() const;
  bool Focused() const;

  // True while an action of the user's on this control runs. Its widget is ahead of the model
  // then (it shows what the user typed before the model took it, and the focus move that comes
  // first may run handlers that refresh the window): a view must not write it back meanwhile.
  // When the action ends, the view is told to show the whole control, since the model may have
  // refused or changed what the widget shows.
  bool InUserAction() const { return userActions_ > 0; }

  // Runs when the focus leaves this control for another one of its form.
  std::function<void()> OnExit;

 protected:
  // Tells the form's view what changed.
  void Changed(Aspects what);
  // Runs a user action through the application's dispatcher, after moving the focus here when
  // the control can take it. A control that is disabled or hidden takes no action; its view is
  // told to show it as it is.
  void UserAction(const std::function<void()>& action, bool takesFocus = true);
  // A user action the control's rules refuse: its view shows it as it is.
  void Refuse();

 private:
  Form& owner_;
  std::string name_;
  ControlKind kind_;
  Bounds bounds_;
  bool enabled_ = true;
  bool visible_ = true;
  bool tabStop_ = true;
  bool bold_ = false;
  Color textColor_ = kBlack;
  int userActions_ = 0;
};

}  // namespace ui
