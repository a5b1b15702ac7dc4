// Where an overlay's X window goes for the rectangle the program gives its form.
//
// The X protocol carries positions in 16 signed bits and sizes in 16 unsigned bits, and a ring
// may be given any size (the settings file is edited by hand). The window's centre is always
// the pointer, which is on the screen, so nothing further from the centre than the screen is
// wide (or high) can ever be seen: the X window keeps at most that much each way, centred as
// the form is, and the picture is bounded by the screen's size whatever the ring's. A ring the
// screen can hold is placed exactly as given. An empty form (no width or no height) draws
// nothing.
//
// Pure logic (no X headers), so that it is tested natively.
#pragma once

#include <algorithm>
#include <cstdint>

namespace halvo::platform::x11 {

struct OverlayPlacement {
  int x = 0;  // the X window, within the protocol's limits
  int y = 0;
  int width = 1;
  int height = 1;
  int offsetX = 0;  // the X window's origin in the form's own coordinates
  int offsetY = 0;
  bool empty = true;  // nothing to draw
};

namespace overlay_geometry {

// The widest an X window may be (16 unsigned bits) halved, so that twice it still fits.
constexpr int kMaxHalfSpan = 16383;

struct Span {
  int start;
  int length;
  int offset;
};

inline int ClampToProtocol(long long position) {
  return static_cast<int>(std::clamp<long long>(position, INT16_MIN, INT16_MAX));
}

// One axis: at most `screen` each way from the form's centre.
inline Span Clip(int start, int length, int screen) {
  const long long span = 2LL * std::clamp(screen, 1, kMaxHalfSpan);
  if (length <= span) return {ClampToProtocol(start), length, 0};
  const int offset = static_cast<int>((length - span) / 2);
  return {ClampToProtocol(static_cast<long long>(start) + offset), static_cast<int>(span), offset};
}

}  // namespace overlay_geometry

inline OverlayPlacement PlaceOverlay(int x, int y, int width, int height, int screenWidth,
                                     int screenHeight) {
  using overlay_geometry::ClampToProtocol;
  if (width <= 0 || height <= 0) return {.x = ClampToProtocol(x), .y = ClampToProtocol(y)};
  const auto across = overlay_geometry::Clip(x, width, screenWidth);
  const auto down = overlay_geometry::Clip(y, height, screenHeight);
  return {across.start, down.start, across.length, down.length, across.offset, down.offset, false};
}

}  // namespace halvo::platform::x11
