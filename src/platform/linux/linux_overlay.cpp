#include "platform/linux/linux_overlay.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "platform/linux/linux_window.h"

namespace halvo::platform::x11 {

OverlayWindow::OverlayWindow(X11Connection& x11, const WindowParams& params,
                             WindowListener* listener)
    : x11_(x11),
      listener_(listener),
      geometry_(params.bounds.left, params.bounds.top, params.bounds.Width(),
                params.bounds.Height()) {
  id_ = x11_.CreateOverlay(geometry_, [this] { Expose(); });
  gc_ = x11_.CreateGc(id_);
  SetTitle(params.text);
}

OverlayWindow::~OverlayWindow() {
  x11_.DestroyOverlay(id_, gc_);
}

void OverlayWindow::SetTitle(std::string_view title) {
  x11_.SetTitle(id_, title);
}

void OverlayWindow::Show(bool maximized) {
  if (maximized) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    SetGeometry(screen);
  }
  x11_.Map(id_, true);
  visible_ = true;
}

void OverlayWindow::Hide() {
  x11_.Map(id_, false);
  visible_ = false;
}

void OverlayWindow::MoveTo(QPoint position) {
  geometry_.moveTopLeft(position);
  x11_.Move(id_, position.x(), position.y());
}

void OverlayWindow::SetGeometry(const QRect& geometry) {
  const bool resized = geometry.size() != geometry_.size();
  geometry_ = geometry;
  x11_.SetGeometry(id_, geometry_);
  ReportBounds();
  if (resized) Invalidate();
}

void OverlayWindow::ReportBounds() {
  listener_->OnBoundsChanged(
      {geometry_.left(), geometry_.top(), geometry_.left() + geometry_.width(),
       geometry_.top() + geometry_.height()},
      geometry_.width(), geometry_.height());
}

void OverlayWindow::SetColorKey(Color key) {
  key_ = key;
  Invalidate();
}

void OverlayWindow::Invalidate() {
  Render();
  Expose();
}

// The picture is painted once per change; the server is sent it again only when it asks.
// A keyed window's shape is every pixel that is not the key colour.
void OverlayWindow::Render() {
  image_ = QImage(geometry_.size(), QImage::Format_RGB32);
  image_.fill(Qt::black);
  {
    QPainter painter(&image_);
    QtCanvas canvas(painter);
    listener_->OnPaint(canvas, geometry_.width(), geometry_.height());
  }
  if (key_) {
    // NOTE: as a QRegion reads a bitmap, MaskInColor marks the key pixels as the ones left out.
    const QImage mask = image_.createMaskFromColor(ToQColor(*key_).rgb(), Qt::MaskInColor);
    x11_.Shape(id_, QRegion(QBitmap::fromImage(mask)));
  }
}

void OverlayWindow::Expose() {
  if (image_.size() != geometry_.size()) Render();
  x11_.PutImage(id_, gc_, image_);
}

}  // namespace halvo::platform::x11
