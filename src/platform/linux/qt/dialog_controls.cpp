// The dialog side of the Linux backend: child controls as Qt widgets, the keyboard focus,
// a form's own scroll bars and its stay-on-top state.
#include <QApplication>
#include <QStyle>

#include "platform/linux/linux_platform.h"

namespace halvo::platform::x11 {
namespace {

QWidget* MakeControl(QWidget& parent, const ControlParams& params, WindowListener* listener) {
  switch (params.kind) {
    case ControlKind::kScrollBar:
      return new RequestScrollBar(Qt::Horizontal, &parent,
                                  [listener](int code, int at) { listener->OnScroll(code, at); });
    case ControlKind::kRadioButton: {
      auto* option = new OptionButton(QString::fromStdString(params.text), &parent);
      option->setAutoExclusive(false);
      QObject::connect(option, &QAbstractButton::clicked, [listener] { listener->OnClicked(); });
      return option;
    }
    case ControlKind::kPushButton: {
      // NOTE: no text for Qt: it would make its own shortcut of the access key.
      auto* button = new OwnerDrawnButton(&parent, listener);
      QObject::connect(button, &QAbstractButton::clicked, [listener] { listener->OnClicked(); });
      return button;
    }
  }
  return nullptr;
}

}  // namespace

WindowId LinuxPlatform::CreateControl(WindowId parent, const ControlParams& params,
                                      WindowListener* listener) {
  NativeWindow* form = Dialog(parent);
  if (form == nullptr) return kNoWindow;
  QWidget* control = MakeControl(*form, params, listener);
  if (control == nullptr) return kNoWindow;
  control->setFont(ToQFont(params.font));
  control->setGeometry(params.bounds.left, params.bounds.top, params.bounds.Width(),
                       params.bounds.Height());
  // Clicks focus every control; Tab is the dialog keyboard's.
  control->setFocusPolicy(Qt::ClickFocus);
  control->show();
  form->Keyboard().Add({.widget = control,
                        .listener = listener,
                        .kind = params.kind,
                        .id = params.id,
                        .tabStop = params.tabStop,
                        .groupStart = params.groupStart,
                        .accessKey = AccessKey(params.text)});
  const WindowId id = ++lastWindow_;
  Window window{WindowKind::kHidden, listener, nullptr, 0};
  window.control = control;
  window.parent = parent;
  windows_.emplace(id, std::move(window));
  return id;
}

void LinuxPlatform::SetScrollBar(WindowId control, int min, int max, int position) {
  if (auto* bar = dynamic_cast<RequestScrollBar*>(Control(control))) {
    bar->SetState(min, max, position);
  }
}

void LinuxPlatform::SetChecked(WindowId control, bool checked) {
  if (auto* option = dynamic_cast<QAbstractButton*>(Control(control))) {
    option->setChecked(checked);
  }
}

void LinuxPlatform::SetTabStop(WindowId control, bool tabStop) {
  Window* w = Find(control);
  if (w == nullptr || w->control == nullptr) return;
  if (NativeWindow* form = Dialog(w->parent)) form->Keyboard().SetTabStop(w->control, tabStop);
}

WindowId LinuxPlatform::GetFocus() {
  const QWidget* active = QApplication::focusWidget();
  for (const auto& [id, window] : windows_) {
    const QWidget* control = window.control;
    if (control == nullptr) continue;
    // A window that has just been deactivated still names the control that had the focus.
    if (control == (active != nullptr ? active : control->window()->focusWidget())) return id;
  }
  return kNoWindow;
}

void LinuxPlatform::SetFocus(WindowId window) {
  if (QWidget* control = Control(window)) control->setFocus(Qt::OtherFocusReason);
}

void LinuxPlatform::SetWindowIcon(WindowId window, IconId icon) {
  if (NativeWindow* form = Dialog(window); form != nullptr && icon != 0) {
    form->setWindowIcon(programIcon_);
  }
}

void LinuxPlatform::SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                                        const ScrollState& vertical) {
  if (NativeWindow* form = Dialog(window)) form->SetScrollBars(horizontal, vertical);
}

int LinuxPlatform::ScrollBarSize() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// NOTE: a new Qt window flag would make Qt create a new X window: the state is asked for.
void LinuxPlatform::SetStayOnTop(Window& dialog, bool onTop) {
  if (((dialog.exStyle & kExTopMost) != 0) == onTop) return;
  dialog.exStyle = onTop ? dialog.exStyle | kExTopMost : dialog.exStyle & ~kExTopMost;
  if (dialog.form->Visible()) x11_->ChangeWmState(dialog.form->XId(), onTop, "ABOVE");
}

}  // namespace halvo::platform::x11
