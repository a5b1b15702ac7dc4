#include "platform/linux/qt/canvas.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <cstdint>

namespace halvo::platform::qt {
namespace {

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
    // The low byte is the index: 0x80000012 gives 0x12, which is 18, the button text.
    const int index = color & 0xFF;
    const QPalette palette = QApplication::palette();
    return index == kWindowText   ? palette.color(QPalette::WindowText)
           : index == kButtonText ? palette.color(QPalette::ButtonText)
                                  : palette.color(QPalette::Window);  // faces and the rest
  }
  // Red is in the low byte and blue in the third, the reverse of Qt's usual order: 0x0000FF is
  // pure red.
  const auto c = static_cast<std::uint32_t>(color);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QFont ToQFont(const FontSpec& font) {
  QFont f(QString::fromStdString(font.name));
  // The sign is dropped, so -12 and 12 both give 12 pixels; 0 keeps Qt's default size.
  if (font.height != 0) f.setPixelSize(font.height < 0 ? -font.height : font.height);
  return f;
}

// Without a key the empty optional equals no colour, so the answer is SourceOver.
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

// One composition mode covers both fill and stroke of a draw call, so with a key the figure is
// drawn in two passes. `draw` may therefore run twice and must leave pen, brush and mode alone.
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
  // Painted after the frame, so that the face colour breaks the top line behind the caption.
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
    // The default border takes the outermost pixel; the edges and the focus line move inside it.
    r.adjust(1, 1, -1, -1);
  }
  if (pressed) {
    painter_.setPen(palette.color(QPalette::Dark));
    painter_.drawRect(r);
  } else {
    // Light above and left, dark below and right, looks raised. The dark lines come last and so
    // win the two corners they share with the light ones.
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

QImage PaintBlendedPicture(WindowListener& listener, QSize form, QRect piece,
                           std::optional<Color> key, double scale) {
  // Whole device pixels that hold the piece; the last row and column may be partly beyond it.
  const QSize pixels(static_cast<int>(std::ceil(piece.width() * scale)),
                     static_cast<int>(std::ceil(piece.height() * scale)));
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(scale);
  picture.fill(Qt::transparent);
  {
    // The painter works in the form's pixels (the device pixel ratio scales it).
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-piece.x(), -piece.y());
    QtCanvas canvas(painter, key);
    listener.OnPaint(canvas, form.width(), form.height());
  }
  return picture;
}

}  // namespace halvo::platform::qt
