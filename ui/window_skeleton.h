// The frame of a form's window that both backends build on: one adapter a control, what the
// model says changed, the refresh that shows it, and the flags the adapters ask about. A backend
// adds only its own window, its fonts, its focus and its events.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/control.h"
#include "ui/form.h"
#include "ui/view.h"

namespace ui {

// `Adapter` is the backend's adapter class: it has Model(), Show(Aspects) and ModelGone().
template <typename Adapter>
class WindowSkeleton {
 public:
  WindowSkeleton(const WindowSkeleton&) = delete;
  WindowSkeleton& operator=(const WindowSkeleton&) = delete;

  // The form, or null once it has gone.
  Form* Model() const { return changes_.Model(); }

  // Writes into the controls what changed in the model since the last time, then puts the focus
  // where the model has it.
  void Refresh() {
    if (dead_ || Model() == nullptr) {
      return;
    }
    ScopedFlag writing(writing_);
    changes_.TakeSettled([this] { ShowForm(); },
                         [this](Control& control, Aspects what) {
                           if (Adapter* adapter = AdapterFor(control)) {
                             adapter->Show(what);
                           }
                         });
    ReflectFocus();
  }

  // For the adapters: whether the window is writing controls (their notifications are then its
  // own writes, not the user's), whether the window is going, and a change to show.
  bool Writing() const { return writing_; }
  bool Gone() const { return dead_; }
  void Mark(Control& control, Aspects what) { changes_.Mark(control, what); }

 protected:
  explicit WindowSkeleton(Form& form) : changes_(form) {
    changes_.onControlGone = [this](Control& control) {
      const auto at = byControl_.find(&control);
      if (at == byControl_.end()) {
        return;
      }
      Adapter* adapter = at->second;
      adapter->ModelGone();
      Forget(*adapter);
      byControl_.erase(at);
    };
  }
  // The backend's destructor calls Dismantle first: its adapters go while it is still whole.
  ~WindowSkeleton() = default;

  // Makes an adapter for every control `make` has one for (it returns null for any other), then
  // puts the bevels beneath the controls they frame. Called once the backend's window exists.
  template <typename Make>
  void MakeAdapters(Make make) {
    for (Control* control : Model()->Controls()) {
      std::unique_ptr<Adapter> adapter = make(*control);
      if (!adapter) {
        continue;
      }
      byControl_[control] = adapter.get();
      adapters_.push_back(std::move(adapter));
    }
    for (auto& adapter : adapters_) {
      if (adapter->Model().Kind() == ControlKind::Bevel) {
        PutBeneath(*adapter);
      }
    }
  }

  Adapter* AdapterFor(const Control& control) const {
    const auto at = byControl_.find(&control);
    return at == byControl_.end() ? nullptr : at->second;
  }

  // Marks the window as going and destroys the adapters, whose controls' destruction moves the
  // focus and notifies: none of it may reach the model, which may be gone already.
  void Dismantle() {
    dead_ = true;
    changes_.onControlGone = nullptr;
    adapters_.clear();
  }

  // The form's own caption, size and font, when they changed.
  virtual void ShowForm() = 0;
  // Gives the model's focused control the focus when the window is shown and it lacks it.
  virtual void ReflectFocus() = 0;
  // Puts the adapter's control beneath every other.
  virtual void PutBeneath(Adapter& adapter) = 0;
  // A control has gone: the backend drops what it holds of its adapter.
  virtual void Forget(Adapter& adapter) = 0;

  FormChanges changes_;
  bool writing_ = false;

 private:
  std::vector<std::unique_ptr<Adapter>> adapters_;
  std::unordered_map<const Control*, Adapter*> byControl_;
  bool dead_ = false;
};

}  // namespace ui
