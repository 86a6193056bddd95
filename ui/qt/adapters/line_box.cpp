// The receive buffer's box: a read-only memo with a scroll bar, which the program fills with a
// line a byte and clears every few thousand lines. A text document would pay for every line it
// takes; this box draws only the lines in sight, so a fast line costs the window almost nothing.
#include "text/line_list.h"
#include "ui/controls.h"
#include "ui/qt/adapters/adapter.h"
#include "ui/qt/adapters/lines_adapter.h"
#include "ui/qt/form_view.h"
#include "ui/qt/line_view.h"
#include "ui/view.h"

namespace ui::qt {

namespace {

class LineBoxAdapter final : public LinesAdapter {
 public:
  LineBoxAdapter(FormView& view, ui::Control& control)
      : LinesAdapter(view, control), box_(new LineView(Model().Lines(), &view)) {
    SetWidget(box_);
  }

 private:
  void LinesAdded(int /*first*/) override { LinesChanged(); }
  void LinesRewritten() override { LinesChanged(); }

  // Told once until the box has looked: a poll adds thousands of lines, and the box needs only
  // to know that it should look.
  void LinesChanged() {
    if (!told_) {
      told_ = true;
      view_.Mark(control_, ui::Aspect::Lines);
    }
  }

  void ShowOwn(ui::Aspects /*what*/) override {
    told_ = false;
    // The box reads the list itself and knows whether it changed; a hidden box need not look.
    if (Model().Visible()) {
      box_->Sync();
    }
  }

  LineView* box_;
  bool told_ = false;
};

}  // namespace

std::unique_ptr<Adapter> MakeLineBox(FormView& view, ui::Control& control) {
  return std::make_unique<LineBoxAdapter>(view, control);
}

}  // namespace ui::qt
