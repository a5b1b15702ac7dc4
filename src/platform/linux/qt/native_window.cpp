/*
 * Carries a form between the program and Qt: the program's calls set its title, place, scroll bars
 * and visibility, while Qt's paint, close, move, resize, activation and mouse events go to one
 * WindowListener. Move and resize events both end in ReportBounds, which reads the geometry
 * afresh. Child controls are created here and entered in the dialog keyboard, which handles their
 * keys. The form's own two scroll bars only report requests; SetScrollBars shows what the program
 * decided.
 */
#include "platform/linux/qt/native_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <vector>

#include "platform/monitors.h"

namespace halvo::platform::qt {
namespace {

// 0 stands for a button the listener is not told about; both mouse handlers test for it.
int ButtonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 3;
    default:
      return 0;
  }
}

// The parent widget owns the result. The callbacks keep the bare listener pointer, so the listener
// must outlive the control.
QWidget* MakeControl(QWidget& parent, const ControlParams& params, WindowListener* listener) {
  switch (params.kind) {
    case ControlKind::kScrollBar:
      return new RequestScrollBar(Qt::Horizontal, &parent,
                                  [listener](int code, int at) { listener->OnScroll(code, at); });
    case ControlKind::kRadioButton: {
      auto* option = new OptionButton(QString::fromStdString(params.text), &parent);
      // Qt would otherwise uncheck sibling options by itself; the checked state is left to the
      // program.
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

// The order of calls matters: it becomes the Tab and arrow order in keyboard_.
QWidget* NativeWindow::AddControl(const ControlParams& params, WindowListener* listener) {
  QWidget* control = MakeControl(*this, params, listener);
  if (control == nullptr) return nullptr;
  control->setFont(ToQFont(params.font));
  control->setGeometry(params.bounds.left, params.bounds.top, params.bounds.Width(),
                       params.bounds.Height());
  // Clicks focus every control; Tab is the dialog keyboard's.
  control->setFocusPolicy(Qt::ClickFocus);
  // A child added to a form already on screen stays hidden until it is shown explicitly.
  control->show();
  keyboard_.Add({.widget = control,
                 .listener = listener,
                 .kind = params.kind,
                 .id = params.id,
                 .tabStop = params.tabStop,
                 .groupStart = params.groupStart,
                 .accessKey = AccessKey(params.text)});
  return control;
}

NativeWindow::NativeWindow(const WindowParams& params, WindowListener* listener)
    : listener_(listener),
      horizontal_(Qt::Horizontal, this,
                  [this](int code, int at) { listener_->OnWindowScroll(false, code, at); }),
      vertical_(Qt::Vertical, this,
                [this](int code, int at) { listener_->OnWindowScroll(true, code, at); }) {
  setWindowTitle(QString::fromStdString(params.text));
  SetGeometry(
      QRect(params.bounds.left, params.bounds.top, params.bounds.Width(), params.bounds.Height()));
  // These bars are not in keyboard_, so one holding the focus would leave the dialog keyboard with
  // no current control.
  for (RequestScrollBar* bar : {&horizontal_, &vertical_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
  }
}

// A form's place is its frame's top-left corner, as on Windows; the window manager adds the
// frame around the size asked for.
void NativeWindow::SetGeometry(const QRect& geometry) {
  resize(geometry.size());
  move(geometry.topLeft());
}

void NativeWindow::SetScrollBars(const ScrollState& horizontal, const ScrollState& vertical) {
  // The largest position is the one where the page touches the end: range 500 with page 300 gives
  // 0 to 200, and the bar shows because 300 < 500. With page 500 everything fits and the bar is
  // hidden.
  horizontal_.SetState(0, horizontal.range - horizontal.page, horizontal.position, horizontal.page);
  vertical_.SetState(0, vertical.range - vertical.page, vertical.position, vertical.page);
  horizontal_.setVisible(horizontal.page < horizontal.range);
  vertical_.setVisible(vertical.page < vertical.range);
  PlaceScrollBars();
}

// Each visible bar shortens the other so that they don't overlap in the corner. With extent 16 in
// a 400 x 300 form showing both, the horizontal bar is 384 wide and the vertical one 284 high.
void NativeWindow::PlaceScrollBars() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int right = vertical_.isVisible() ? extent : 0;
  const int bottom = horizontal_.isVisible() ? extent : 0;
  horizontal_.setGeometry(0, height() - extent, width() - right, extent);
  vertical_.setGeometry(width() - extent, 0, extent, height() - bottom);
  // Controls created after the bars would otherwise be stacked above them.
  horizontal_.raise();
  vertical_.raise();
}

void NativeWindow::SetTitle(std::string_view title) {
  setWindowTitle(QString::fromStdString(std::string(title)));
}

void NativeWindow::Show(bool maximized) {
  // Only a hidden window that already has its native handle awaits the mapped notice. Installing
  // the same filter again does not double it.
  if (!isVisible() && windowHandle() != nullptr) {
    mapPending_ = true;
    windowHandle()->installEventFilter(this);
  }
  if (maximized) {
    showMaximized();
  } else if (isMinimized()) {
    BringToFront();
  } else {
    KeepOnAMonitor();
    show();
  }
}

void NativeWindow::KeepOnAMonitor() {
  const auto rect = [](const QRect& r) {
    // QRect's right and bottom are the last pixels inside, Rect's lie one past them: a screen 1920
    // wide at 0 has right() 1919 and becomes 1920.
    return Rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  };
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  std::vector<Rect> monitors;
  for (const QScreen* screen : QGuiApplication::screens())
    monitors.push_back(rect(screen->geometry()));
  const QRect frame = frameGeometry();
  const Point place = PlaceOnAMonitor({frame.x(), frame.y()}, frame.width(), frame.height(),
                                      monitors, rect(primary->geometry()));
  if (place != Point{frame.x(), frame.y()}) move(place.x, place.y);
}

void NativeWindow::BringToFront() {
  if (isMinimized()) {
    // Clearing just this bit lets a window that was maximized before return maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  }
  raise();
}

void NativeWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtCanvas canvas(painter);
  listener_->OnPaint(canvas, width(), height());
}

void NativeWindow::closeEvent(QCloseEvent* event) {
  // The listener decides; the window itself stays until the program destroys it.
  event->ignore();
  listener_->OnCloseRequest();
}

void NativeWindow::moveEvent(QMoveEvent*) {
  ReportBounds();
}

void NativeWindow::resizeEvent(QResizeEvent*) {
  PlaceScrollBars();
  ReportBounds();
}

bool NativeWindow::eventFilter(QObject*, QEvent* event) {
  // A window is exposed only once mapped.
  if (event->type() == QEvent::Expose && mapPending_ && windowHandle()->isExposed()) {
    // Cleared before the call, so that later exposures stay silent and a callback that shows the
    // window again can set it anew.
    mapPending_ = false;
    if (onMapped_) onMapped_();
  }
  return false;
}

void NativeWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) listener_->OnActivate(isActiveWindow());
  QWidget::changeEvent(event);
}

void NativeWindow::ReportBounds() {
  const QRect outer = frameGeometry();
  // The rectangle includes the frame, while the width and height after it are the inside alone.
  listener_->OnBoundsChanged(
      {outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()},
      width(), height());
}

void NativeWindow::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (const int button = ButtonNumber(event->button()))
    listener_->OnMouseDown(button, {at.x(), at.y()});
}

void NativeWindow::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (const int button = ButtonNumber(event->button()))
    listener_->OnMouseUp(button, {at.x(), at.y()});
}

}  // namespace halvo::platform::qt
