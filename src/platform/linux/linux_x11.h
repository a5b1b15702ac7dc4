// The X11 calls Qt does not make for us, on Qt's own XCB connection: raw pointer motion and
// stacking changes (XInput 2 and the root window's substructure), the pointer's position,
// direct moves and raises, and XShape.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QRegion>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform::x11 {

class X11Connection final : public QAbstractNativeEventFilter {
 public:
  X11Connection(xcb_connection_t* connection, xcb_window_t root);

  bool HasRawMotion() const { return xinputOpcode_ >= 0; }
  bool HasShape() const { return hasShape_; }

  // Starts reporting device motion (anywhere on the screen) to `onMotion` and changes in the
  // stacking of top-level windows to `onStacking` (with the window that changed).
  void Watch(std::function<void()> onMotion, std::function<void(xcb_window_t)> onStacking);

  std::optional<Point> QueryPointer();
  void Move(xcb_window_t window, int x, int y);
  void Raise(xcb_window_t window);
  // Sets the window's bounding and input shape.
  void Shape(xcb_window_t window, const QRegion& region);
  // The root's children, bottom to top.
  std::vector<xcb_window_t> StackingOrder();
  void Flush();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void OnConfigure(xcb_window_t window, xcb_window_t above);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  int xinputOpcode_ = -1;
  bool hasShape_ = false;
  std::function<void()> onMotion_;
  std::function<void(xcb_window_t)> onStacking_;
  // The sibling each top-level window was last seen above: a ConfigureNotify that keeps it
  // is a move or a resize, not a change in stacking.
  std::unordered_map<xcb_window_t, xcb_window_t> above_;
};

}  // namespace halvo::platform::x11
