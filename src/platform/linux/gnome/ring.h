// The ring on GNOME Shell under Wayland: no window of ours, but a picture that the shell's
// extension shows on top of everything at the pointer, moving it in the pointer's own frame.
// The program never learns where the pointer is: it places the ring as if the pointer were at
// (0, 0), so that the ring's position is its offset.
#pragma once

#include "platform/linux/gnome/shell_host.h"
#include "platform/linux/qt/picture_ring.h"

namespace halvo::platform::gnome {

class ShellRingWindow final : public qt::PictureRingWindow {
 public:
  ShellRingWindow(GnomeShellHost& host, const WindowParams& params, WindowListener* listener)
      : qt::PictureRingWindow(params, listener), host_(host) {
    host_.OnRescaled([this] { Invalidate(); });
  }
  ~ShellRingWindow() override {
    host_.OnRescaled({});
    host_.ShowRing(false);
  }

 private:
  void SendPicture(const QImage& picture, QPoint offset) override {
    host_.SetRing(offset.x(), offset.y(), picture);
  }
  void SendOffset(QPoint offset) override { host_.MoveRing(offset.x(), offset.y()); }
  void SendVisible(bool visible) override { host_.ShowRing(visible); }
  Point PlacedFrom() const override { return {0, 0}; }
  int LargestPicture() const override { return kLargestShellPicture; }
  double PictureScale() const override { return host_.Scale(); }

  GnomeShellHost& host_;
};

}  // namespace halvo::platform::gnome
