// Painting for the forms layer with Qt: a window's own canvas, and the ring as a picture with
// an alpha channel for whatever shows it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform::qt {

// Paints through a QPainter as GDI would: no smoothing, pens centred on the outline.
class QtCanvas final : public Canvas {
 public:
  // With `clearKey`, paint of that colour leaves its pixels transparent, as a colour key makes
  // them: a picture with per-pixel alpha keeps the keyed window's rule.
  explicit QtCanvas(QPainter& painter, std::optional<Color> clearKey = std::nullopt)
      : painter_(painter), clearKey_(clearKey) {}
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
  // Fills, then strokes, the figure that `draw` draws with the current pen and brush.
  void Figure(const Pen& pen, Color brush, const std::function<void()>& draw);
  QPainter::CompositionMode ModeFor(Color color) const;
  QPainter& painter_;
  std::optional<Color> clearKey_;
};

// The ring as an image with an alpha channel (premultiplied ARGB), smooth-edged: the `piece`
// of the form at `form` size. Wherever the ring is painted in the colour `key`, the image stays
// transparent. At a `scale` above 1 (a scaled screen's device pixels to one of the form's) it
// is painted at that resolution, as sharp as at 1, and says its scale (devicePixelRatio).
QImage PaintBlendedPicture(WindowListener& listener, QSize form, QRect piece,
                           std::optional<Color> key, double scale = 1.0);

QColor ToQColor(Color color);
QFont ToQFont(const FontSpec& font);

}  // namespace halvo::platform::qt
