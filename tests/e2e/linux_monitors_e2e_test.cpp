// The Linux program on X11 with two monitors of different sizes, the smaller set lower, on the
// real X server with its dummy video driver (Xvfb makes one monitor only): the ring centred on
// the pointer on each, whole across the seam, cut only at the outer edges, however the
// monitors are laid out while it runs; the settings dialog on a monitor whatever the layout;
// the tray menu at the pointer, on the monitor of the tray it was asked from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "linux_session.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

struct LinuxMonitorsTest : testing::Test {
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "Xorg takes a configuration of the tests' own from root only";
    session = std::make_unique<LinuxSession>(false, false, ServerOptions{.dummyOutputs = true});
  }

  // Starts the program and measures its ring.
  void Start() {
    session->StartProgram();
    const auto found = session->FindRing();
    ASSERT_TRUE(found) << session->StandardError();
    ring = *found;
    size = session->GeometryOf(ring).width;
  }

  // The ring centred on the pointer at each point, its band on both sides of its middle.
  void ExpectCentredAt(const std::vector<std::pair<int, int>>& points) {
    for (const auto& [x, y] : points) {
      const Geometry g = CentreRingAt(*session, ring, size, x, y);
      EXPECT_EQ(g.x, x - size / 2) << "pointer at " << x << "," << y;
      EXPECT_EQ(g.y, y - size / 2) << "pointer at " << x << "," << y;
    }
  }

  // The pixel's colour once it is `expected`, or after 2 s: the server shows a window that has
  // just moved a moment before the program has painted all of it again.
  Rgb PixelWhenPainted(int x, int y, Rgb expected) {
    Rgb seen = session->Pixel(x, y);
    for (int i = 0; i < 100 && seen != expected; ++i) {
      SleepFor(20ms);
      seen = session->Pixel(x, y);
    }
    return seen;
  }

  // Whole across a vertical seam at `x`: the band shows left and right of it at once.
  void ExpectWholeAcross(int x, int y) {
    const Geometry g = CentreRingAt(*session, ring, size, x, y);
    EXPECT_EQ(PixelWhenPainted(g.x + 3, g.y + g.height / 2, kRed), kRed)
        << "left of the seam at " << x;
    EXPECT_EQ(PixelWhenPainted(g.x + g.width - 4, g.y + g.height / 2, kRed), kRed)
        << "right of the seam at " << x;
  }

  std::unique_ptr<LinuxSession> session;
  Window ring = 0;
  int size = 0;
};

TEST_F(LinuxMonitorsTest, TheRingIsCentredOnEachMonitorAndWholeAcrossTheSeam) {
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 0, 0}, {1280, 1024, 1920, 300}}));
  Start();
  ASSERT_FALSE(HasFatalFailure());
  // Each monitor's middle and outer corners, and the seam.
  ExpectCentredAt({{960, 540}, {2560, 812}, {0, 0}, {1919, 1079}, {3199, 1323}, {1920, 500}});
  ExpectWholeAcross(1920, 600);
  // Laid out anew while it runs: the smaller monitor on the left, lower, the larger the
  // primary on its right.
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 1280, 0}, {1280, 1024, 0, 500}}));
  SleepFor(500ms);
  ExpectCentredAt({{640, 1000}, {2240, 540}, {0, 1523}, {3199, 0}});
  ExpectWholeAcross(1280, 800);
  // Back to one monitor.
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 0, 0}}));
  SleepFor(500ms);
  ExpectCentredAt({{960, 540}, {1919, 1079}});
}

// The dialog opens at its designed place, 620,130 of the desktop, where that is on a monitor;
// where the layout leaves that corner empty, at the same place within the primary monitor.
TEST_F(LinuxMonitorsTest, TheDialogOpensOnAMonitor) {
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 1280, 0}, {1280, 1024, 0, 500}}));
  Start();
  ASSERT_FALSE(HasFatalFailure());
  session->MovePointer(2000, 600);
  session->PressKeys({"Control_L", "Alt_L", "a"});
  const auto dialog = session->WaitNamed("Halvo 5 Settings");
  ASSERT_TRUE(dialog) << session->StandardError();
  const Geometry g = session->GeometryOf(*dialog);
  EXPECT_EQ(g.x, 1280 + 620);
  EXPECT_EQ(g.y, 130);
  session->PressKeys({"Return"});
  ASSERT_FALSE(session->WaitNamed("Halvo 5 Settings", false));
  // Where the designed place is on a monitor, it is kept.
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 0, 0}, {1280, 1024, 1920, 300}}));
  SleepFor(500ms);
  session->PressKeys({"Control_L", "Alt_L", "a"});
  const auto again = session->WaitNamed("Halvo 5 Settings");
  ASSERT_TRUE(again);
  const Geometry kept = session->GeometryOf(*again);
  EXPECT_EQ(kept.x, 1280 + 620) << "a place the user can see stays";
}

// A tray in the bottom right corner of the smaller, lower monitor: the menu opens at the
// pointer, wholly on that monitor (not pulled onto the primary one, nor out over the
// monitor's edge).
TEST_F(LinuxMonitorsTest, TheTrayMenuOpensAtThePointerOnTheTraysMonitor) {
  ASSERT_TRUE(session->SetMonitors({{1920, 1080, 0, 0}, {1280, 1024, 1920, 300}}));
  session->StartTray(1, "bottom", "right");
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const auto icon = session->FindTrayIcon();
  ASSERT_TRUE(icon) << "no icon in the tray; stderr: " << session->StandardError();
  const Geometry g = session->GeometryOf(*icon);
  const int x = g.x + g.width / 2, y = g.y + g.height / 2;
  ASSERT_GE(x, 1920) << "the tray is not on the second monitor";
  session->MovePointer(x, y);
  SleepFor(100ms);
  session->Button(1, true);
  const auto menu = session->FindMenu();
  session->Button(1, false);
  ASSERT_TRUE(menu) << "no menu";
  const Geometry m = session->GeometryOf(*menu);
  EXPECT_GE(m.x, 1920);
  EXPECT_GE(m.y, 300);
  EXPECT_LE(m.x + m.width, 1920 + 1280);
  EXPECT_LE(m.y + m.height, 300 + 1024);
  // Up from the pointer, and across it: moved left only as far as the monitor's edge asks.
  EXPECT_NEAR(m.y + m.height, y, 1) << "the menu's bottom edge is not at the pointer";
  EXPECT_LE(m.x, x);
  EXPECT_GE(m.x + m.width, x);
  session->PressKeys({"Escape"});
}

}  // namespace
}  // namespace halvo::e2e
