// A window of the Linux backend: a QWidget that hands its events to a WindowListener and, for
// a colour-keyed window, paints into an image whose key-coloured pixels are cut out of the
// window's shape.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/platform.h"

namespace halvo::platform::x11 {

class NativeWindow final : public QWidget {
 public:
  // `shape` applies a region as the window's shape (bounding and input).
  NativeWindow(const WindowParams& params, WindowListener* listener,
               std::function<void(NativeWindow&, const QRegion&)> shape);

  // Pixels of exactly `key` become invisible and let the pointer through.
  void SetColorKey(Color key);
  // Repaints; a keyed window renders and reshapes at once.
  void Invalidate();
  // The program moved the window itself, past Qt.
  void MovedTo(QPoint position) { position_ = position; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void RenderKeyed();
  void ReportBounds();

  WindowListener* listener_;
  std::function<void(NativeWindow&, const QRegion&)> shape_;
  std::optional<Color> key_;
  QImage image_;                    // a keyed window's last rendering
  std::optional<QPoint> position_;  // where the program last put it
};

// Paints through a QPainter as GDI would: no smoothing, pens centred on the outline.
class QtCanvas final : public Canvas {
 public:
  explicit QtCanvas(QPainter& painter) : painter_(painter) {}
  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& box, const Pen& pen, Color brush) override;
  void Rectangle(const Rect& box, const Pen& pen, Color brush) override;
  void GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                  Color face) override;
  void ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) override;
  void Polyline(const std::vector<Point>& points, const Pen& pen) override;
  void Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) override;

 private:
  void Outline(const Pen& pen, Color brush);
  QPainter& painter_;
};

QColor ToQColor(Color color);
QFont ToQFont(const FontSpec& font);

}  // namespace halvo::platform::x11
