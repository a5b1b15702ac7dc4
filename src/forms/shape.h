// TShape: an outline figure drawn with a pen and filled with a brush, repainted on every change.
//
// Geometry: with pen width P the figure's box starts at (P div 2, P div 2) and its sides are
// (width - P + 1, height - P + 1), or the whole area for P = 0; the pen is centred on the box's
// border, so the outline occupies the outermost P pixels. A circle takes the largest centred
// square of that box. The program draws two kinds: the circle, and the rectangle for every
// other kind.
#pragma once

#include <functional>

#include "forms/graphics.h"
#include "forms/object.h"
#include "platform/platform.h"

namespace halvo::forms {

enum class TShapeType {
  stRectangle = 0,
  stSquare,
  stRoundRect,
  stRoundSquare,
  stEllipse,
  stCircle
};
enum class TAlign { alNone, alClient };

// The figure's box (exclusive bounds) for an area of width x height and a pen of width P.
platform::Rect ShapeBox(int width, int height, int penWidth, TShapeType shape);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, int x, int y)>;

// A control without a window of its own that its parent paints and passes mouse releases to.
class TGraphicControl : public TObject {
 public:
  using TObject::TObject;
  virtual void Paint(platform::Canvas& canvas) const = 0;
  // Called by the parent when its client area changes size.
  virtual void ParentResized(int /*clientWidth*/, int /*clientHeight*/) {}
  // The control's place in its parent form's client area.
  virtual const platform::Rect& BoundsRect() const = 0;
  virtual void SetBounds(const platform::Rect& bounds) = 0;

  const TMouseEvent& OnMouseUp() const { return onMouseUp_; }
  void SetOnMouseUp(TMouseEvent handler) { onMouseUp_ = std::move(handler); }

 private:
  TMouseEvent onMouseUp_;
};

class TShape : public TGraphicControl {
 public:
  // `invalidate` asks the parent to repaint.
  TShape(std::string name, std::function<void()> invalidate);

  TPen& Pen() { return pen_; }
  const TPen& Pen() const { return pen_; }
  TBrush& Brush() { return brush_; }
  const TBrush& Brush() const { return brush_; }
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType shape);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align) { align_ = align; }
  const platform::Rect& BoundsRect() const override { return bounds_; }
  void SetBounds(const platform::Rect& bounds) override;

  void Paint(platform::Canvas& canvas) const override;
  void ParentResized(int clientWidth, int clientHeight) override;

 private:
  std::function<void()> invalidate_;
  TPen pen_;
  TBrush brush_;
  TShapeType shape_ = TShapeType::stRectangle;
  TAlign align_ = TAlign::alNone;
  platform::Rect bounds_;
};

}  // namespace halvo::forms
