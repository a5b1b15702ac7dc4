// The ring on KDE Plasma under Wayland: a layer-shell surface that the follower thread keeps at
// the pointer (kwin_follower.h). This side paints the picture as for a blended X window, when
// it changes, and turns the tick's moves into the picture's offset from the pointer the tick
// saw.
#pragma once

#include <optional>

#include "platform/linux/kde/kwin_follower.h"
#include "platform/linux/linux_form_window.h"
#include "platform/linux/linux_overlay_geometry.h"

namespace halvo::platform::x11 {

class LayerRingWindow final : public RingWindow {
 public:
  // `seen`: the pointer the tick last placed the ring from.
  LayerRingWindow(KWinFollower& follower, const std::optional<Point>& seen,
                  const WindowParams& params, WindowListener* listener);
  ~LayerRingWindow() override;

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
  // The follower moves it from the start.
  void FollowPointer() override {}
  void SetColorKey(Color key) override;
  // Always blended: KWin composites.
  void SetBlended(bool) override {}
  // No other client can touch our surface.
  void Repair() override {}

 private:
  OverlayPlacement Place() const;
  QPoint Offset(const OverlayPlacement& placement) const;

  KWinFollower& follower_;
  const std::optional<Point>& seen_;
  WindowListener* listener_;
  QRect geometry_;
  bool visible_ = false;
  std::optional<Color> key_;
};

}  // namespace halvo::platform::x11
