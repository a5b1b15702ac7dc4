// Reading the ring off the screen: where it is, how wide its band is, which shape it has.
#pragma once

#include <gtest/gtest.h>

#include "wine_session.h"

namespace halvo::e2e {

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kSkyBlue{166, 202, 240};

// A test with the program started in its own session and its ring on screen.
struct ProgramTest : testing::Test {
  void SetUp() override {
    program = session.StartProgram();
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << "no ring window appeared";
    ring = *found;
    size = session.GeometryOf(ring).width;
  }

  WineSession session;
  pid_t program = -1;
  Window ring = 0;
  int size = 0;  // the ring's size at start
};

// Moves the pointer and waits for the ring's tick to centre the ring of `size` on it.
inline Geometry CentreRingAt(WineSession& session, Window ring, int size, int x, int y) {
  session.MovePointer(x, y);
  return session.WaitGeometry(
      ring, [&](const Geometry& g) { return g.x == x - size / 2 && g.y == y - size / 2; });
}

// The band's width: the run of band-coloured pixels inward from the left edge, mid-height.
inline int BandWidth(WineSession& session, const Geometry& g, Rgb colour) {
  int width = 0;
  while (width < g.width && session.Pixel(g.x + width, g.y + g.height / 2) == colour) ++width;
  return width;
}

// A rectangle's band runs through the corners of its box (at least 5 pixels in); a circle's
// leaves the window's corners transparent.
inline bool IsRectangle(WineSession& session, const Geometry& g, Rgb colour) {
  return session.Pixel(g.x + 5, g.y + 5) == colour;
}

}  // namespace halvo::e2e
