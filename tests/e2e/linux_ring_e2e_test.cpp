// The Linux program on screen, on a bare X server and under a real window manager: the ring
// follows the pointer moved by a device and by a program, draws its band around a hole that
// shows and passes to what lies beneath, and stays out of the window manager's way.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "linux_session.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

// The ring's side at the first start: the design size 142 scaled by the text height / 13 of
// its form's font ("MS Sans Serif", 11 pixels), as this desktop resolves that font.
int DesignSize() {
  FILE* probe = popen(HALVO5_TEXT_HEIGHT_PROBE " 'MS Sans Serif' 11 2>/dev/null", "r");
  int textHeight = 0;
  if (probe == nullptr) return 0;
  if (std::fscanf(probe, "%d", &textHeight) != 1) textHeight = 0;
  pclose(probe);
  return static_cast<int>(std::lround(142.0 * textHeight / 13));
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
  const int expected = DesignSize();
  ASSERT_GT(expected, 0) << "the text height probe gave no answer";
  EXPECT_EQ(size, expected);
  EXPECT_EQ(session.GeometryOf(ring).height, size);
  ExpectRingFollows(session, ring, size);
}

// Each warp comes at once after device motion: the follower must see that the motion ended.
TEST_P(LinuxRingTest, FollowsAPointerWarpedByAProgramWithin100Ms) {
  Start();
  for (const auto& [x, y] : {std::pair{500, 400}, {0, 0}, {1279, 1023}, {700, 300}}) {
    for (int i = 0; i < 10; ++i) {
      session.MovePointer(600 + i, 600);
      SleepFor(4ms);
    }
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

// Another client's hand on the ring's window is undone at once: lowered, unmapped, taken
// into a window that then goes, made a window for the window manager. The ring is back,
// mapped, at the root, unmanaged and on top, following the pointer, and Ctrl+Alt+S does what
// it says.
TEST_P(LinuxRingTest, WhatAnotherClientDoesToItsWindowIsUndone) {
  Start();
  ::Display* d = session.Display();
  ClickTarget cover(d);  // green, mapped after the ring: the ring answers by rising over it
  int x = 500;
  // The ring as the program means it, within a second; how long that took.
  const auto expectRestored = [&](const char* what) {
    const auto start = std::chrono::steady_clock::now();
    bool restored = false;
    for (int i = 0; i < 100 && !restored; ++i) {
      const auto found = session.FindRing(0ms);
      XWindowAttributes a{};
      restored = found && XGetWindowAttributes(d, *found, &a) != 0 && a.override_redirect &&
                 session.ParentOf(*found) == DefaultRootWindow(d) &&
                 session.Pixel(session.GeometryOf(*found).x + 4,
                               session.GeometryOf(*found).y + size / 2) == kRed;
      if (restored) ring = *found;
      if (!restored) SleepFor(10ms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(restored) << what << ": the ring was not put back";
    std::printf("%s: ring put back within %lld ms\n", what, static_cast<long long>(took.count()));
    x += 40;
    const Geometry g = CentreAt(x, 500);
    EXPECT_EQ(g.x, x - size / 2) << what << ": the ring no longer follows";
  };
  ASSERT_EQ(CentreAt(x, 500).x, x - size / 2);
  SleepFor(300ms);

  XLowerWindow(d, ring);
  XSync(d, False);
  expectRestored("lowered");

  XUnmapWindow(d, ring);
  XSync(d, False);
  expectRestored("unmapped");
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, false)) << "the first Ctrl+Alt+S did not hide it";
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, true)) << "Ctrl+Alt+S did not show it again";

  const Window taker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  XReparentWindow(d, ring, taker, 0, 0);
  XDestroyWindow(d, taker);
  XSync(d, False);
  expectRestored("taken into a window that went");

  XSetWindowAttributes managed{};
  managed.override_redirect = False;
  XChangeWindowAttributes(d, ring, CWOverrideRedirect, &managed);
  XSync(d, False);
  session.PressKeys({"Control_L", "Alt_L", "s"});
  ASSERT_TRUE(session.WaitViewable(ring, false));
  session.PressKeys({"Control_L", "Alt_L", "s"});
  expectRestored("made a managed window and shown again");
  EXPECT_TRUE(session.Running(program));
}

