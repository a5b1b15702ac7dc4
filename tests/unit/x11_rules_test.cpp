// The Linux backend's X11 rules that need no server: when another window has come over the
// ring, or the ring was put below another, from the root's stacking events, and when those are read
// while the pointer moves; and where the ring's X window goes for any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/x11/overlay_geometry.h"
#include "platform/linux/x11/stacking.h"

namespace halvo::platform::x11 {
namespace {

constexpr StackingOrder::Id kRing = 100;

TEST(StackingOrderTest, TellsWhenAnotherWindowCoversTheRing) {
  StackingOrder stacking;
  stacking.SetOwn(kRing, true);
  stacking.Reset({1, 2, kRing});  // bottom to top
  enum Kind { kConfigure, kCirculate, kCreate, kDestroy, kReparent };
  const struct {
    const char* name;
    Kind kind;
    StackingOrder::Id window;
    StackingOrder::Id sibling;  // configure: the one below; circulate, reparent: 1 to top/root
    bool covers;                // the event's window is now above the ring
  } steps[] = {
      {"a window moved below the ring", kConfigure, 1, 0, false},
      {"a window raised over the ring", kConfigure, 2, kRing, true},
      {"the ring raised again", kConfigure, kRing, 2, false},
      // The same sibling as last time: only the whole order tells it covers the ring again.
      {"the same window raised over it again", kConfigure, 2, kRing, true},
      {"the ring raised once more", kConfigure, kRing, 2, false},
      {"a new window (on top, unmapped until it maps)", kCreate, 3, 0, true},
      {"the ring raised over it", kConfigure, kRing, 3, false},
      {"a window sent to the bottom", kCirculate, 3, 0, false},
      {"a window circulated to the top", kCirculate, 1, 1, true},
      {"it moved where it is, still over the ring", kConfigure, 1, kRing, true},
      {"the ring raised over it", kConfigure, kRing, 1, false},
      {"a window stacked just under the ring", kConfigure, 3, 1, false},
      {"a window above a sibling we never heard of", kConfigure, 2, 999, true},
      {"the ring raised", kConfigure, kRing, 2, false},
      {"the ring moved, its place unchanged", kConfigure, kRing, 2, false},
      {"a window reparented into a frame", kReparent, 1, 0, false},
      {"a window reparented back to the root", kReparent, 1, 1, true},
      {"a destroyed window", kDestroy, 1, 0, false},
      {"our own window is never someone else's", kConfigure, kRing, 0, false},
  };
  for (const auto& step : steps) {
    switch (step.kind) {
      case kConfigure:
        stacking.Restacked(step.window, step.sibling);
        break;
      case kCirculate:
        stacking.Circulated(step.window, step.sibling != 0);
        break;
      case kCreate:
        stacking.Created(step.window);
        break;
      case kDestroy:
        stacking.Destroyed(step.window);
        break;
      case kReparent:
        stacking.Reparented(step.window, step.sibling != 0);
        break;
    }
    EXPECT_EQ(stacking.CoversOwn(step.window), step.covers) << step.name;
  }
  EXPECT_EQ(stacking.BottomToTop(), (std::vector<StackingOrder::Id>{kRing, 3, 2}))
      << "the ring sent to the bottom last";
}

// Another client may also move the ring itself below other windows: a change of its place
// (not each move, which leaves the order as it was) that leaves someone else's window above it.
TEST(StackingOrderTest, TellsWhenTheRingIsPutBelowAnotherWindow) {
  StackingOrder stacking;
  stacking.SetOwn(kRing, true);
  stacking.SetOwn(kRing + 1, true);
  stacking.Reset({1, kRing, kRing + 1});
  EXPECT_FALSE(stacking.Restacked(kRing, 1)) << "a move in place";
  EXPECT_FALSE(stacking.Covered(kRing)) << "only our own window above it";
  EXPECT_TRUE(stacking.Restacked(kRing, 0));
  EXPECT_TRUE(stacking.Covered(kRing)) << "lowered under window 1";
  EXPECT_TRUE(stacking.Restacked(kRing, kRing + 1));
  EXPECT_FALSE(stacking.Covered(kRing)) << "raised to the top";
  EXPECT_FALSE(stacking.Covered(42)) << "a window we never heard of";
}

// The stacking events are read along with the motion: every 50 ms of a steady stream, never
// on the first motion after a rest, and only every 150 ms when each motion comes after a pause.
TEST(StackingReadPaceTest, ReadsOffTheMotionsThatAreSeenMost) {
  constexpr std::uint32_t kWrap = 0xFFFFFFFF;
  const struct {
    const char* name;
    std::vector<std::uint32_t> times;  // the first comes after a rest
    std::vector<std::uint32_t> reads;  // the motions after which it reads
  } cases[] = {
      {"a steady stream, every 4 ms", {0, 4, 8, 48, 52, 56, 100, 104}, {52, 104}},
      {"motions 20 ms apart", {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}, {160}},
      {"a pause, then a steady stream", {0, 20, 40, 44, 48, 52}, {52}},
      {"a motion long after the last read, though no rest between", {0, 4, 500, 504}, {500}},
      {"a stream across the server time's wrap", {kWrap - 3, 0, 4, 8, 44, 48, 52}, {48}},
      {"a first motion long after the last read", {1000}, {}},
  };
  for (const auto& c : cases) {
    StackingReadPace pace;
    pace.ReadAfter(5000, true);  // an earlier movement: nothing of it may carry over
    std::vector<std::uint32_t> reads;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      if (pace.ReadAfter(c.times[i], i == 0)) reads.push_back(c.times[i]);
    }
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

TEST(OverlayPlacementTest, KeepsTheVisiblePartCentredWithinTheProtocol) {
  constexpr int kScreenWidth = 1280;
  constexpr int kScreenHeight = 1024;
  const struct {
    const char* name;
    int x, y, size;  // the form, as the program places it around the pointer
    OverlayPlacement expected;
  } cases[] = {
      {"an ordinary ring, exactly as given", 569, 441, 142, {569, 441, 142, 142, 0, 0, false}},
      {"partly off the screen, still as given", -71, -71, 142, {-71, -71, 142, 142, 0, 0, false}},
      {"twice the screen wide, more than twice as high",
       -640,
       -1536,
       2560,
       {-640, -1280, 2560, 2048, 0, 256, false}},
      // Centred on (640, 512): at most a screen's width and height each way.
      {"beyond the protocol's 16 bits",
       640 - 49999,
       512 - 49999,
       99999,
       {640 - 1280, 512 - 1024, 2560, 2048, 49999 - 1280, 49999 - 1024, false}},
      {"a pointer at the corner",
       -49999,
       -49999,
       99999,
       {-1280, -1024, 2560, 2048, 49999 - 1280, 49999 - 1024, false}},
      {"size zero", 640, 512, 0, {640, 512, 1, 1, 0, 0, true}},
      {"a negative size", 640, 512, -5, {640, 512, 1, 1, 0, 0, true}},
      {"a position past the protocol", 70000, -70000, 0, {32767, -32768, 1, 1, 0, 0, true}},
  };
  for (const auto& c : cases) {
    const OverlayPlacement p = PlaceOverlay(c.x, c.y, c.size, c.size, kScreenWidth, kScreenHeight);
    const OverlayPlacement& e = c.expected;
    EXPECT_EQ(std::tuple(p.x, p.y, p.width, p.height, p.offsetX, p.offsetY, p.empty),
              std::tuple(e.x, e.y, e.width, e.height, e.offsetX, e.offsetY, e.empty))
        << c.name;
    if (!p.empty) {
      // The X window's centre is the form's centre, to the pixel.
      EXPECT_EQ(p.x + p.width / 2, c.x + c.size / 2) << c.name;
    }
  }
}

}  // namespace
}  // namespace halvo::platform::x11
