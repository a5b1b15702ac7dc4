// The ring on screen: it follows the pointer, draws its band in the outermost pixels, lets the
// pointer's clicks through its transparent middle and has no taskbar button.
// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <optional>

#include "ring_probe.h"
#include "wine_program.h"
#include "wine_session.h"

namespace halvo::e2e {
namespace {

struct RingE2ETest : ProgramTest {
  Geometry CentreAt(int x, int y) { return CentreRingAt(session, ring, size, x, y); }
};

TEST_F(RingE2ETest, IsASquareOfTheDesignSizeScaledByTheFont) {
  const Geometry g = session.GeometryOf(ring);
  EXPECT_EQ(g.width, g.height);
  // 142 at a text height of 13; Wine's substitute font measures 12 and gives 131.
  EXPECT_TRUE(g.width == 142 || g.width == 131) << g.width;
}

TEST_F(RingE2ETest, FollowsThePointerCentredOnItsHotSpot) {
  ExpectRingFollows(session, ring, size);
}

TEST_F(RingE2ETest, DrawsARedBandAroundATransparentMiddle) {
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  const int left = g.x;
  const int top = g.y;
  const int middle = size / 2;
  SleepFor(200ms);  // let the first paint land
  // The band: the outermost 10 pixels on the circle's left, right, top and bottom.
  EXPECT_EQ(session.Pixel(left + 4, top + middle), kRed);
  EXPECT_EQ(session.Pixel(left + size - 5, top + middle), kRed);
  EXPECT_EQ(session.Pixel(left + middle, top + 4), kRed);
  EXPECT_EQ(session.Pixel(left + middle, top + size - 5), kRed);
  // Everything else is transparent: the root window's black shows, never the sky-blue key.
  for (const auto& [x, y] : {std::pair{middle, middle},
                             {1, 1},
                             {size - 2, size - 2},
                             {14, middle},
                             {middle, size - 14}}) {
    const Rgb seen = session.Pixel(left + x, top + y);
    EXPECT_NE(seen, kSkyBlue) << x << "," << y;
    EXPECT_NE(seen, kRed) << x << "," << y;
  }
}

TEST_F(RingE2ETest, HasNoTaskbarButtonAndIsLayeredAndTopmost) {
  const ToolResult app = session.Tool({"exstyle", "THalvoApplication"});
  ASSERT_EQ(app.exitCode, 0);
  EXPECT_NE(std::stoul(app.output, nullptr, 16) & 0x80, 0u) << "WS_EX_TOOLWINDOW " << app.output;
  const ToolResult form = session.Tool({"exstyle", "TForm1"});
  ASSERT_EQ(form.exitCode, 0);
  EXPECT_EQ(std::stoul(form.output, nullptr, 16) & 0x80008, 0x80008u)
      << "WS_EX_LAYERED and WS_EX_TOPMOST " << form.output;
}

struct ClickThroughE2ETest : RingE2ETest {
  void SetUp() override {
    target.emplace(session.Display());
    RingE2ETest::SetUp();
  }
  std::optional<ClickTarget> target;
};

TEST_F(ClickThroughE2ETest, AClickAtThePointerReachesTheWindowBeneath) {
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  SleepFor(300ms);
  // The ring stands above the target (its band shows) and the target shows through its middle.
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed);
  EXPECT_EQ(session.Pixel(640, 512), (Rgb{0, 255, 0}));
  target->Presses();

  session.Click(640, 512);
  SleepFor(300ms);
  EXPECT_EQ(target->Presses(), 1) << "the click at the pointer did not reach the window beneath";
}

// A ring whose colour is the key colour (0x00F0CAA6, set in the settings file) is all key
// pixels: nothing of it shows.
struct KeyColouredRingE2ETest : testing::Test {
  void SetUp() override {
    WriteWholeFile(session.LocalSettingsPath(), "[Settings]\r\nColour=15780518\r\n");
    target.emplace(session.Display());
    session.StartProgram();
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << "no ring window appeared";
    ring = *found;
  }
  WineSession session;
  std::optional<ClickTarget> target;
  Window ring = 0;
};

TEST_F(KeyColouredRingE2ETest, IsInvisible) {
  const Geometry g = CentreRingAt(session, ring, 140, 640, 512);
  ASSERT_EQ(g.x, 640 - 140 / 2);
  SleepFor(300ms);
  for (const auto& [x, y] : {std::pair{4, 70}, {135, 70}, {70, 4}, {70, 70}, {1, 1}}) {
    EXPECT_EQ(session.Pixel(g.x + x, g.y + y), (Rgb{0, 255, 0})) << x << "," << y;
  }
}

}  // namespace
}  // namespace halvo::e2e
