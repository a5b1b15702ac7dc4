/*
 * Turns the ring's geometry into a picture and an offset from the pointer, and hands both to the
 * follower. A change of size or colour key repaints through Invalidate, while a plain move only
 * sends a new offset. Both ways go from Place to Offset, so a picture and its offset come from the
 * same bounded placement.
 */
#include "platform/linux/kde/kde_ring.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/linux_overlay.h"

namespace halvo::platform::x11 {

LayerRingWindow::LayerRingWindow(KWinFollower& follower, const std::optional<Point>& seen,
                                 const WindowParams& params, WindowListener* listener)
    : follower_(follower),
      seen_(seen),
      listener_(listener),
      geometry_(params.bounds.left, params.bounds.top, params.bounds.Width(),
                params.bounds.Height()) {}

LayerRingWindow::~LayerRingWindow() {
  follower_.SetVisible(false);
}

// As an X window is, the picture is bounded by what can ever be seen around the pointer.
OverlayPlacement LayerRingWindow::Place() const {
  const QSize screen = QGuiApplication::primaryScreen()->virtualSize();
  return PlaceOverlay(geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height(),
                      screen.width(), screen.height());
}

QPoint LayerRingWindow::Offset(const OverlayPlacement& placement) const {
  // Until the tick has seen a pointer, the origin stands in for it. A placement at 90, 190 with
  // the pointer at 100, 200 gives the offset -10, -10.
  const Point pointer = seen_.value_or(Point{0, 0});
  return {placement.x - pointer.x, placement.y - pointer.y};
}

void LayerRingWindow::Show(bool) {
  visible_ = true;
  follower_.SetVisible(true);
}

void LayerRingWindow::Hide() {
  visible_ = false;
  follower_.SetVisible(false);
}

void LayerRingWindow::MoveTo(QPoint position) {
  geometry_.moveTopLeft(position);
  follower_.SetOffset(Offset(Place()));
}

void LayerRingWindow::SetGeometry(const QRect& geometry) {
  const bool resized = geometry.size() != geometry_.size();
  geometry_ = geometry;
  // The listener hears the new bounds before Invalidate has it paint. Right and bottom are sums
  // because QRect's own right() and bottom() are one less.
  listener_->OnBoundsChanged(
      {geometry_.left(), geometry_.top(), geometry_.left() + geometry_.width(),
       geometry_.top() + geometry_.height()},
      geometry_.width(), geometry_.height());
  if (resized) {
    Invalidate();
  } else {
    MoveTo(geometry.topLeft());
  }
}

void LayerRingWindow::SetColorKey(Color key) {
  key_ = key;
  Invalidate();
}

void LayerRingWindow::Invalidate() {
  const OverlayPlacement placement = Place();
  follower_.SetPicture(placement.empty
                           ? QImage()
                           : PaintBlendedPicture(*listener_, geometry_.size(), placement, key_),
                       Offset(placement));
}

}  // namespace halvo::platform::x11
