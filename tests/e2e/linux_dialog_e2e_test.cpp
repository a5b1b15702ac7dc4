// The Linux program's settings dialog, on a bare X server and under a window manager: where it
// opens and how the window manager is asked to treat it, every control changing the ring live,
// the keyboard of a dialog, and what it keeps between openings and stores at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>

#include "linux_session.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

constexpr long kMwmFunctionsFlag = 1;
constexpr long kMwmFunctionMinimize = 8;
constexpr long kMwmFunctionMaximize = 16;
constexpr long kMwmFunctionClose = 32;

struct LinuxDialogTest : testing::TestWithParam<bool> {
  LinuxDialogTest() : session(GetParam()) {}

  void SetUp() override {
    program = session.StartProgram();
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << "no ring; stderr: " << session.StandardError();
    ring = *found;
    SleepFor(300ms);
    size = session.GeometryOf(ring).width;
    // The first run shows the design size 142 scaled by the font's text height / 13.
    textHeight = static_cast<int>(std::lround(size * 13.0 / 142));
  }

  int Scale(int design) const {
    return static_cast<int>(std::lround(design * static_cast<double>(textHeight) / 13));
  }
  bool Managed() const { return GetParam(); }

  std::optional<Window> Open() {
    session.PressKeys({"Control_L", "Alt_L", "a"});
    const auto dialog = session.WaitNamed("Halvo 5 Settings");
    SleepFor(300ms);
    return dialog;
  }
  bool WaitClosed() { return !session.WaitNamed("Halvo 5 Settings", false).has_value(); }

  // A point of the dialog's client area, in design units, on the screen.
  std::pair<int, int> At(Window dialog, int designX, int designY) {
    const Geometry client = session.GeometryOf(dialog);
    return {client.x + Scale(designX), client.y + Scale(designY)};
  }
  // Clicks as a user does: the pointer goes there, the ring follows it, and the click lands
  // in the ring's open middle.
  void ClickAt(std::pair<int, int> at, unsigned button = 1) {
    CentreRingAt(session, ring, session.GeometryOf(ring).width, at.first, at.second);
    SleepFor(100ms);
    session.Button(button, true);
    session.Button(button, false);
    SleepFor(200ms);
  }
  // The ring as it is now, centred on a quiet spot left of the dialog.
  Geometry RingAt(int x = 300, int y = 600) {
    CentreRingAt(session, ring, session.GeometryOf(ring).width, x, y);
    SleepFor(200ms);
    return session.GeometryOf(ring);
  }
  void Keys(std::initializer_list<const char*> keys, int times = 1) {
    for (int i = 0; i < times; ++i) {
      for (const char* key : keys) session.PressKeys({key});
      SleepFor(15ms);
    }
    SleepFor(200ms);
  }

  // Design places in the dialog's client area: the right half of the shape group, the
  // right arrow and the trough of each bar, two swatches.
  static constexpr std::pair<int, int> kRectangle{8 + 8 + 124 + 40, 8 + 27};
  static constexpr int kDiameterBarY = 64 + 24 + 4;
  static constexpr int kBandBarY = 120 + 24 + 4;
  static constexpr std::pair<int, int> kBlueSwatch{8 + 136 + 12, 176 + 56 + 12};
  static constexpr std::pair<int, int> kGreenSwatch{8 + 72 + 12, 176 + 24 + 12};

  LinuxSession session;
  pid_t program = -1;
  Window ring = 0;
  int size = 0;
  int textHeight = 13;
};

// A session without a notification server, where the program tells of the missing tray in a
// box of its own.
struct LinuxDialogWithNoticeTest : LinuxDialogTest {
  void SetUp() override {
    ASSERT_TRUE(session.StopNotifications());
    LinuxDialogTest::SetUp();
  }
};

std::string Desktop(const testing::TestParamInfo<bool>& param) {
  return param.param ? "UnderOpenbox" : "BareX";
}

