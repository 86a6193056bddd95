// The part every memo's adapter shares: the memo's lines tell it of their changes, for as long
// as both the list and the adapter live.
#pragma once

#include <QPalette>
#include <optional>

#include "text/line_list.h"
#include "ui/controls.h"
#include "ui/qt/adapters/adapter.h"

namespace ui::qt {

class LinesAdapter : public Adapter, protected text::LineListObserver {
 public:
  LinesAdapter(FormView& view, ui::Control& control) : Adapter(view, control) {
    Model().Lines().SetObserver(this);
  }

  ~LinesAdapter() override {
    if (!modelGone_) {
      Model().Lines().SetObserver(nullptr);
    }
  }

  void ModelGone() override { modelGone_ = true; }

 protected:
  ui::Memo& Model() const { return static_cast<ui::Memo&>(control_); }
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::Text; }

 private:
  bool modelGone_ = false;
};

}  // namespace ui::qt
