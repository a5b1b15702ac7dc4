/*
 * Keeps the ring's geometry and hands the shell host its picture, position and visibility. The
 * geometry is stored unclipped, and Place derives from it what is sent. A new size or colour key
 * leads to a fresh picture through Invalidate, while a plain move sends only a position.
 */
#include "platform/linux/gnome/gnome_ring.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/linux_overlay.h"

namespace halvo::platform::x11 {

ShellRingWindow::ShellRingWindow(GnomeShellHost& host, const WindowParams& params,
                                 WindowListener* listener)
    : host_(host),
      listener_(listener),
      geometry_(params.bounds.left, params.bounds.top, params.bounds.Width(),
                params.bounds.Height()) {}

ShellRingWindow::~ShellRingWindow() {
  host_.ShowRing(false);
}

// As an X window is, the picture is bounded by what can ever be seen around the pointer.
OverlayPlacement ShellRingWindow::Place() const {
  const QSize screen = QGuiApplication::primaryScreen()->virtualSize();
  return PlaceOverlay(geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height(),
                      screen.width(), screen.height());
}

void ShellRingWindow::Show(bool) {
  visible_ = true;
  host_.ShowRing(true);
}

void ShellRingWindow::Hide() {
  visible_ = false;
  host_.ShowRing(false);
}

void ShellRingWindow::MoveTo(QPoint position) {
  geometry_.moveTopLeft(position);
  const OverlayPlacement placement = Place();
  host_.MoveRing(placement.x, placement.y);
}

void ShellRingWindow::SetGeometry(const QRect& geometry) {
  // Compared before geometry_ is overwritten, or a resize would pass for a move and keep the old
  // picture.
  const bool resized = geometry.size() != geometry_.size();
  geometry_ = geometry;
  // The listener learns the new size before Invalidate paints through it. Right and bottom are
  // exclusive: left 10 and width 5 give 15, where QRect::right() would give 14.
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

void ShellRingWindow::SetColorKey(Color key) {
  key_ = key;
  Invalidate();
}

void ShellRingWindow::Invalidate() {
  const OverlayPlacement placement = Place();
  // With nothing to show, a null image is sent and the listener is not asked to paint.
  if (placement.empty) {
    host_.SetRing(placement.x, placement.y, QImage());
    return;
  }
  host_.SetRing(placement.x, placement.y,
                PaintBlendedPicture(*listener_, geometry_.size(), placement, key_));
}

}  // namespace halvo::platform::x11
