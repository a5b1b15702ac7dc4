// The ring on KDE Plasma under Wayland: a layer-shell surface that the follower thread keeps at
// the pointer (kwin_follower.h), at the offset from the pointer the tick placed it from.
#pragma once

#include <optional>

#include "platform/linux/kde/kwin_follower.h"
#include "platform/linux/qt/picture_ring.h"

namespace halvo::platform::kde {

class LayerRingWindow final : public qt::PictureRingWindow {
 public:
  // `seen`: the pointer the tick last placed the ring from.
  LayerRingWindow(KWinFollower& follower, const std::optional<Point>& seen,
                  const WindowParams& params, WindowListener* listener)
      : qt::PictureRingWindow(params, listener), follower_(follower), seen_(seen) {}
  ~LayerRingWindow() override { follower_.SetVisible(false); }

 private:
  void SendPicture(const QImage& picture, QPoint offset) override {
    follower_.SetPicture(picture, offset);
  }
  void SendOffset(QPoint offset) override { follower_.SetOffset(offset); }
  void SendVisible(bool visible) override { follower_.SetVisible(visible); }
  Point PlacedFrom() const override { return seen_.value_or(Point{0, 0}); }

  KWinFollower& follower_;
  const std::optional<Point>& seen_;
};

}  // namespace halvo::platform::kde
