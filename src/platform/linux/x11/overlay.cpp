#include "platform/linux/x11/overlay.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <tuple>

#include "platform/linux/qt/canvas.h"

namespace halvo::platform::x11 {

OverlayWindow::OverlayWindow(Connection& x11, const WindowParams& params, WindowListener* listener)
    : x11_(x11),
      blended_(x11.BlendOverlays()),
      listener_(listener),
      geometry_(params.bounds.left, params.bounds.top, params.bounds.Width(),
                params.bounds.Height()) {
  placement_ = Place();
  id_ = x11_.CreateOverlay(
      XRect(), [this] { Expose(); }, blended_);
  gc_ = x11_.CreateGc(id_);
  SetTitle(params.text);
  if (x11_.PixelFormat() == QImage::Format_Invalid) {
    Warn(
        "the screen's pixel format is not one the ring can be drawn in (true colour at depth "
        "16, 24 or 30): the ring is not drawn");
  }
}

OverlayWindow::~OverlayWindow() {
  x11_.DestroyOverlay(id_, gc_);
}

void OverlayWindow::SetTitle(std::string_view title) {
  title_ = title;
  x11_.SetTitle(id_, title);
}

void OverlayWindow::SetBlended(bool blended) {
  if (blended == blended_) return;
  blended_ = blended;
  Replace();
}

void OverlayWindow::Repair() {
  const std::optional<Connection::WindowState> state = x11_.State(id_);
  if (!state) {
    Replace();  // destroyed under us
    return;
  }
  if (!state->atRoot) x11_.ReparentToRoot(id_, QPoint(placement_.x, placement_.y));
  // As the user last asked, which a hot key read with the state may just have changed; a map
  // also makes it override-redirect again.
  if (visible_ || state->mapped) x11_.Map(id_, visible_);
}

// The new window is up, painted, before the old one goes: nothing flickers.
void OverlayWindow::Replace() {
  const xcb_window_t old = id_;
  const xcb_gcontext_t oldGc = gc_;
  id_ = x11_.CreateOverlay(
      XRect(), [this] { Expose(); }, blended_, old);
  gc_ = x11_.CreateGc(id_);
  x11_.SetTitle(id_, title_);
  rendered_.reset();
  if (visible_) x11_.Map(id_, true);
  Expose();
  x11_.DestroyOverlay(old, oldGc);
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

OverlayPlacement OverlayWindow::Place() const {
  const QSize screen = x11_.ScreenSize();
  return PlaceOverlay(geometry_.x(), geometry_.y(), geometry_.width(), geometry_.height(),
                      screen.width(), screen.height());
}

QRect OverlayWindow::XRect() const {
  return {placement_.x, placement_.y, placement_.width, placement_.height};
}

void OverlayWindow::MoveTo(QPoint position) {
  geometry_.moveTopLeft(position);
  placement_ = Place();
  x11_.Move(id_, placement_.x, placement_.y);
}

void OverlayWindow::SetGeometry(const QRect& geometry) {
  const bool resized = geometry.size() != geometry_.size();
  geometry_ = geometry;
  placement_ = Place();
  x11_.SetGeometry(id_, XRect());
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
// A keyed window's shape is every pixel that is not the key colour. The ring is drawn at its
// full size and shifted, so that the smaller X window shows the middle of it around the pointer.
void OverlayWindow::Render() {
  rendered_ = placement_;
  if (placement_.empty) {
    image_ = QImage();
    x11_.Shape(id_, QRegion());  // nothing to see or to click
    return;
  }
  if (blended_) {
    image_ = qt::PaintBlendedPicture(
        *listener_, geometry_.size(),
        QRect(placement_.offsetX, placement_.offsetY, placement_.width, placement_.height), key_);
    if (key_) {
      x11_.SeenWholeClickedNowhere(id_);
    } else {
      x11_.Shape(id_, QRegion(0, 0, placement_.width, placement_.height));
    }
    return;
  }
  QImage picture(placement_.width, placement_.height, QImage::Format_RGB32);
  picture.fill(Qt::black);
  {
    QPainter painter(&picture);
    painter.translate(-placement_.offsetX, -placement_.offsetY);
    qt::QtCanvas canvas(painter);
    listener_->OnPaint(canvas, geometry_.width(), geometry_.height());
  }
  if (key_) {
    // NOTE: as a QRegion reads a bitmap, MaskInColor marks the key pixels as the ones left out.
    const QImage mask = picture.createMaskFromColor(qt::ToQColor(*key_).rgb(), Qt::MaskInColor);
    x11_.Shape(id_, QRegion(QBitmap::fromImage(mask)));
  }
  const QImage::Format format = x11_.PixelFormat();
  image_ = format == QImage::Format_Invalid ? QImage() : picture.convertToFormat(format);
}

void OverlayWindow::Expose() {
  // A move keeps the picture; a new size or a new part of the form needs a new one.
  const auto drawn = [](const OverlayPlacement& p) {
    return std::tuple(p.width, p.height, p.offsetX, p.offsetY, p.empty);
  };
  if (!rendered_ || drawn(*rendered_) != drawn(placement_)) Render();
  x11_.PutImage(id_, gc_, image_, blended_);
}

}  // namespace halvo::platform::x11
