#include "platform/linux/qt/controls.h"

#include <QKeyEvent>
#include <QPainter>

#include "platform/access_key.h"
#include "platform/linux/qt/native_window.h"

namespace halvo::platform::qt {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The Windows request code of a slider action (Qt has already moved its own position).
std::optional<int> RequestCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kSbLineLeft;
    case QAbstractSlider::SliderSingleStepAdd:
      return kSbLineRight;
    case QAbstractSlider::SliderPageStepSub:
      return kSbPageLeft;
    case QAbstractSlider::SliderPageStepAdd:
      return kSbPageRight;
    case QAbstractSlider::SliderToMinimum:
      return kSbLeft;
    case QAbstractSlider::SliderToMaximum:
      return kSbRight;
    case QAbstractSlider::SliderMove:
      return kSbThumbTrack;
    default:
      return std::nullopt;
  }
}

// The request a key makes of a Windows scroll bar with the focus.
std::optional<int> KeyRequest(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      return kSbLineLeft;
    case Qt::Key_Right:
    case Qt::Key_Down:
      return kSbLineRight;
    case Qt::Key_PageUp:
      return kSbPageLeft;
    case Qt::Key_PageDown:
      return kSbPageRight;
    case Qt::Key_Home:
      return kSbLeft;
    case Qt::Key_End:
      return kSbRight;
    default:
      return std::nullopt;
  }
}

}  // namespace

RequestScrollBar::RequestScrollBar(Qt::Orientation orientation, QWidget* parent, Report report)
    : QScrollBar(orientation, parent), report_(std::move(report)) {
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { OnAction(action); });
  // The end of a drag gives the final position once more, as Windows does.
  connect(this, &QAbstractSlider::sliderReleased, this,
          [this] { report_(kSbThumbPosition, sliderPosition()); });
}

void RequestScrollBar::SetState(int min, int max, int position, int page) {
  position_ = position;
  setRange(min, max);
  setPageStep(page);   // 0: a thumb of the style's own size
  setValue(position);  // the thumb too
}

// NOTE: not Qt's keys: its scroll bars step the other way, and slider keys differ again.
void RequestScrollBar::keyPressEvent(QKeyEvent* event) {
  const std::optional<int> code = KeyRequest(event->key());
  if (!code) {
    event->ignore();
    return;
  }
  report_(*code, position_);
}

void RequestScrollBar::OnAction(int action) {
  if (const auto code = RequestCode(action)) report_(*code, sliderPosition());
  // NOTE: Qt applies the slider position after this signal: the program's position wins.
  setSliderPosition(position_);
}

OwnerDrawnButton::OwnerDrawnButton(QWidget* parent, WindowListener* listener)
    : QAbstractButton(parent), listener_(listener) {}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtCanvas canvas(painter);
  listener_->OnDrawItem(canvas, {0, 0, width(), height()}, isDown(), hasFocus());
}

QChar AccessKey(std::string_view text) {
  const std::size_t at = AccessKeyPosition(text);
  return at == std::string_view::npos ? QChar() : QChar(text[at]).toUpper();
}

DialogKeyboard::DialogKeyboard(QWidget& form) : QObject(&form), form_(form) {
  form_.installEventFilter(this);
}

void DialogKeyboard::Add(const DialogControl& control) {
  controls_.push_back(control);
  control.widget->installEventFilter(this);
}

void DialogKeyboard::Remove(QWidget* widget) {
  std::erase_if(controls_, [widget](const DialogControl& c) { return c.widget == widget; });
}

void DialogKeyboard::SetTabStop(QWidget* widget, bool tabStop) {
  for (DialogControl& c : controls_) {
    if (c.widget == widget) c.tabStop = tabStop;
  }
}

bool DialogKeyboard::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Keys the dialog takes are not shortcuts of anything else.
    event->accept();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  return OnKey(static_cast<const QKeyEvent&>(*event));
}

bool DialogKeyboard::OnKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers =
      key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const std::size_t focused = Focused();
  switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        Tab(key.key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier));
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a plain Enter presses the default button; no control takes Enter for itself.
      if (modifiers == Qt::NoModifier) {
        for (const DialogControl& c : controls_) {
          if (c.id == 1) Press(c);
        }
      }
      return true;
    case Qt::Key_Escape:
      return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (focused == kNone || controls_[focused].kind == ControlKind::kScrollBar) return false;
      MoveInGroup(focused, key.key() == Qt::Key_Left || key.key() == Qt::Key_Up);
      return true;
    default:
      break;
  }
  const bool letter = (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) ||
                      (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9);
  if (!letter || (modifiers & Qt::ControlModifier)) return false;
  const QChar pressed(key.key());
  for (const DialogControl& c : controls_) {
    if (!c.accessKey.isNull() && c.accessKey == pressed) {
      Press(c);
      return true;
    }
  }
  return (modifiers & Qt::AltModifier) != 0;  // an unknown Alt+key does nothing either
}

std::size_t DialogKeyboard::Focused() const {
  const QWidget* focus = form_.focusWidget();
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].widget == focus) return i;
  }
  return kNone;
}

void DialogKeyboard::Tab(bool backwards) {
  const std::size_t count = controls_.size();
  if (count == 0) return;
  const std::size_t from = Focused();
  std::size_t i = from == kNone ? (backwards ? 0 : count - 1) : from;
  for (std::size_t step = 0; step < count; ++step) {
    i = backwards ? (i + count - 1) % count : (i + 1) % count;
    const DialogControl& c = controls_[i];
    if (c.tabStop && c.widget->isVisible() && c.widget->isEnabled()) {
      c.widget->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return;
    }
  }
}

void DialogKeyboard::MoveInGroup(std::size_t from, bool backwards) {
  // The group: from the nearest group start at or before the control to the next one.
  std::size_t first = from;
  while (first > 0 && !controls_[first].groupStart) --first;
  std::size_t last = from;
  while (last + 1 < controls_.size() && !controls_[last + 1].groupStart) ++last;
  const std::size_t size = last - first + 1;
  const std::size_t target = first + (from - first + (backwards ? size - 1 : 1)) % size;
  if (target == from) return;
  const DialogControl& c = controls_[target];
  c.widget->setFocus(Qt::OtherFocusReason);
  // An option reached by the keyboard is chosen, as Windows' option buttons are.
  if (c.kind == ControlKind::kRadioButton && !static_cast<QRadioButton*>(c.widget)->isChecked()) {
    c.listener->OnClicked();
  }
}

void DialogKeyboard::Press(const DialogControl& control) {
  control.widget->setFocus(Qt::ShortcutFocusReason);
  control.listener->OnClicked();
}

}  // namespace halvo::platform::qt
