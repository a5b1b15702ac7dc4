// What the Linux backend does with a form's window, whichever kind it is: a Qt widget (a
// dialog, which the window manager frames) or an overlay of our own (the ring).
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <string_view>

#include "platform/platform.h"

namespace halvo::platform::x11 {

class FormWindow {
 public:
  virtual ~FormWindow() = default;
  virtual xcb_window_t XId() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual bool Visible() const = 0;
  virtual void Show(bool maximized) = 0;
  virtual void Hide() = 0;
  virtual QPoint Position() const = 0;
  virtual QSize Size() const = 0;
  // Moves the window at once, keeping its size.
  virtual void MoveTo(QPoint position) = 0;
  virtual void SetGeometry(const QRect& geometry) = 0;
  virtual void Invalidate() = 0;
  virtual void Activate() = 0;
};

// The ring's window, whichever way the session shows it: an X window of our own, or a picture
// the desktop's shell places at the pointer.
class RingWindow : public FormWindow {
 public:
  // From now on the window keeps its offset from the pointer between the program's moves.
  virtual void FollowPointer() = 0;
  // Pixels of exactly `key` become invisible and let the pointer through.
  virtual void SetColorKey(Color key) = 0;
  // Whether the picture is blended (a compositing manager runs) or cut out by a shape.
  virtual void SetBlended(bool blended) = 0;
  // Undoes what another client did to the window.
  virtual void Repair() = 0;
};

}  // namespace halvo::platform::x11