TEST_P(LinuxDialogTest, OpensAtItsPlaceWithItsSizeAndAsksToStayOnTopOffTheTaskbar) {
  session.MovePointer(400, 300);
  const auto dialog = Open();
  ASSERT_TRUE(dialog) << "Ctrl+Alt+A opened no dialog; stderr: " << session.StandardError();
  const Geometry client = session.GeometryOf(*dialog);
  EXPECT_NEAR(client.width, Scale(289), 2);
  EXPECT_NEAR(client.height, Scale(329), 2);
  // Its place is its frame's top-left corner, as on Windows.
  const Geometry outer = session.GeometryOf(Managed() ? session.ParentOf(*dialog) : *dialog);
  EXPECT_EQ(outer.x, 620);
  EXPECT_EQ(outer.y, 130);

  // A caption bar and a sizeable frame, no window menu or frame buttons asked for.
  const std::vector<long> motif = session.Cardinals(*dialog, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 2u);
  EXPECT_NE(motif[0] & kMwmFunctionsFlag, 0);
  EXPECT_EQ(motif[1] & (kMwmFunctionMinimize | kMwmFunctionMaximize | kMwmFunctionClose), 0);
  if (Managed()) {
    const std::vector<long> frame = session.Cardinals(*dialog, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_GT(frame[2], 0) << "no caption bar";
    const std::vector<std::string> states = session.AtomNames(*dialog, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
      EXPECT_NE(std::ranges::find(states, state), states.end()) << state;
    }
    const std::vector<Window> clients = session.ClientList();
    EXPECT_NE(std::ranges::find(clients, *dialog), clients.end()) << "not managed";
  }

  // The program's icon, 32 pixels among its sizes: blue where the outer circle touches the left
  // edge, clear in the corner.
  const std::vector<long> icons = session.Cardinals(*dialog, "_NET_WM_ICON");
  std::size_t at = 0;
  while (at + 2 < icons.size() && icons[at] != 32) at += 2 + icons[at] * icons[at + 1];
  ASSERT_LT(at + 2 + 32 * 32, icons.size() + 1) << "no 32-pixel icon";
  const auto argb = [&](int x, int y) {
    return static_cast<unsigned long>(icons[at + 2 + y * 32 + x]) & 0xFFFFFFFF;
  };
  EXPECT_EQ(argb(0, 16), 0xFF0000FFu);
  EXPECT_EQ(argb(0, 0) >> 24, 0u);

  // The ring keeps following the pointer while the dialog is open.
  const Geometry r = RingAt(450, 320);
  EXPECT_EQ(r.x, 450 - size / 2);
  session.Screenshot(300, 100, 620, 420,
                     std::string(HALVO5_EVIDENCE_DIR) + "/linux-settings-dialog" +
                         (Managed() ? "-openbox" : "") + ".png");
}

// Stacking among managed windows needs a window manager.
using ManagedLinuxDialogTest = LinuxDialogTest;

TEST_P(ManagedLinuxDialogTest, StaysAboveANewWindow) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  const Window other = session.CreateTopLevel(600, 100, 400, 400, 0x00FF00);
  SleepFor(500ms);
  // The probed point lies in both windows: the new one was placed over the dialog ...
  const auto [x, y] = At(*dialog, 250, 20);
  const Geometry g = session.GeometryOf(other);
  ASSERT_TRUE(x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height)
      << "the new window at " << g.x << "," << g.y << " " << g.width << "x" << g.height
      << " does not cover " << x << "," << y;
  // ... yet there the dialog still shows, not the green window.
  EXPECT_NE(session.Pixel(x, y), (Rgb{0, 255, 0})) << "the new window came over the dialog";
  // Beyond the dialog the new window shows.
  EXPECT_EQ(session.Pixel(g.x + g.width - 5, g.y + g.height - 5), (Rgb{0, 255, 0}));
}

// Minimised by the user, the dialog has no taskbar entry to come back by: Ctrl+Alt+A (and
// Settings) restore it and raise it.
TEST_P(ManagedLinuxDialogTest, AMinimisedDialogIsRestoredWhenShownAgain) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  ::Display* d = session.Display();
  // ICCCM: a client asks for its window to be iconified with WM_CHANGE_STATE to the root.
  XEvent iconify{};
  iconify.xclient.type = ClientMessage;
  iconify.xclient.window = *dialog;
  iconify.xclient.message_type = XInternAtom(d, "WM_CHANGE_STATE", False);
  iconify.xclient.format = 32;
  iconify.xclient.data.l[0] = 3;  // IconicState
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &iconify);
  XSync(d, False);
  ASSERT_TRUE(session.WaitViewable(*dialog, false)) << "the window manager did not minimise it";
  session.PressKeys({"Control_L", "Alt_L", "a"});
  EXPECT_TRUE(session.WaitViewable(*dialog, true)) << "Ctrl+Alt+A did not bring it back";
  SleepFor(300ms);
  const auto [x, y] = At(*dialog, 250, 20);
  EXPECT_NE(session.Pixel(x, y), (Rgb{0, 0, 0})) << "restored but not drawn";
}

