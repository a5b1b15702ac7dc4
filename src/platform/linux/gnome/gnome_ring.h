// The ring on GNOME Shell under Wayland: no window of ours, but a picture that the shell's
// extension shows on top of everything at the pointer, moving it in the pointer's own frame.
// The program paints the picture as it paints a blended X window's, and sends it only when it
// changes; the tick's moves become the picture's offset from the pointer, sent when it changes.
#pragma once

#include <optional>

#include "platform/linux/gnome/gnome_shell_host.h"
#include "platform/linux/linux_form_window.h"
#include "platform/linux/linux_overlay_geometry.h"

namespace halvo::platform::x11 {

class ShellRingWindow final : public RingWindow {
 public:
  ShellRingWindow(GnomeShellHost& host, const WindowParams& params, WindowListener* listener);
  ~ShellRingWindow() override;

  xcb_window_t XId() override { return XCB_NONE; }
  void SetTitle(std::string_view) override {}
  bool Visible() const override { return visible_; }
  void Show(bool maximized) override;
  void Hide() override;
  QPoint Position() const override { return geometry_.topLeft(); }
  QSize Size() const override { return geometry_.size(); }
  // The program places the ring as if the pointer were at (0, 0): the position is the offset.
  void MoveTo(QPoint position) override;
  void SetGeometry(const QRect& geometry) override;
  void Invalidate() override;
  void Activate() override {}
  // The shell moves the picture itself.
  void FollowPointer() override {}
  void SetColorKey(Color key) override;
  // Always blended: the shell composites.
  void SetBlended(bool) override {}
  // No other client can touch the shell's picture.
  void Repair() override {}

 private:
  OverlayPlacement Place() const;

  GnomeShellHost& host_;
  WindowListener* listener_;
  QRect geometry_;
  bool visible_ = false;
  std::optional<Color> key_;
};

}  // namespace halvo::platform::x11
