#include "platform/linux/linux_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <vector>

#include "platform/monitors.h"

namespace halvo::platform::x11 {
namespace {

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

QRectF OutlineBox(const Rect& box) {
  // GDI's right and bottom are exclusive: the figure spans right - left - 1 pixels.
  return QRectF(box.left, box.top, box.Width() - 1, box.Height() - 1);
}

}  // namespace

// A negative colour is a system colour by its Windows index: the desktop's palette gives it.
QColor ToQColor(Color color) {
  if (color < 0) {
    constexpr int kWindowText = 8;
    constexpr int kButtonText = 18;
    const int index = color & 0xFF;
    const QPalette palette = QApplication::palette();
    return index == kWindowText   ? palette.color(QPalette::WindowText)
           : index == kButtonText ? palette.color(QPalette::ButtonText)
                                  : palette.color(QPalette::Window);  // faces and the rest
  }
  const auto c = static_cast<std::uint32_t>(color);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QFont ToQFont(const FontSpec& font) {
  QFont f(QString::fromStdString(font.name));
  if (font.height != 0) f.setPixelSize(font.height < 0 ? -font.height : font.height);
  return f;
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
  horizontal_.SetState(0, horizontal.range - horizontal.page, horizontal.position, horizontal.page);
  vertical_.SetState(0, vertical.range - vertical.page, vertical.position, vertical.page);
  horizontal_.setVisible(horizontal.page < horizontal.range);
  vertical_.setVisible(vertical.page < vertical.range);
  PlaceScrollBars();
}

void NativeWindow::PlaceScrollBars() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int right = vertical_.isVisible() ? extent : 0;
  const int bottom = horizontal_.isVisible() ? extent : 0;
  horizontal_.setGeometry(0, height() - extent, width() - right, extent);
  vertical_.setGeometry(width() - extent, 0, extent, height() - bottom);
  horizontal_.raise();
  vertical_.raise();
}

void NativeWindow::SetTitle(std::string_view title) {
  setWindowTitle(QString::fromStdString(std::string(title)));
}

void NativeWindow::Show(bool maximized) {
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

QPainter::CompositionMode QtCanvas::ModeFor(Color color) const {
  return clearKey_ == color ? QPainter::CompositionMode_Clear
                            : QPainter::CompositionMode_SourceOver;
}

void QtCanvas::FillRect(const Rect& r, Color color) {
  painter_.setCompositionMode(ModeFor(color));
  painter_.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(color));
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void QtCanvas::Outline(const Pen& pen, Color brush) {
  QPen qpen(ToQColor(pen.color));
  qpen.setWidth(pen.width);  // 0 is a one-pixel line, as in GDI
  qpen.setJoinStyle(Qt::RoundJoin);
  qpen.setCapStyle(Qt::RoundCap);
  painter_.setPen(qpen);
  painter_.setBrush(ToQColor(brush));
}

void QtCanvas::Figure(const Pen& pen, Color brush, const std::function<void()>& draw) {
  Outline(pen, brush);
  if (!clearKey_) {
    draw();
    return;
  }
  // The fill and the band each cleared where they are the key colour, the band (drawn
  // second, as in one pass) over the fill.
  const QPen stroke = painter_.pen();
  painter_.setPen(Qt::NoPen);
  painter_.setCompositionMode(ModeFor(brush));
  draw();
  painter_.setPen(stroke);
  painter_.setBrush(Qt::NoBrush);
  painter_.setCompositionMode(ModeFor(pen.color));
  draw();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void QtCanvas::Ellipse(const Rect& box, const Pen& pen, Color brush) {
  Figure(pen, brush, [&] { painter_.drawEllipse(OutlineBox(box)); });
}

void QtCanvas::Rectangle(const Rect& box, const Pen& pen, Color brush) {
  Figure(pen, brush, [&] { painter_.drawRect(OutlineBox(box)); });
}

void QtCanvas::GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                          Color face) {
  const QPalette palette = QApplication::palette();
  const QFont qfont = ToQFont(font);
  const int half = QFontMetrics(qfont).height() / 2;
  // Etched: a dark line with a light one inside it.
  const QRect frame(bounds.left, bounds.top + half, bounds.Width() - 2, bounds.Height() - half - 2);
  painter_.setBrush(Qt::NoBrush);
  painter_.setPen(palette.color(QPalette::Light));
  painter_.drawRect(frame.translated(1, 1));
  painter_.setPen(palette.color(QPalette::Mid));
  painter_.drawRect(frame);
  painter_.setFont(qfont);
  const QString text = QString::fromStdString(std::string(caption));
  const QRect textBox(bounds.left + 8, bounds.top, QFontMetrics(qfont).horizontalAdvance(text) + 4,
                      2 * half);
  painter_.fillRect(textBox, ToQColor(face));
  painter_.setPen(palette.color(QPalette::WindowText));
  painter_.drawText(textBox, Qt::AlignCenter, text);
}

void QtCanvas::ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) {
  const QPalette palette = QApplication::palette();
  QRect r(bounds.left, bounds.top, bounds.Width() - 1, bounds.Height() - 1);
  painter_.fillRect(r, palette.color(QPalette::Button));
  painter_.setBrush(Qt::NoBrush);
  if (isDefault) {
    painter_.setPen(palette.color(QPalette::Shadow));
    painter_.drawRect(r);
    r.adjust(1, 1, -1, -1);
  }
  if (pressed) {
    painter_.setPen(palette.color(QPalette::Dark));
    painter_.drawRect(r);
  } else {
    painter_.setPen(palette.color(QPalette::Light));
    painter_.drawLine(r.topLeft(), r.topRight());
    painter_.drawLine(r.topLeft(), r.bottomLeft());
    painter_.setPen(palette.color(QPalette::Dark));
    painter_.drawLine(r.bottomLeft(), r.bottomRight());
    painter_.drawLine(r.topRight(), r.bottomRight());
  }
  if (focused) {
    painter_.setPen(QPen(palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter_.drawRect(r.adjusted(3, 3, -3, -3));
  }
}

void QtCanvas::Polyline(const std::vector<Point>& points, const Pen& pen) {
  QPen qpen(ToQColor(pen.color));
  qpen.setWidth(pen.width);
  painter_.setPen(qpen);
  QPolygon polygon;
  for (const Point& p : points) polygon << QPoint(p.x, p.y);
  painter_.drawPolyline(polygon);
}

void QtCanvas::Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) {
  painter_.setFont(ToQFont(font));
  painter_.setPen(QApplication::palette().color(QPalette::ButtonText));
  // '&' marks the access key; Qt's mnemonic flag underlines it.
  painter_.drawText(QRect(left, bounds.top, bounds.right - left, bounds.Height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                    QString::fromStdString(std::string(text)));
}

}  // namespace halvo::platform::x11
