// The controls that only show: bevel, lamp, picture, and the read-only text viewer.
#include <QFrame>
#include <QPlainTextEdit>

#include "ui/controls.h"
#include "ui/qt/adapters/adapter.h"
#include "ui/qt/form_view.h"
#include "ui/qt/widgets.h"

namespace ui::qt {

namespace {

class BevelAdapter final : public Adapter {
 public:
  BevelAdapter(FormView& view, ui::Control& control) : Adapter(view, control) {
    auto* frame = new QFrame(&view);
    // The frame is a sunken box.
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Bevels frame other controls: clicks go through to what they frame, and the view keeps
    // them beneath.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidget(frame);
  }

 private:
  // A bevel has nothing of its own to show beyond what Show writes for every kind.
  void ShowOwn(ui::Aspects /*what*/) override {}
};

class ShapeAdapter final : public Adapter {
 public:
  ShapeAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), shape_(new ShapeWidget(&view)) {
    SetWidget(shape_);
  }

 private:
  void ShowOwn(ui::Aspects what) override {
    // Only the brush colour is written; the shape widget draws with it.
    if ((what & ui::Aspect::Brush) != 0) {
      shape_->SetBrush(ToQColor(static_cast<ui::Shape&>(control_).BrushColor()));
    }
  }

  ShapeWidget* shape_;
};

class ImageAdapter final : public Adapter {
 public:
  ImageAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), image_(new ImageWidget(&view)) {
    SetWidget(image_);
  }

 private:
  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Picture) != 0) {
      const auto& model = static_cast<ui::Image&>(control_);
      // The model's width, height and pixels go to the widget together whenever the picture
      // changes.
      image_->SetPicture(model.PictureWidth(), model.PictureHeight(), model.Pixels());
    }
  }

  ImageWidget* image_;
};

class RichEditAdapter final : public Adapter {
 public:
  RichEditAdapter(FormView& view, ui::Control& control)
      : Adapter(view, control), rich_(new QPlainTextEdit(&view)) {
    rich_->setReadOnly(true);
    // Tab moves the focus on instead of being typed into the read-only text.
    rich_->setTabChangesFocus(true);
    // The vertical bar is always shown, while wrapping at the widget's width leaves nothing to
    // scroll sideways.
    rich_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rich_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rich_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SetWidget(rich_);
  }

 private:
  std::optional<QPalette::ColorRole> TextRole() const override { return QPalette::Text; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) == 0) {
      return;
    }
    const QString text = FromUtf8(static_cast<ui::RichEdit&>(control_).Text());
    // Comparing first skips a setPlainText that Qt does not need, which would move the cursor.
    if (rich_->toPlainText() != text) {
      rich_->setPlainText(text);
    }
  }

  QPlainTextEdit* rich_;
};

}  // namespace

std::unique_ptr<Adapter> MakeBevel(FormView& view, ui::Control& control) {
  return std::make_unique<BevelAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeShape(FormView& view, ui::Control& control) {
  return std::make_unique<ShapeAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeImage(FormView& view, ui::Control& control) {
  return std::make_unique<ImageAdapter>(view, control);
}

std::unique_ptr<Adapter> MakeRichEdit(FormView& view, ui::Control& control) {
  return std::make_unique<RichEditAdapter>(view, control);
}

}  // namespace ui::qt