// A window that comes over the ring while the pointer moves is not waited out: the ring is
// back on top while the motion goes on.
TEST_P(LinuxRingTest, IsOnTopAgainWhileThePointerKeepsMoving) {
  Start();
  CentreAt(400, 512);
  std::optional<ClickTarget> cover;
  Rgb band{};
  for (int i = 0; i < 100; ++i) {
    session.MovePointer(400 + i, 512);
    SleepFor(4ms);
    if (i == 20) cover.emplace(session.Display());
    if (i == 60) {
      const Geometry g = session.GeometryOf(ring);
      band = session.Pixel(g.x + 4, g.y + size / 2);
    }
  }
  EXPECT_EQ(band, kRed) << "the ring stayed below while the pointer moved";
}

// Raised over the ring again and again, the same window names the same sibling each time:
// each time the ring must come back over it.
TEST_P(LinuxRingTest, IsOnTopAgainEachTimeTheSameWindowIsRaisedOverIt) {
  Start();
  const Geometry g = CentreAt(640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  ::Display* d = session.Display();
  // Override-redirect, as menus and tooltips are: no window manager stands between its raises
  // and the stacking.
  ClickTarget other(d);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  for (int round = 1; round <= 4; ++round) {
    SleepFor(300ms);
    XSync(d, True);
    XRaiseWindow(d, other.window);
    XSync(d, False);
    // The raise happened: the window was restacked ...
    bool restacked = false;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!restacked && std::chrono::steady_clock::now() < end) {
      XEvent event;
      if (XCheckTypedWindowEvent(d, DefaultRootWindow(d), ConfigureNotify, &event)) {
        restacked = event.xconfigure.window == other.window;
      } else {
        SleepFor(5ms);
      }
    }
    EXPECT_TRUE(restacked) << "round " << round << ": the window was not raised";
    // ... and the ring came back over it.
    SleepFor(300ms);
    EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed) << "round " << round;
    EXPECT_EQ(session.Pixel(640, 512), kGreen) << "round " << round;
  }
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
}

// Milliseconds from a device's motion to the ring's ConfigureNotify centring it there; -1
// when it did not come within `timeout`.
double MillisecondsToFollow(XSession& session, Window ring, int size, int x, int y,
                            std::chrono::milliseconds timeout) {
  ::Display* d = session.Display();
  XSelectInput(d, ring, StructureNotifyMask);
  XSync(d, True);
  const auto start = std::chrono::steady_clock::now();
  session.MovePointer(x, y);
  while (std::chrono::steady_clock::now() - start < timeout) {
    XEvent event;
    if (XCheckTypedWindowEvent(d, ring, ConfigureNotify, &event)) {
      if (event.xconfigure.x == x - size / 2 && event.xconfigure.y == y - size / 2) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
      }
    } else {
      SleepFor(1ms);
    }
  }
  return -1;
}

