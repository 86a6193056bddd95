// Collecting what a form's window has yet to show.
#include "ui/view.h"

#include <utility>

namespace ui {

// FormChanges registers itself as the form's observer and queues each changed control once, in
// first-change order, with index_ giving each control's slot in pending_. Take empties that queue
// into the backend's callbacks. Controls under a user action go back into it. ControlGone blanks a
// control's slot and FormGone drops everything. RefreshPasses turns nested refresh requests into
// extra passes of the running one.
FormChanges::FormChanges(Form& form) : form_(&form) {
  form_->SetObserver(this);
  MarkAll();
}

FormChanges::~FormChanges() {
  // Detach only while still the form's observer, so an observer set later is not unhooked.
  if (form_ != nullptr && form_->Observer() == this) {
    form_->SetObserver(nullptr);
  }
}

void FormChanges::Mark(Control& control, Aspects what) {
  if (const auto at = index_.find(&control); at != index_.end()) {
    // Aspects merge and the control keeps its first position.
    pending_[at->second].second |= what;
    return;
  }
  index_.emplace(&control, pending_.size());
  pending_.emplace_back(&control, what);
}

void FormChanges::MarkAll() {
  formChanged_ = true;
  if (form_ == nullptr) {
    return;
  }
  for (Control* control : form_->Controls()) {
    Mark(*control, Aspect::All);
  }
}

void FormChanges::Take(const std::function<void()>& showForm,
                       const std::function<void(Control&, Aspects)>& showControl) {
  if (form_ == nullptr) {
    return;
  }
  if (std::exchange(formChanged_, false)) {
    showForm();
  }
  // What showing changes again (a widget's signal reaching the model) waits for the next pass.
  auto taken = std::exchange(pending_, {});
  // The indices pointed into the swapped-out vector; marks made while showing now fill the fresh
  // one.
  index_.clear();
  for (auto& [control, what] : taken) {
    if (control == nullptr) {
      continue;  // gone since it changed
    }
    if (control->InUserAction()) {
      Mark(*control, what);
      continue;
    }
    showControl(*control, what);
  }
}

void FormChanges::TakeSettled(const std::function<void()>& showForm,
                              const std::function<void(Control&, Aspects)>& showControl) {
  for (int pass = 0; pass < 2 && Pending(); ++pass) {
    Take(showForm, showControl);
  }
}

void FormChanges::FormChanged() {
  formChanged_ = true;
}

void FormChanges::ControlChanged(Control& control, Aspects what) {
  Mark(control, what);
}

void FormChanges::ControlGone(Control& control) {
  if (const auto at = index_.find(&control); at != index_.end()) {
    // Nulled, not erased, so the other controls' indices stay valid.
    pending_[at->second].first = nullptr;
    index_.erase(at);
  }
  if (onControlGone) {
    onControlGone(control);
  }
}

void FormChanges::FormGone() {
  form_ = nullptr;
  formChanged_ = false;
  pending_.clear();
  index_.clear();
  if (onFormGone) {
    onFormGone();
  }
}

void RefreshPasses::Run(const std::function<void()>& refreshEveryWindow) {
  // A nested request only asks the running loop for another pass.
  if (running_) {
    again_ = true;
    return;
  }
  ScopedFlag running(running_);
  // With a handler that changes the model at every write, the loop still stops after the third
  // pass.
  for (int pass = 0; pass < 3; ++pass) {
    again_ = false;
    refreshEveryWindow();
    if (!again_) {
      break;
    }
  }
}

}  // namespace ui
