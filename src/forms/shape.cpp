/*
 * Works out the box a figure fills and paints it with the shape's pen and brush. Setters store a
 * changed value, then call the parent's repaint callback, which the pen and brush are also given.
 * The box is computed from the size alone and moved to the shape's place just before drawing.
 */
#include "forms/shape.h"

#include <algorithm>

namespace halvo::forms {

platform::Rect ShapeBox(int width, int height, int penWidth, TShapeType shape) {
  int x = penWidth / 2;
  int y = x;
  int w = penWidth > 0 ? width - penWidth + 1 : width;
  int h = penWidth > 0 ? height - penWidth + 1 : height;
  // For 20 x 10 and pen 3 the box is 18 x 8 at (1, 1); the circle's side is 8, so x becomes 1 + 5
  // = 6 and the result is {6, 1, 14, 9}.
  if (shape == TShapeType::stCircle) {
    int side = std::min(w, h);
    x += (w - side) / 2;
    y += (h - side) / 2;
    w = h = side;
  }
  return {x, y, x + w, y + h};
}

TShape::TShape(std::string name, std::function<void()> invalidate)
    : TGraphicControl(std::move(name)),
      invalidate_(std::move(invalidate)),
      pen_([this] { invalidate_(); }),
      brush_([this] { invalidate_(); }) {}

void TShape::SetShape(TShapeType shape) {
  if (shape == shape_) return;
  shape_ = shape;
  invalidate_();
}

void TShape::SetBounds(const platform::Rect& bounds) {
  if (bounds == bounds_) return;
  bounds_ = bounds;
  invalidate_();
}

void TShape::ParentResized(int clientWidth, int clientHeight) {
  if (align_ == TAlign::alClient) SetBounds({0, 0, clientWidth, clientHeight});
}

void TShape::Paint(platform::Canvas& canvas) const {
  platform::Rect box = ShapeBox(bounds_.Width(), bounds_.Height(), pen_.Width(), shape_);
  box = {box.left + bounds_.left, box.top + bounds_.top, box.right + bounds_.left,
         box.bottom + bounds_.top};
  const platform::Pen pen{pen_.Color(), pen_.Width()};
  if (shape_ == TShapeType::stCircle) {
    canvas.Ellipse(box, pen, brush_.Color());
  } else {
    canvas.Rectangle(box, pen, brush_.Color());
  }
}

}  // namespace halvo::forms
