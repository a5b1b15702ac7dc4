// The ring on KDE Plasma under Wayland: a layer-shell surface that the follower thread keeps at
// the pointer (kwin_follower.h), at the offset from the pointer the tick placed it from.
#pragma once

#include <optional>

#include "platform/linux/kde/kwin_follower.h"
#include "platform/linux/qt/picture_ring.h"

namespace halvo::platform::kde {

class LayerRingWindow final : public qt::PictureRingWindow {
 public:
  // `seen`: the pointer the tick last placed the ring from; `current`: where the desktop finds
  // the ring while it lives, to paint it anew at a new scale.
  LayerRingWindow(KWinFollower& follower, const std::optional<Point>& seen,
                  LayerRingWindow*& current, const WindowParams& params, WindowListener* listener)
      : qt::PictureRingWindow(params, listener),
        follower_(follower),
        seen_(seen),
        current_(current) {
    current_ = this;
  }
  ~LayerRingWindow() override {
    if (current_ == this) current_ = nullptr;
    follower_.SetVisible(false);
  }

 private:
  void SendPicture(const QImage& picture, QPoint offset) override {
    follower_.SetPicture(picture, offset);
  }
  void SendOffset(QPoint offset) override { follower_.SetOffset(offset); }
  void SendVisible(bool visible) override { follower_.SetVisible(visible); }
  Point PlacedFrom() const override { return seen_.value_or(Point{0, 0}); }
  double PictureScale() const override { return follower_.Scale(); }

  KWinFollower& follower_;
  const std::optional<Point>& seen_;
  LayerRingWindow*& current_;
};

}  // namespace halvo::platform::kde
