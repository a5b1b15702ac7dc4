#include "platform/linux/qt/picture_ring.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/qt/canvas.h"

namespace halvo::platform::qt {
namespace {

// The piece of the form that a picture placed so covers, in the form's own coordinates.
QRect Covered(const x11::OverlayPlacement& placement) {
  return {placement.offsetX, placement.offsetY, placement.width, placement.height};
}

}  // namespace

// Sends nothing yet: the Send methods are pure virtual, so a base constructor cannot call them.
PictureRingWindow::PictureRingWindow(const WindowParams& params, WindowListener* listener)
    : listener_(listener),
      geometry_(params.bounds.left, params.bounds.top, params.bounds.Width(),
                params.bounds.Height()) {}

x11::OverlayPlacement PictureRingWindow::Place() const {
  // The picture keeps at most this much each way from the ring's centre, in logical pixels:
  // the desktop's bound is on the picture's own, scaled ones.
  const int largest = static_cast<int>(LargestPicture() / PictureScale());
  const QSize reach =
      QGuiApplication::primaryScreen()->virtualSize().boundedTo(QSize(1, 1) * (largest / 2));
  return x11::PlaceOverlay(geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height(),
                           reach.width(), reach.height());
}

// Negative where the picture starts left of or above the pointer: x 900 with the pointer at 1000
// gives -100.
QPoint PictureRingWindow::Offset(const x11::OverlayPlacement& placement) const {
  const Point pointer = PlacedFrom();
  return {placement.x - pointer.x, placement.y - pointer.y};
}

void PictureRingWindow::Show(bool) {
  visible_ = true;
  SendVisible(true);
}

void PictureRingWindow::Hide() {
  visible_ = false;
  SendVisible(false);
}

void PictureRingWindow::MoveTo(QPoint position) {
  geometry_.moveTopLeft(position);
  SendOffset(Offset(Place()));
}

void PictureRingWindow::SetGeometry(const QRect& geometry) {
  const bool resized = geometry.size() != geometry_.size();
  geometry_ = geometry;
  // Right and bottom are exclusive: left 10 and width 100 give 110, where QRect::right() would
  // give 109.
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

void PictureRingWindow::SetColorKey(Color key) {
  key_ = key;
  Invalidate();
}

void PictureRingWindow::Invalidate() {
  const x11::OverlayPlacement placement = Place();
  SendPicture(placement.empty ? QImage()
                              : PaintBlendedPicture(*listener_, geometry_.size(),
                                                    Covered(placement), key_, PictureScale()),
              Offset(placement));
}

}  // namespace halvo::platform::qt
