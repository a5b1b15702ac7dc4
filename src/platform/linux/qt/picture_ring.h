// The ring where the desktop, not an X window of ours, shows it at the pointer: GNOME Shell
// through the program's extension (gnome/), or KWin through the follower thread's layer-shell
// surface (kde/). The program paints the picture as it paints a blended X window's, only when
// it changes, and turns the tick's moves into the picture's offset from the pointer the tick
// placed it from; the desktop keeps it at that offset as the pointer moves. The picture is
// bounded by what can ever be seen around the pointer, as an X window is, and by what the
// desktop takes. On a scaled screen the picture is painted at the screen's own resolution, its
// offset and the form staying in the desktop's logical pixels.
#pragma once

#include <QImage>
#include <optional>

#include "platform/linux/desktop.h"
#include "platform/linux/x11/overlay_geometry.h"

namespace halvo::platform::qt {

class PictureRingWindow : public RingWindow {
 public:
  PictureRingWindow(const WindowParams& params, WindowListener* listener);

  xcb_window_t XId() override { return XCB_NONE; }
  void SetTitle(std::string_view) override {}
  bool Visible() const override { return visible_; }
  void Show(bool maximized) override;
  void Hide() override;
  QPoint Position() const override { return geometry_.topLeft(); }
  QSize Size() const override { return geometry_.size(); }
  void MoveTo(QPoint position) override;
  void SetGeometry(const QRect& geometry) override;
  void Invalidate() override;
  void Activate() override {}
  // The desktop moves it from the start.
  void FollowPointer() override {}
  void SetColorKey(Color key) override;
  // Always blended: the desktop composites.
  void SetBlended(bool) override {}
  // No other client can touch it.
  void Repair() override {}

 protected:
  // The picture (none: nothing to show) with its top left corner at `offset` from the pointer;
  // its devicePixelRatio is the scale it was painted at.
  virtual void SendPicture(const QImage& picture, QPoint offset) = 0;
  virtual void SendOffset(QPoint offset) = 0;
  virtual void SendVisible(bool visible) = 0;
  // The pointer the tick placed the ring from.
  virtual Point PlacedFrom() const = 0;
  // The widest and highest picture the desktop takes, beyond what the screen bounds.
  virtual int LargestPicture() const { return x11::overlay_geometry::kMaxHalfSpan * 2; }
  // The device pixels to a logical one where the desktop shows the ring now.
  virtual double PictureScale() const { return 1.0; }

 private:
  x11::OverlayPlacement Place() const;
  QPoint Offset(const x11::OverlayPlacement& placement) const;

  WindowListener* listener_;
  QRect geometry_;
  bool visible_ = false;
  std::optional<Color> key_;
};

}  // namespace halvo::platform::qt
