// The ring's window on Linux: an override-redirect X window of our own, made and moved on our
// own connection and shaped by its colour key. No window manager frames, lists or moves it,
// and no toolkit hears of its moves: on every pointer motion the server tells only us. A ring
// larger than the screen gets an X window only as large as can ever be seen around the pointer
// (linux_overlay_geometry.h).
#pragma once

#include <optional>

#include "platform/linux/linux_form_window.h"
#include "platform/linux/linux_overlay_geometry.h"
#include "platform/linux/linux_x11.h"

namespace halvo::platform::x11 {

class OverlayWindow final : public FormWindow {
 public:
  OverlayWindow(X11Connection& x11, const WindowParams& params, WindowListener* listener);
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
  // Pixels of exactly `key` become invisible and let the pointer through.
  void SetColorKey(Color key);
  void Invalidate() override;
  void Activate() override {}

 private:
  OverlayPlacement Place() const;
  QRect XRect() const;
  void Render();
  void Expose();
  void ReportBounds();

  X11Connection& x11_;
  xcb_window_t id_;
  xcb_gcontext_t gc_;
  WindowListener* listener_;
  QRect geometry_;                            // the form's, as the program sees it
  OverlayPlacement placement_;                // the X window's
  std::optional<OverlayPlacement> rendered_;  // what image_ was painted for
  bool visible_ = false;
  std::optional<Color> key_;
  QImage image_;
};

}  // namespace halvo::platform::x11
