// Forms: ownership of controls, focus and the keys a form answers itself.
#include "ui/form.h"

#include <algorithm>

#include "ui/application.h"
#include "ui/control.h"
#include "ui/controls.h"

namespace ui {

Form::Form(Application& app) : app_(app) {}

// The observer hears FormGone from the base destructor, so it should not reach into derived parts
// of the form from there.
Form::~Form() {
  if (observer_ != nullptr) {
    observer_->FormGone();
  }
}

void Form::Changed() {
  if (observer_ != nullptr) {
    observer_->FormChanged();
  }
}

void Form::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Changed();
}

void Form::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  Changed();
}

void Form::SetFont(std::string name, int pointSize) {
  fontName_ = std::move(name);
  fontPointSize_ = pointSize;
  Changed();
}

Control* Form::Find(std::string_view name) const {
  for (Control* c : controls_) {
    if (c->Name() == name) {
      return c;
    }
  }
  return nullptr;
}

// A new control goes to the end of both lists, so until SetTabOrder is called the tab order is the
// creation order.
void Form::Register(Control* control) {
  controls_.push_back(control);
  tabOrder_.push_back(control);
}

// The observer is told before the control leaves the lists, while Find and Controls still include
// it. A focused control loses the focus without its OnExit running.
void Form::Unregister(Control* control) {
  if (observer_ != nullptr) {
    observer_->ControlGone(*control);
  }
  std::erase(controls_, control);
  std::erase(tabOrder_, control);
  if (focused_ == control) {
    focused_ = nullptr;
  }
}

// Listed controls come first in the given order, and the rest keep creation order. For example,
// with A, B, C created and {C, A} given, the order is C, A, B.
void Form::SetTabOrder(std::initializer_list<Control*> order) {
  std::vector<Control*> rest;
  for (Control* c : controls_) {
    if (std::find(order.begin(), order.end(), c) == order.end()) {
      rest.push_back(c);
    }
  }
  tabOrder_.assign(order.begin(), order.end());
  tabOrder_.insert(tabOrder_.end(), rest.begin(), rest.end());
}

void Form::FocusFirst() {
  for (Control* c : tabOrder_) {
    if (c->CanFocus() && c->TabStop()) {
      MoveFocus(c);
      return;
    }
  }
}

// focused_ already names the new target when the old control's OnExit runs, so that handler sees
// where the focus went. Null, already focused or unfocusable targets change nothing.
void Form::MoveFocus(Control* target) {
  if (target == focused_ || target == nullptr || !target->CanFocus()) {
    return;
  }
  Control* previous = focused_;
  focused_ = target;
  if (previous != nullptr && previous->OnExit) {
    previous->OnExit();
  }
}

void Form::UserFocus(Control* target) {
  // The move goes through app_.Dispatch rather than calling MoveFocus directly.
  app_.Dispatch([this, target] { MoveFocus(target); });
}

// A focus move that started a new loop, such as an OnExit that opened a modal window, changes the
// loop count and makes this false. A quit request made meanwhile does the same.
bool Form::UserPress(Control* target) {
  const int loops = app_.LoopsStarted();
  UserFocus(target);
  return app_.LoopsStarted() == loops && !app_.QuitRequested();
}

void Form::UserKey(Key key) {
  switch (key) {
    case Key::Enter:
    case Key::Space:
      // Only a focused Button answers; for any other control, or none, dynamic_cast yields null
      // and the key does nothing.
      if (auto* button = dynamic_cast<Button*>(focused_)) {
        button->UserClick();
      }
      break;
    case Key::Tab:
    case Key::BackTab: {
      const auto n = tabOrder_.size();
      if (n == 0) {
        break;
      }
      auto at = std::find(tabOrder_.begin(), tabOrder_.end(), focused_);
      // From nowhere, forward starts at the first control and back at the last.
      const bool back = key == Key::BackTab;
      std::size_t start = at != tabOrder_.end() ? static_cast<std::size_t>(at - tabOrder_.begin())
                          : back                ? 0
                                                : n - 1;
      for (std::size_t step = 1; step <= n; ++step) {
        // With n = 4 and start = 1, forward visits 2, 3, 0, 1 and back visits 0, 3, 2, 1. The last
        // step lands on the focused control itself, which MoveFocus ignores.
        Control* c = tabOrder_[(back ? start + n - step : start + step) % n];
        if (c->CanFocus() && c->TabStop()) {
          UserFocus(c);
          break;
        }
      }
      break;
    }
    case Key::Escape:
      break;
  }
}

// OnClose is handed to Dispatch before the main window asks to quit or another form closes.
void Form::UserClose() {
  app_.Dispatch([this] {
    if (OnClose) {
      OnClose();
    }
  });
  if (mainForm_) {
    app_.Quit();
  } else {
    Close();
  }
}

void Form::Close() {
  // A form that is not modal has no loop to end, so Close then does nothing.
  if (modal_) {
    app_.GetBackend().EndModalLoop(*this);
  }
}

}  // namespace ui
