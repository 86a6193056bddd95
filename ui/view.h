// The part of a window that every backend shares: what of a form's model its window has yet to
// show, collected as the model notifies it, and which lines of a memo; the passes of a refresh;
// and the table a backend chooses its adapters from.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

#include "ui/control.h"
#include "ui/form.h"

namespace ui {

// Watches one form for its window. A backend writes only what this hands it at a refresh, so a
// refresh with nothing new costs nothing and a lamp turning green redraws only the lamp.
class FormChanges final : public FormObserver {
 public:
  explicit FormChanges(Form& form);
  ~FormChanges();
  FormChanges(const FormChanges&) = delete;
  FormChanges& operator=(const FormChanges&) = delete;

  // The form, or null once it has gone.
  Form* Model() const { return form_; }

  // Runs when a control or the form is being destroyed, so the backend drops what it holds of it.
  std::function<void(Control&)> onControlGone;
  std::function<void()> onFormGone;

  // Asks for `what` of `control` to be shown at the next refresh, as if the control had said so.
  void Mark(Control& control, Aspects what);
  // Asks for the whole form and every control to be shown at the next refresh.
  void MarkAll();

  // Hands over what changed since the last time: `showForm` first when the caption, size or
  // font changed, then `showControl` for each changed control, in the order they first changed.
  // A control the user is acting on stays pending, since its widget is ahead of the model; it is
  // handed over whole once the action has ended.
  void Take(const std::function<void()>& showForm,
            const std::function<void(Control&, Aspects)>& showControl);
  // Takes what changed and what showing it changed again: a new window font marks every
  // control again, so one more pass, and no more, since a control under the user's hands stays
  // pending until a later refresh.
  void TakeSettled(const std::function<void()>& showForm,
                   const std::function<void(Control&, Aspects)>& showControl);
  bool Pending() const { return formChanged_ || !pending_.empty(); }

  void FormChanged() override;
  void ControlChanged(Control& control, Aspects what) override;
  void ControlGone(Control& control) override;
  void FormGone() override;

 private:
  Form* form_;
  bool formChanged_ = true;
  std::vector<std::pair<Control*, Aspects>> pending_;
  std::unordered_map<const Control*, std::size_t> index_;
};

// Sets a flag for its own life and then puts back what the flag held: a window marks its own
// writes this way, so that what the controls notify meanwhile is not taken for the user's doing.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = old_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// A backend's refresh of all its windows. Writing a control can run a handler that changes the
// model again; the refresh asked for then is not run inside the running one but becomes one more
// pass of it, up to a bound that keeps a handler changing the model at every write from holding
// the loop.
class RefreshPasses {
 public:
  void Run(const std::function<void()>& refreshEveryWindow);

 private:
  bool running_ = false;
  bool again_ = false;
};

// One row of a backend's table of adapters: the maker of one control kind's adapter.
template <typename Maker>
struct AdapterRow {
  ControlKind kind;
  Maker make;
};

// Whether `table` has a row for every control kind, in the order of ControlKind. Each backend
// asserts it of its table, so a kind one backend forgot fails its build instead of going undrawn.
// (A maker's address is no constant under every build, so the makers themselves go unchecked.)
template <typename Maker, std::size_t N>
constexpr bool CoversEveryKind(const std::array<AdapterRow<Maker>, N>& table) {
  if (N != static_cast<std::size_t>(ControlKind::Count)) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].kind != static_cast<ControlKind>(i)) {
      return false;
    }
  }
  return true;
}

// The maker for `kind` from a table that lists the kinds in the order of ControlKind; null for a
// kind the table lacks or a row out of place.
template <typename Maker, std::size_t N>
Maker AdapterMakerOf(const std::array<AdapterRow<Maker>, N>& table, ControlKind kind) {
  const auto at = static_cast<std::size_t>(kind);
  return at < N && table[at].kind == kind ? table[at].make : nullptr;
}

// Which lines of a list a view has yet to show, from what the list told it: none, the lines from
// one on (when lines were only added at the end since it last showed them), or all of them. The
// receive buffer grows by thousands of lines a second, a few at a time: a view that writes only
// the added ones costs only the append.
class PendingLines {
 public:
  void Added(int first) {
    if (!pending_) {
      pending_ = true;
      from_ = first;
    }
  }
  void Rewritten() {
    pending_ = true;
    whole_ = true;
    from_ = 0;
  }
  // Nothing pending: the view shows the list as it stands.
  void Shown() {
    pending_ = false;
    whole_ = false;
    from_ = 0;
  }

  bool Pending() const { return pending_; }
  // Whether the view has to write the whole list, or only the lines from From() on.
  bool Whole() const { return whole_; }
  int From() const { return from_; }

 private:
  bool pending_ = true;
  bool whole_ = true;
  int from_ = 0;
};

}  // namespace ui