TEST_P(LinuxDialogTest, SwatchesColourTheRingAtOnceWithEitherButton) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  ClickAt(At(*dialog, kBlueSwatch.first, kBlueSwatch.second), 1);
  Geometry g = RingAt();
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + g.height / 2), kBlue);
  ClickAt(At(*dialog, kGreenSwatch.first, kGreenSwatch.second), 3);
  g = RingAt();
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + g.height / 2), (Rgb{0, 128, 0}));
}

TEST_P(LinuxDialogTest, RectangleOptionAndBothBarsChangeTheRingLive) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  ClickAt(At(*dialog, kRectangle.first, kRectangle.second));
  Geometry g = RingAt();
  EXPECT_TRUE(IsRectangle(session, g, kRed)) << "the ring is not a square band";

  // The diameter bar's right arrow adds 3; a click in the trough right of the thumb adds 1.
  const auto [barLeft, diameterY] = At(*dialog, 16, kDiameterBarY);
  const int barRight = barLeft + Scale(249);
  ClickAt({barRight - 3, diameterY});
  g = RingAt();
  EXPECT_EQ(g.width, size + 3);
  EXPECT_EQ(g.height, size + 3);
  EXPECT_EQ(g.x, 300 - (size + 3) / 2);
  ClickAt({barLeft + (barRight - barLeft) * 3 / 4, diameterY});
  EXPECT_EQ(RingAt().width, size + 4);

  // The band width bar's arrow adds 1 to the band.
  const int bandY = At(*dialog, 16, kBandBarY).second;
  ClickAt({barRight - 3, bandY});
  g = RingAt();
  EXPECT_NEAR(BandWidth(session, g, kRed), 11, 1);
}

// The box that tells of the missing tray (and names Ctrl+Alt+A) waits for nobody: while it
// shows, the dialog changes the ring by keys and by clicks.
TEST_P(LinuxDialogWithNoticeTest, TheDialogChangesTheRingWhileTheNoTrayBoxShows) {
  const auto box = session.WaitMessageBox(6s);
  ASSERT_TRUE(box) << "no box: " << session.StandardError();
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  Keys({"Tab"});
  Keys({"Right"});
  EXPECT_TRUE(IsRectangle(session, RingAt(), kRed)) << "the dialog took no key";
  ClickAt(At(*dialog, kBlueSwatch.first, kBlueSwatch.second));
  const Geometry g = RingAt();
  EXPECT_EQ(session.Pixel(g.x + 4, g.y + g.height / 2), kBlue) << "the dialog took no click";
  EXPECT_TRUE(session.Viewable(*box)) << "the box went";
}

// The pointer rests while the dialog makes the ring larger: it grows around the pointer at
// once, not from its old corner until the mouse moves.
TEST_P(LinuxDialogTest, ARingMadeLargerStaysCentredOnTheRestingPointer) {
  const Geometry before = RingAt(300, 600);
  ASSERT_EQ(before.x, 300 - size / 2);
  ASSERT_TRUE(Open());
  // From OK to the option group, to the diameter bar, and to its end.
  Keys({"Tab"});
  Keys({"Tab"});
  Keys({"End"});
  const Geometry g = session.WaitGeometry(ring, [](const Geometry& at) {
    return at.width == 320 && at.x == 300 - 160 && at.y == 600 - 160;
  });
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.x, 300 - 160) << "not centred on the pointer at 300";
  EXPECT_EQ(g.y, 600 - 160) << "not centred on the pointer at 600";
}

