// The ring's window on Linux: an override-redirect X window of our own, made and moved on our
// own connection. No window manager frames, lists or moves it, and no toolkit hears of its
// moves: on every pointer motion the server tells only us. A ring larger than the screen gets
// an X window only as large as can ever be seen around the pointer (x11/overlay_geometry.h).
//
// Its colour key works in one of two ways. Where a compositing manager runs, the window is a
// blended one, in the ARGB visual: the picture is painted anti-aliased, key-coloured paint
// leaves its pixels transparent, and no pixel takes a click. Where none runs, the window is
// shaped to the pixels that are not the key colour, which then take the clicks that land on
// them, as a keyed window's do on Windows. The window is made anew when the manager comes or
// goes.
#pragma once

#include <optional>

#include "platform/linux/desktop.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/overlay_geometry.h"

namespace halvo::platform::x11 {

class OverlayWindow final : public RingWindow {
 public:
  OverlayWindow(Connection& x11, const WindowParams& params, WindowListener* listener);
  ~OverlayWindow() override;

  xcb_window_t XId() override { return id_; }
  void SetTitle(std::string_view title) override;
  bool Visible() const override { return visible_; }
  void Show(bool maximized) override;
  void Hide() override;
  QPoint Position() const override { return geometry_.topLeft(); }
  QSize Size() const override { return geometry_.size(); }
  void MoveTo(QPoint position) override;
  void SetGeometry(const QRect& geometry) override;
  void FollowPointer() override { x11_.Follow(id_, XRect()); }
  void SetColorKey(Color key) override;
  // Makes the window a blended one, or a shaped one again, in place.
  void SetBlended(bool blended) override;
  // Unmapped or mapped against the program's word, taken from the root, made a managed
  // window, or destroyed (then it is made anew).
  void Repair() override;
  void Invalidate() override;
  void Activate() override {}

 private:
  OverlayPlacement Place() const;
  QRect XRect() const;
  void Render();
  void Expose();
  void ReportBounds();
  // A new X window in place of the old, up and painted before the old one goes.
  void Replace();

  Connection& x11_;
  bool blended_;
  xcb_window_t id_;
  xcb_gcontext_t gc_;
  std::string title_;
  WindowListener* listener_;
  QRect geometry_;                            // the form's, as the program sees it
  OverlayPlacement placement_;                // the X window's
  std::optional<OverlayPlacement> rendered_;  // what image_ was painted for
  bool visible_ = false;
  std::optional<Color> key_;
  QImage image_;
};

}  // namespace halvo::platform::x11
