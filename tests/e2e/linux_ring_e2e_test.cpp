// The Linux program on screen, on a bare X server and under a real window manager: the ring
// follows the pointer moved by a device and by a program, draws its band around a hole that
// shows and passes to what lies beneath, and stays out of the window manager's way.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <chrono>
#include <optional>

#include "linux_session.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

// The ring's side at the first start: the design size 142 scaled by the font's text height.
bool IsDesignSize(int size) {
  return size >= 120 && size <= 180;
}

// The Linux program started on a session with or without a window manager, its ring found.
struct LinuxRingTest : testing::TestWithParam<bool> {
  LinuxRingTest() : session(GetParam()) {}
  void Start() {
    program = session.StartProgram();
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << "no ring window appeared; stderr: " << session.StandardError();
    ring = *found;
    size = session.GeometryOf(ring).width;
  }
  Geometry CentreAt(int x, int y) { return CentreRingAt(session, ring, size, x, y); }

  LinuxSession session;
  pid_t program = -1;
  Window ring = 0;
  int size = 0;
};

std::string WithOrWithoutManager(const testing::TestParamInfo<bool>& param) {
  return param.param ? "UnderOpenbox" : "BareX";
}

TEST_P(LinuxRingTest, FollowsDeviceMotionCentredOnThePointer) {
  Start();
  ASSERT_TRUE(IsDesignSize(size)) << size;
  EXPECT_EQ(session.GeometryOf(ring).height, size);
  ExpectRingFollows(session, ring, size);
}

TEST_P(LinuxRingTest, FollowsAPointerWarpedByAProgramWithin100Ms) {
  Start();
  for (const auto& [x, y] : {std::pair{500, 400}, {0, 0}, {1279, 1023}, {700, 300}}) {
    const auto start = std::chrono::steady_clock::now();
    session.WarpPointer(x, y);
    const Geometry g = session.WaitGeometry(
        ring, [&](const Geometry& at) { return at.x == x - size / 2 && at.y == y - size / 2; },
        100ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(g.x, x - size / 2) << "warp to " << x << "," << y << " not followed in "
                                 << took.count() << " ms";
    EXPECT_EQ(g.y, y - size / 2);
  }
}

TEST_P(LinuxRingTest, DrawsARedBandAroundAHoleThatShowsAndPassesToTheWindowBeneath) {
  ClickTarget target(session.Display());
  Start();
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  SleepFor(300ms);
  const int middle = size / 2;
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + middle), kRed);
  EXPECT_EQ(session.Pixel(g.x + size - 5, g.y + middle), kRed);
  EXPECT_EQ(session.Pixel(g.x + middle, g.y + 4), kRed);
  EXPECT_EQ(session.Pixel(g.x + middle, g.y + size - 5), kRed);
  for (const auto& [x, y] : {std::pair{middle, middle},
                             {1, 1},
                             {size - 2, size - 2},
                             {16, middle},
                             {middle, size - 16}}) {
    EXPECT_EQ(session.Pixel(g.x + x, g.y + y), kGreen) << x << "," << y;
  }
  target.Presses();
  session.Click(640, 512);
  SleepFor(300ms);
  EXPECT_EQ(target.Presses(), 1) << "the click at the pointer did not reach the window beneath";
}

TEST_P(LinuxRingTest, ColouredLikeTheKeyItIsInvisible) {
  WriteWholeFile(session.SettingsPath(), "[Settings]\r\nColour=15780518\r\n");
  ClickTarget target(session.Display());
  Start();
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  SleepFor(300ms);
  for (const auto& [x, y] : {std::pair{4, 70}, {135, 70}, {70, 4}, {70, 70}, {1, 1}}) {
    EXPECT_EQ(session.Pixel(g.x + x, g.y + y), kGreen) << x << "," << y;
  }
}

TEST_P(LinuxRingTest, IsOnTopAgainWhenAnotherWindowComesOverIt) {
  Start();
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  // Mapped after the ring, so above it until the ring answers.
  ClickTarget cover(session.Display());
  SleepFor(300ms);
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed) << "the ring stayed below";
  EXPECT_EQ(session.Pixel(640, 512), kGreen);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LinuxRingTest, testing::Values(false, true),
                         WithOrWithoutManager);

// Under a window manager: no frame, no entry in its lists, never moved by it, and above a
// window that asked to stay above.
struct ManagedLinuxRingTest : LinuxRingTest {};

TEST_P(ManagedLinuxRingTest, IsLeftAloneByTheWindowManagerAndStaysOnTop) {
  Start();
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  EXPECT_EQ(session.ParentOf(ring), DefaultRootWindow(session.Display())) << "framed";
  const auto clients = session.ClientList();
  EXPECT_EQ(std::count(clients.begin(), clients.end(), ring), 0) << "listed as a client";

  const Window above = session.CreateAboveWindow(500, 400, 300, 300, 0x0000FF);
  SleepFor(500ms);
  EXPECT_EQ(session.GeometryOf(ring).x, 640 - size / 2) << "moved by the window manager";
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed) << "the ring is below the window";
  EXPECT_EQ(session.Pixel(g.x + size / 2, g.y + size / 2), kBlue);  // seen through the hole
  XDestroyWindow(session.Display(), above);
}

INSTANTIATE_TEST_SUITE_P(Openbox, ManagedLinuxRingTest, testing::Values(true),
                         WithOrWithoutManager);

}  // namespace
}  // namespace halvo::e2e