// While another program holds the pointer (a drag, an open menu), device motion is still
// reported to us, as XInput 2.2 promises: the ring follows at once, not at the next slow check.
TEST_P(LinuxRingTest, FollowsAtOnceWhileAnotherProgramHoldsAPointerGrab) {
  Start();
  ::Display* d = session.Display();
  CentreAt(100, 100);
  ASSERT_EQ(XGrabPointer(d, DefaultRootWindow(d), False, PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  std::vector<double> lags;
  for (int i = 0; i < 10; ++i) {
    const int x = 300 + 70 * i;
    const double lag = MillisecondsToFollow(session, ring, size, x, 400 + 30 * (i % 3), 300ms);
    EXPECT_GE(lag, 0) << "not followed to x " << x << " within 300 ms";
    EXPECT_LE(lag, 100) << "followed to x " << x << " only after " << lag << " ms";
    lags.push_back(lag < 0 ? 1e9 : lag);
  }
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  // A slow check of the pointer alone would take 40 ms on average.
  std::ranges::sort(lags);
  EXPECT_LE(lags[lags.size() / 2], 20) << "median lag " << lags[lags.size() / 2] << " ms";
}

// Sizes from a hand-edited file: drawn within the protocol's limits, centred on the pointer,
// with no warning; and stored back as they were.
TEST_P(LinuxRingTest, SizesBeyondTheProtocolAreDrawnWithinItAndStoredUnchanged) {
  const struct {
    const char* size;
    int width;  // the X window's, on the 1280 x 1024 screen
    int height;
  } cases[] = {{"99999", 2560, 2048}, {"40000", 2560, 2048}, {"0", 1, 1}, {"-5", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Size=") + c.size);
    WriteWholeFile(session.SettingsPath(), std::string("[Settings]\r\nSize=") + c.size + "\r\n");
    session.MovePointer(640, 512);
    program = session.StartProgram();
    // An empty ring is a window of one pixel, which the search for a ring passes over.
    if (c.width > 1) {
      ASSERT_TRUE(session.FindRing()) << session.StandardError();
      SleepFor(500ms);
    } else {
      SleepFor(2s);
    }
    const std::vector<Window> named = session.WindowsNamed("Halvo 5");
    ASSERT_EQ(named.size(), 1u) << session.StandardError();
    const Geometry g = session.GeometryOf(named.front());
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    if (c.width > 1) {
      EXPECT_EQ(g.x + g.width / 2, 640);
      EXPECT_EQ(g.y + g.height / 2, 512);
    }
    kill(program, SIGTERM);
    ASSERT_EQ(session.WaitExit(program, 10s), 0);
    const std::string settings = ReadWholeFile(session.SettingsPath()).value_or("");
    EXPECT_NE(settings.find(std::string("Size=") + c.size + "\r\n"), std::string::npos) << settings;
    for (const char* warning : {"QImage", "QPainter", "QPixmap", "QBitmap", "X Error"}) {
      EXPECT_EQ(session.StandardError().find(warning), std::string::npos)
          << session.StandardError();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, LinuxRingTest, testing::Values(false, true),
                         WithOrWithoutManager);

// A screen of 16 bits a pixel (5-6-5): the ring is sent in the screen's own pixel format, its
// band pure red there, its middle the screen beneath.
TEST(LinuxRingDepthTest, DrawsInTheScreensOwnPixelFormat) {
  LinuxSession session(false, false, {.depth = 16});
  ::Display* d = session.Display();
  ASSERT_EQ(DefaultDepth(d, DefaultScreen(d)), 16);
  const auto raw = [d](int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : ~0UL;
    if (image != nullptr) XDestroyImage(image);
    return pixel;
  };
  const unsigned long beneath = raw(640, 512);
  session.StartProgram();
  const auto ring = session.FindRing();
  ASSERT_TRUE(ring) << session.StandardError();
  const int size = session.GeometryOf(*ring).width;
  const Geometry g = CentreRingAt(session, *ring, size, 640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  SleepFor(300ms);
  EXPECT_EQ(raw(g.x + 4, g.y + size / 2), 0xF800UL) << "the band is not red";
  EXPECT_EQ(raw(g.x + size - 5, g.y + size / 2), 0xF800UL);
  EXPECT_EQ(raw(640, 512), beneath) << "the middle is not the screen beneath";
  EXPECT_EQ(session.StandardError().find("cannot"), std::string::npos) << session.StandardError();
}

// Under a compositing manager with shadows and fading (picom's sample configuration), over a
// white window: nothing but the band changes, no shadow around it or in its hole.
TEST(LinuxCompositorTest, UnderPicomNothingButTheBandChanges) {
  LinuxSession session;
  const Window white = session.CreateTopLevel(0, 0, 1280, 1024, 0xFFFFFF);
  session.StartCompositor();
  session.StartProgram();
  const auto found = session.FindRing();
  ASSERT_TRUE(found) << session.StandardError();
  const Window ring = *found;
  const int size = session.GeometryOf(ring).width;
  const Geometry g = CentreRingAt(session, ring, size, 640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  SleepFor(1500ms);  // past any fading in
  EXPECT_EQ(session.AtomNames(ring, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DND"});
  const Rgb kWhite{255, 255, 255};
  const int middle = size / 2;
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + middle), kRed);
  EXPECT_EQ(session.Pixel(g.x + size - 5, g.y + middle), kRed);
  for (int d = 1; d <= 14; ++d) {
    // Outside the window on each side, and inside the hole next to the band.
    for (const auto& [x, y] : {std::pair{g.x - d, g.y + middle},
                               {g.x + size - 1 + d, g.y + middle},
                               {g.x + middle, g.y - d},
                               {g.x + middle, g.y + size - 1 + d},
                               {g.x + 11 + d, g.y + middle},
                               {g.x + middle, g.y + 11 + d}}) {
      EXPECT_EQ(session.Pixel(x, y), kWhite) << x - g.x << "," << y - g.y << " from the ring";
    }
  }
  EXPECT_EQ(session.Pixel(g.x + 1, g.y + 1), kWhite) << "the window's corner";
  XDestroyWindow(session.Display(), white);
}

// Under a compositing manager the ring is blended: its band's edges mix with what is beneath,
// nothing else of its window shows, and no part of it takes a click. Where the manager stops,
// the ring is the shaped one again, and smooth once more when it comes back.
struct LinuxSmoothRingTest : testing::Test {
  static constexpr Rgb kWhite{255, 255, 255};

  // Starts the program (on `settings` when given) over a white window under picom, with the
  // ring centred on the screen.
  void Start(const char* settings = nullptr) {
    white = session.CreateTopLevel(0, 0, 1280, 1024, 0xFFFFFF);
    session.StartCompositor();
    if (settings != nullptr) WriteWholeFile(session.SettingsPath(), settings);
    session.StartProgram();
    FindAndCentre();
  }
  void FindAndCentre() {
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << session.StandardError();
    ring = *found;
    size = session.GeometryOf(ring).width;
    g = CentreRingAt(session, ring, size, 640, 512);
    ASSERT_EQ(g.x, 640 - size / 2);
    SleepFor(1500ms);  // past any fading in
  }
  int Depth() {
    XWindowAttributes a{};
    XGetWindowAttributes(session.Display(), ring, &a);
    return a.depth;
  }
  // The pixels on the diagonal from the window's corner to its middle.
  std::vector<Rgb> Diagonal() {
    std::vector<Rgb> pixels;
    for (int d = 0; d <= size / 2; ++d) pixels.push_back(session.Pixel(g.x + d, g.y + d));
    return pixels;
  }
  // Pixels that are neither the band's colour nor the window beneath: a blend of the two.
  static int Blended(const std::vector<Rgb>& pixels, Rgb band) {
    int blended = 0;
    for (const Rgb& p : pixels) blended += p != band && p != kWhite;
    return blended;
  }

  LinuxSession session;
  Window white = 0;
  Window ring = 0;
  int size = 0;
  Geometry g;
};

TEST_F(LinuxSmoothRingTest, TheBandsEdgesAreBlendedAndTheRestIsExactlyTheWindowBeneath) {
  Start();
  EXPECT_EQ(Depth(), 32) << "not drawn with per-pixel alpha";
  const std::vector<Rgb> diagonal = Diagonal();
  // From the corner in: white, the outer edge's blend, red, the inner edge's blend, white.
  EXPECT_EQ(diagonal.front(), kWhite);
  EXPECT_EQ(diagonal.back(), kWhite) << "the middle";
  EXPECT_GE(Blended(diagonal, kRed), 2) << "no blended edges";
  const auto firstRed = std::find(diagonal.begin(), diagonal.end(), kRed);
  ASSERT_NE(firstRed, diagonal.end()) << "no band";
  const auto firstNonWhite =
      std::find_if(diagonal.begin(), diagonal.end(), [](const Rgb& p) { return p != kWhite; });
  EXPECT_LT(firstNonWhite, firstRed) << "the outer edge is not blended";
  for (auto it = firstNonWhite; it != firstRed; ++it) {
    EXPECT_EQ(it->r, 255) << "a blend of red and white, not of the key colour: " << *it;
    EXPECT_EQ(it->g, it->b) << *it;
  }
  session.Screenshot(g.x, g.y, size, size, HALVO5_EVIDENCE_DIR "/linux-smooth-ring.png");
  const int middle = size / 2;
  for (int d = 1; d <= 14; ++d) {
    for (const auto& [x, y] : {std::pair{g.x - d, g.y + middle},
                               {g.x + size - 1 + d, g.y + middle},
                               {g.x + middle, g.y - d},
                               {g.x + middle, g.y + size - 1 + d},
                               {g.x + 12 + d, g.y + middle}}) {
      EXPECT_EQ(session.Pixel(x, y), kWhite) << x - g.x << "," << y - g.y << " from the ring";
    }
  }
  XDestroyWindow(session.Display(), white);
}

TEST_F(LinuxSmoothRingTest, NoPartOfItTakesAClick) {
  Start();
  ClickTarget beneath(session.Display());
  SleepFor(300ms);  // the ring comes back over it
  const int middle = size / 2;
  for (const auto& [x, y] : {std::pair{g.x + middle, g.y + middle}, {g.x + 4, g.y + middle}}) {
    session.Click(x, y);
    SleepFor(100ms);
    EXPECT_EQ(beneath.Presses(), 1) << "a click at " << x - g.x << "," << y - g.y
                                    << " from the ring did not reach the window beneath";
  }
}

TEST_F(LinuxSmoothRingTest, AKeyColouredRingIsInvisible) {
  Start("[Settings]\r\nColour=15780518\r\n");  // the key, 0x00F0CAA6
  const std::vector<Rgb> diagonal = Diagonal();
  EXPECT_EQ(Blended(diagonal, kWhite), 0) << "something of the ring shows";
  for (int x = g.x; x < g.x + size; x += 3) {
    EXPECT_EQ(session.Pixel(x, g.y + size / 2), kWhite) << x - g.x << " across the middle";
  }
}

TEST_F(LinuxSmoothRingTest, IsTheShapedRingWhileNoCompositorRunsAndSmoothAgainWhenOneDoes) {
  Start();
  ASSERT_EQ(Depth(), 32);
  ASSERT_TRUE(session.StopCompositor());
  SleepFor(500ms);
  FindAndCentre();
  EXPECT_EQ(Depth(), 24) << "still blended with no compositor";
  const std::vector<Rgb> shaped = Diagonal();
  EXPECT_EQ(Blended(shaped, kRed), 0) << "blended pixels without a compositor";
  EXPECT_NE(std::find(shaped.begin(), shaped.end(), kRed), shaped.end()) << "no band";
  EXPECT_EQ(shaped.back(), kWhite) << "the middle";
  EXPECT_EQ(session.WindowsNamed("Halvo 5").size(), 1u) << "the old window stayed";

  session.StartCompositor();
  SleepFor(500ms);
  FindAndCentre();
  EXPECT_EQ(Depth(), 32) << "not smooth again under the new compositor";
  EXPECT_GE(Blended(Diagonal(), kRed), 2);
  EXPECT_EQ(session.WindowsNamed("Halvo 5").size(), 1u);
}

// A server without an extension the ring uses (hidden from the program by a filter, as Xvfb
// cannot run without them): the ring still follows device motion and warps, comes back on top,
// hears its hot keys and is repainted when shown again; the program says what it lacks.
struct LinuxFallbackTest : testing::TestWithParam<std::string> {
  LinuxFallbackTest() : session(false, false, {.hiddenExtensions = {GetParam()}}) {}
  LinuxSession session;
};

TEST_P(LinuxFallbackTest, FollowsStaysOnTopHearsItsKeysAndRepaints) {
  const bool noShape = GetParam() == "SHAPE";
  session.StartProgram();
  const auto found = session.FindRing();
  ASSERT_TRUE(found) << session.StandardError();
  const Window ring = *found;
  const int size = session.GeometryOf(ring).width;
  EXPECT_NE(session.StandardError().find(noShape ? "has no XShape" : "has no XInput 2"),
            std::string::npos)
      << session.StandardError();
  ExpectRingFollows(session, ring, size);
  session.WarpPointer(500, 400);
  EXPECT_EQ(session
                .WaitGeometry(
                    ring, [&](const Geometry& g) { return g.x == 500 - size / 2; }, 100ms)
                .x,
            500 - size / 2)
      << "a warp was not followed within 100 ms";

  const Geometry g = CentreRingAt(session, ring, size, 640, 512);
  ASSERT_EQ(g.x, 640 - size / 2);
  ClickTarget cover(session.Display());  // mapped over the ring
  SleepFor(300ms);
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed) << "the ring stayed below";
  // Without XShape there is no hole: the key colour shows.
  EXPECT_EQ(session.Pixel(640, 512), noShape ? kSkyBlue : kGreen);

  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, false)) << "Ctrl+Alt+S did not hide the ring";
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kGreen);
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, true)) << "Ctrl+Alt+S did not show the ring";
  SleepFor(300ms);
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + size / 2), kRed) << "not repainted when shown";
}

INSTANTIATE_TEST_SUITE_P(Without, LinuxFallbackTest, testing::Values("XInputExtension", "SHAPE"),
                         [](const testing::TestParamInfo<std::string>& param) {
                           return param.param == "SHAPE" ? std::string("XShape")
                                                         : std::string("XInput");
                         });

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

  const Window above = session.CreateTopLevel(500, 400, 300, 300, 0x0000FF, true);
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
