// Reading the ring off the screen: where it is, how wide its band is, which shape it has.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "x_session.h"

namespace halvo::e2e {

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kSkyBlue{166, 202, 240};
inline constexpr Rgb kGreen{0, 255, 0};

// Moves the pointer and waits for the ring's tick to centre the ring of `size` on it.
inline Geometry CentreRingAt(XSession& session, Window ring, int size, int x, int y) {
  session.MovePointer(x, y);
  return session.WaitGeometry(
      ring, [&](const Geometry& g) { return g.x == x - size / 2 && g.y == y - size / 2; });
}

// Moves the pointer as a mouse does to points across the screen, its corners included, and
// expects the ring of `size` centred on each.
inline void ExpectRingFollows(XSession& session, Window ring, int size) {
  const struct {
    int x;
    int y;
  } points[] = {{640, 512}, {300, 200}, {0, 0}, {1279, 1023}, {641, 100}};
  for (const auto& p : points) {
    const Geometry g = CentreRingAt(session, ring, size, p.x, p.y);
    EXPECT_EQ(g.x, p.x - size / 2) << "pointer at " << p.x << "," << p.y;
    EXPECT_EQ(g.y, p.y - size / 2) << "pointer at " << p.x << "," << p.y;
  }
}

// The band's width: the run of band-coloured pixels inward from the left edge, mid-height.
inline int BandWidth(XSession& session, const Geometry& g, Rgb colour) {
  int width = 0;
  while (width < g.width && session.Pixel(g.x + width, g.y + g.height / 2) == colour) ++width;
  return width;
}

// A rectangle's band runs through the corners of its box (at least 5 pixels in); a circle's
// leaves the window's corners transparent.
inline bool IsRectangle(XSession& session, const Geometry& g, Rgb colour) {
  return session.Pixel(g.x + 5, g.y + 5) == colour;
}

// An X window of our own, made before the program starts so that the ring stands above it,
// recording the clicks it gets.
struct ClickTarget {
  explicit ClickTarget(::Display* d) : display(d) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00;
    attributes.event_mask = ButtonPressMask;
    window = XCreateWindow(display, DefaultRootWindow(display), 340, 212, 600, 600, 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~ClickTarget() { XDestroyWindow(display, window); }
  int Presses() {
    XSync(display, False);
    int presses = 0;
    XEvent event;
    while (XCheckWindowEvent(display, window, ButtonPressMask, &event)) ++presses;
    return presses;
  }
  ::Display* display;
  Window window;
};

}  // namespace halvo::e2e
