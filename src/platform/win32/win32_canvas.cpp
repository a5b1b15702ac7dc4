// GDI painting for the Win32 backend.
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_scoped.h"

namespace halvo::platform::win32 {

// Paints the Canvas primitives with GDI on one device context, dc_. The outlined and filled
// figures share this helper, which makes a pen and a brush for a single call, selects both and
// runs the given drawing step. Locals are destroyed in reverse order, so the selections end before
// the pen and brush do; GDI objects must not be deleted while still selected.
template <class Draw>
void GdiCanvas::Stroke(const Pen& pen, Color brushColor, Draw draw) {
  ScopedGdiObject<HPEN> gdiPen(CreatePen(PS_SOLID, pen.width, ToColorRef(pen.color)));
  ScopedGdiObject<HBRUSH> gdiBrush(CreateSolidBrush(ToColorRef(brushColor)));
  ScopedSelect selectPen(dc_, gdiPen.Get());
  ScopedSelect selectBrush(dc_, gdiBrush.Get());
  draw();
}

void GdiCanvas::FillRect(const Rect& r, Color color) {
  ScopedGdiObject<HBRUSH> brush(CreateSolidBrush(ToColorRef(color)));
  const RECT rect{r.left, r.top, r.right, r.bottom};
  ::FillRect(dc_, &rect, brush.Get());
}

void GdiCanvas::Ellipse(const Rect& box, const Pen& pen, Color brush) {
  Stroke(pen, brush, [&] { ::Ellipse(dc_, box.left, box.top, box.right, box.bottom); });
}

void GdiCanvas::Rectangle(const Rect& box, const Pen& pen, Color brush) {
  Stroke(pen, brush, [&] { ::Rectangle(dc_, box.left, box.top, box.right, box.bottom); });
}

void GdiCanvas::GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                           Color face) {
  ScopedSelect selectFont(dc_, FontFor(font));
  const std::string text(caption);
  SIZE size{};
  GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size);
  // Lowered by half the text height so the top edge runs through the caption's middle: with
  // bounds.top 10 and text 16 high, the edge is at 18 and the caption spans 10 to 26.
  RECT frame{bounds.left, bounds.top + size.cy / 2, bounds.right, bounds.bottom};
  DrawEdge(dc_, &frame, EDGE_ETCHED, BF_RECT);
  // The caption interrupts the top edge.
  SetBkColor(dc_, ToColorRef(face));
  SetTextColor(dc_, GetSysColor(COLOR_WINDOWTEXT));
  // Opaque text fills its background with `face`, which wipes out the edge behind the caption; the
  // added spaces widen that gap.
  SetBkMode(dc_, OPAQUE);
  TextOutA(dc_, bounds.left + 8, bounds.top, (" " + text + " ").c_str(),
           static_cast<int>(text.size() + 2));
}

void GdiCanvas::ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) {
  RECT rect{bounds.left, bounds.top, bounds.right, bounds.bottom};
  if (isDefault) {
    // The border takes the outermost pixel on each side, so a 75 x 25 default button has a 73 x 23
    // face.
    FrameRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawFrameControl(dc_, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  if (focused) {
    InflateRect(&rect, -4, -4);
    DrawFocusRect(dc_, &rect);
  }
}

void GdiCanvas::Polyline(const std::vector<Point>& points, const Pen& pen) {
  std::vector<POINT> gdiPoints;
  for (const Point& p : points) gdiPoints.push_back({p.x, p.y});
  ScopedGdiObject<HPEN> gdiPen(CreatePen(PS_SOLID, pen.width, ToColorRef(pen.color)));
  ScopedSelect selectPen(dc_, gdiPen.Get());
  ::Polyline(dc_, gdiPoints.data(), static_cast<int>(gdiPoints.size()));
}

void GdiCanvas::Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) {
  ScopedSelect selectFont(dc_, FontFor(font));
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, GetSysColor(COLOR_BTNTEXT));
  RECT rect{left, bounds.top, bounds.right, bounds.bottom};
  const std::string copy(text);
  // Without DT_NOPREFIX an '&' underlines the character after it; DT_VCENTER works only together
  // with DT_SINGLELINE.
  DrawTextA(dc_, copy.c_str(), static_cast<int>(copy.size()), &rect, DT_SINGLELINE | DT_VCENTER);
}

}  // namespace halvo::platform::win32