TEST_P(LinuxDialogTest, TheKeyboardWalksTheDialogEnterHidesItAndExitStoresTheValues) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  // Focus starts on OK; Tab reaches the selected option, whose arrows choose the other one.
  Keys({"Tab"});
  Keys({"Right"});
  EXPECT_TRUE(IsRectangle(session, RingAt(), kRed)) << "Right did not choose Rectangle";
  Keys({"Tab"});
  Keys({"Home"});
  Keys({"Next"}, 80);  // Page Down: +1 each
  Keys({"Tab"});
  Keys({"Home"});
  Keys({"Right"}, 10);
  // Shift+Enter and Escape leave the dialog open; Enter presses OK.
  session.PressKeys({"Shift_L", "Return"});
  session.PressKeys({"Escape"});
  SleepFor(300ms);
  EXPECT_TRUE(session.FindNamed("Halvo 5 Settings")) << "closed by Shift+Enter or Escape";
  session.PressKeys({"Return"});
  EXPECT_TRUE(WaitClosed()) << "Enter did not press OK";

  const Geometry g = RingAt(400, 500);
  EXPECT_EQ(g.width, 200);
  EXPECT_TRUE(IsRectangle(session, g, kRed));
  EXPECT_NEAR(BandWidth(session, g, kRed), 15, 1);

  // O presses OK too.
  ASSERT_TRUE(Open());
  session.PressKeys({"o"});
  EXPECT_TRUE(WaitClosed()) << "O did not press OK";

  kill(program, SIGTERM);
  ASSERT_EQ(session.WaitExit(program, 10s), 0);
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()),
            "[Settings]\r\nSize=200\r\nWidth=15\r\nShape=1\r\nColour=255\r\n");
}

TEST_P(LinuxDialogTest, ReopensWithItsValuesWhereTheUserLeftIt) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  ClickAt(At(*dialog, kRectangle.first, kRectangle.second));
  // The user moves the window (through the window manager where there is one).
  XMoveWindow(session.Display(), *dialog, 100, 50);
  XSync(session.Display(), False);
  const auto placed = [&] {
    return session.GeometryOf(Managed() ? session.ParentOf(*dialog) : *dialog);
  };
  for (int i = 0; i < 50 && placed().x != 100; ++i) SleepFor(20ms);
  session.PressKeys({"Return"});
  ASSERT_TRUE(WaitClosed());

  const auto again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(placed().x, 100);
  EXPECT_EQ(placed().y, 50);
  // The option is where it was left: Tab reaches it, and Left from it goes back to the circle.
  Keys({"Tab"});
  Keys({"Left"});
  EXPECT_FALSE(IsRectangle(session, RingAt(), kRed)) << "the option was not kept";
}

TEST_P(LinuxDialogTest, MadeSmallerThanItsControlsItGetsScrollBarsOfItsOwn) {
  const auto dialog = Open();
  ASSERT_TRUE(dialog);
  const Geometry full = session.GeometryOf(*dialog);
  // Where the bars come (the right and bottom edges of the small window) shows the face.
  const auto [rightX, rightY] = At(*dialog, 176, 100);
  const auto [bottomX, bottomY] = At(*dialog, 30, 196);
  const Rgb face = session.Pixel(rightX, rightY);
  ASSERT_EQ(session.Pixel(bottomX, bottomY), face);
  const auto resize = [&](int width, int height) {
    XResizeWindow(session.Display(), *dialog, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XSync(session.Display(), False);
    session.WaitGeometry(*dialog, [&](const Geometry& g) { return g.width == width; });
    SleepFor(300ms);
  };
  resize(Scale(180), Scale(200));
  EXPECT_NE(session.Pixel(rightX, rightY), face) << "no vertical scroll bar";
  EXPECT_NE(session.Pixel(bottomX, bottomY), face) << "no horizontal scroll bar";
  session.Screenshot(600, 110, 300, 300,
                     std::string(HALVO5_EVIDENCE_DIR) + "/linux-settings-scrolled" +
                         (Managed() ? "-openbox" : "") + ".png");
  resize(full.width, full.height);
  EXPECT_EQ(session.Pixel(rightX, rightY), face) << "the bars stayed";
  EXPECT_EQ(session.Pixel(bottomX, bottomY), face);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LinuxDialogTest, testing::Values(false, true), Desktop);
INSTANTIATE_TEST_SUITE_P(Openbox, ManagedLinuxDialogTest, testing::Values(true), Desktop);
INSTANTIATE_TEST_SUITE_P(Desktops, LinuxDialogWithNoticeTest, testing::Values(false, true),
                         Desktop);

}  // namespace
}  // namespace halvo::e2e
