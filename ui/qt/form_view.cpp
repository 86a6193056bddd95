// A form's window on Qt: its adapters, the focus, the keys and the closing the form handles.
#include "ui/qt/form_view.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include "ui/control.h"
#include "ui/form.h"
#include "ui/qt/widgets.h"

namespace ui::qt {

namespace {

bool UserFocusReason(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      return true;
    default:
      // The window coming back to the front, or a popup closing, is not a move of the user's.
      return false;
  }
}

}  // namespace

FormView::FormView(ui::Form& form, ViewHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      WindowSkeleton(form),
      host_(host) {
  MakeAdapters([this](ui::Control& control) {
    std::unique_ptr<Adapter> adapter = MakeAdapter(*this, control);
    if (adapter) {
      Watch(*adapter);
    }
    return adapter;
  });
  ApplyTabOrder();
  Refresh();
}

FormView::~FormView() {
  Dismantle();
}

void FormView::PutBeneath(Adapter& adapter) {
  adapter.Widget()->lower();
}

void FormView::Forget(Adapter& adapter) {
  std::erase_if(byObject_, [&adapter](const auto& entry) { return entry.second == &adapter; });
  if (stalePress_ == &adapter) {
    stalePress_ = nullptr;
  }
}

QWidget* FormView::WidgetOf(const ui::Control& control) const {
  const Adapter* adapter = AdapterFor(control);
  return adapter == nullptr ? nullptr : adapter->Widget();
}

Adapter* FormView::AdapterOf(const QObject* object) const {
  const auto at = byObject_.find(object);
  return at == byObject_.end() ? nullptr : at->second;
}

void FormView::Watch(Adapter& adapter) {
  // The inner widgets too (a drop-down's edit, a memo's viewport and scroll bars): they get the
  // mouse presses that must be dropped when stale.
  QWidget* widget = adapter.Widget();
  widget->installEventFilter(this);
  byObject_[widget] = &adapter;
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    if (!child->isWindow()) {
      child->installEventFilter(this);
      byObject_[child] = &adapter;
    }
  }
}

void FormView::ApplyTabOrder() {
  const ui::Form* form = Model();
  if (form == nullptr) {
    return;
  }
  QWidget* previous = nullptr;
  for (ui::Control* control : form->TabOrder()) {
    if (!control->TakesInput()) {
      continue;
    }
    QWidget* widget = WidgetOf(*control);
    if (previous != nullptr && widget != nullptr) {
      QWidget::setTabOrder(previous, widget);
    }
    previous = widget;
  }
}

void FormView::ShowForm() {
  const ui::Form& form = *Model();
  const QString title = FromUtf8(form.Caption());
  if (windowTitle() != title) {
    setWindowTitle(title);
  }
  const QSize size(form.ClientWidth(), form.ClientHeight());
  if (minimumSize() != size || maximumSize() != size) {
    setFixedSize(size);
  }
  const QFont windowFont = WindowFont(form.FontName(), form.FontPointSize());
  if (font() != windowFont) {
    setFont(windowFont);
    // Every control's font derives from the window's.
    changes_.MarkAll();
  }
}

void FormView::ReflectFocus() {
  ui::Control* focused = Model() == nullptr ? nullptr : Model()->FocusedControl();
  if (focused == nullptr || !isVisible()) {
    return;
  }
  QWidget* want = WidgetOf(*focused);
  if (want == nullptr || !want->isEnabled() || !want->isVisibleTo(this) ||
      want->focusPolicy() == Qt::NoFocus) {
    return;
  }
  const Adapter* has = AdapterOf(focusWidget());
  if (has == nullptr || &has->Model() != focused) {
    ui::ScopedFlag writing(writing_);
    want->setFocus(Qt::OtherFocusReason);
  }
}

void FormView::Open(bool modal) {
  if (!isVisible()) {
    // Modality can only change while the window is hidden.
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    ApplyTabOrder();
    Refresh();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
    show();
  }
  raise();
  activateWindow();
  ReflectFocus();
}

bool FormView::FocusIn(Adapter& adapter, QFocusEvent* event) {
  ui::Form* form = Model();
  if (writing_ || form == nullptr || !UserFocusReason(event->reason())) {
    return false;
  }
  ui::Control* control = &adapter.Model();
  if (form->FocusedControl() == control || !control->CanFocus()) {
    return false;
  }
  if (event->reason() != Qt::MouseFocusReason) {
    form->UserFocus(control);
  } else if (!form->UserPress(control)) {
    stalePress_ = &adapter;
    QTimer::singleShot(0, this, [this] { stalePress_ = nullptr; });
  }
  return false;
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
  Adapter* adapter = Gone() ? nullptr : AdapterOf(watched);
  if (adapter == nullptr) {
    return false;
  }
  switch (event->type()) {
    case QEvent::FocusIn:
      return FocusIn(*adapter, static_cast<QFocusEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const bool stale = stalePress_ == adapter;
      stalePress_ = nullptr;
      return stale;
    }
    default:
      return !writing_ && adapter->Filter(event);
  }
}

void FormView::closeEvent(QCloseEvent* event) {
  ui::Form* form = Model();
  if (Gone() || form == nullptr) {
    event->accept();
    return;
  }
  // The model decides what closing means: a main window ends the program and goes, any other
  // window ends its modal showing, after which the backend hides it.
  event->setAccepted(form->IsMainForm());
  form->UserClose();
  host_.RefreshAll();
}

void FormView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // A plain window, not a dialog: Escape closes nothing.
    if (ui::Form* form = Model()) {
      form->UserKey(ui::Key::Escape);
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui::qt
