// The Linux program on GNOME Shell under Wayland: the shell's extension shows the ring at the
// pointer, grabs the hot keys and shows the menu; the program stays the brain.
#include <gtest/gtest.h>

#include <signal.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "gnome_session.h"
#include "stage_pixels.h"

namespace halvo::e2e {
namespace {

// Starts the program with `settings` and waits for its ring at (x, y), where the pointer is.
pid_t StartRing(GnomeSession& session, int x = 640, int y = 400, const char* settings = kRedRing) {
  WriteSettings(session, settings);
  session.MovePointer(x, y);
  const pid_t program = session.StartProgram();
  EXPECT_FALSE(WaitRingAt(session, x, y).Empty()) << session.StandardError(program);
  return program;
}

// Main: the shell's module, in scope where org.gnome.Shell.Eval evaluates, in every version.
const std::string kIndicator = "Main.panel.statusArea['org.example.Halvo5']";
const std::string kHasIcon = "!!" + kIndicator;
const std::string kRingActor = "global.stage.get_children().find(a => a.name === 'halvo5-ring')";
const std::string kRingShown = "!!" + kRingActor + "?.visible";

std::vector<std::string> ExtensionsMethod(const std::string& method) {
  return {"--dest",
          "org.gnome.Shell",
          "--object-path",
          "/org/gnome/Shell",
          "--method",
          "org.gnome.Shell.Extensions." + method,
          "halvo5@example.org"};
}

// Whether an XWayland or native window with this title is on the stage.
std::string WindowTitled(const std::string& title) {
  return "global.get_window_actors().some(a => a.meta_window.title === '" + title + "')";
}

// Escape to the program's box "Halvo 5" once it has the keyboard: a newer shell may keep a
// window that maps while the shell is still settling from taking the focus.
void EscapeTheBox(GnomeSession& session) {
  session.Eval(
      "global.get_window_actors().find(a => a.meta_window.title === 'Halvo 5')"
      "?.meta_window.activate(global.get_current_time())");
  EXPECT_TRUE(session.WaitEval("global.display.focus_window?.title === 'Halvo 5'", "true"))
      << "the box never had the keyboard";
  session.PressKeys({"Escape"});
}

bool WaitRingGone(GnomeSession& session, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (RedBox(session.Screenshot()).Empty()) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Clicks the middle of a shell actor (a JavaScript expression).
void ClickActor(GnomeSession& session, const std::string& actor) {
  const std::optional<std::string> at = session.Eval(
      "(() => { const [x, y] = " + actor + ".get_transformed_position(); const [w, h] = " + actor +
      ".get_transformed_size(); return `${Math.round(x + w / 2)} ${Math.round(y + h / 2)}`; })()");
  ASSERT_TRUE(at) << actor;
  int x = 0;
  int y = 0;
  ASSERT_EQ(std::sscanf(at->c_str(), "\"%d %d\"", &x, &y), 2) << *at;
  session.Click(x, y);
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateNamespaceEnvironment);

TEST(GnomeRingTest, TheShellDrawsTheRingCentredOnThePointerWhereverItMoves) {
  GnomeSession session;
  WriteSettings(session, kRedCircle);
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  Box box = WaitRingAt(session, 640, 400);
  ASSERT_FALSE(box.Empty()) << session.StandardError(program) << session.ShellLog();
  EXPECT_EQ(box.right - box.left + 1, 100) << session.StandardError(program);
  EXPECT_EQ(box.bottom - box.top + 1, 100);
  // Smooth edges: along the diagonal the band fades into what is beneath.
  EXPECT_GT(BlendedOnDiagonal(session.Screenshot(), box), 0)
      << "no anti-aliased pixel on the circle's diagonal";
  for (const auto& [x, y] : {std::pair{300, 200}, {1000, 700}, {641, 99}}) {
    session.MovePointer(x, y);
    box = WaitRingAt(session, x, y, 2s);
    EXPECT_EQ(box.CentreX(), x);
    EXPECT_EQ(box.CentreY(), y);
  }
}

// The ring is one actor on the stage, which spans every monitor: centred on the pointer on each
// of two monitors of different sizes, whole across the seam (both sides at once), and cut at
// the outer edges.
TEST(GnomeRingTest, TheRingIsCentredOnEachMonitorAndWholeAcrossTheSeam) {
  GnomeOptions options;
  options.monitors = {{1280, 800}, {1024, 768}};
  GnomeSession session(options);
  ASSERT_EQ(session.Eval("(r => `${r.x},${r.y} ${r.width}x${r.height}`)"
                         "(global.display.get_monitor_geometry(1))"),
            "\"1280,0 1024x768\"");
  WriteSettings(session, kRedCircle);
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  ASSERT_FALSE(WaitRingAt(session, 640, 400).Empty())
      << session.StandardError(program) << session.ShellLog();
  // The second monitor's middle, and the seam.
  for (const auto& [x, y] : {std::pair{1792, 384}, {1280, 300}, {1279, 500}}) {
    session.MovePointer(x, y);
    const Box box = WaitRingAt(session, x, y, 2s);
    EXPECT_EQ(box.right - box.left + 1, 100) << "at " << x << "," << y;
    EXPECT_EQ(box.bottom - box.top + 1, 100) << "at " << x << "," << y;
  }
  // The outer corners: the first monitor's bottom left, the second's top right.
  for (const auto& [x, y, expected] :
       {std::tuple{0, 799, QRect(0, 749, 50, 51)}, {2303, 0, QRect(2253, 0, 51, 50)}}) {
    session.MovePointer(x, y);
    Box box;
    const auto cornered = [&] {
      box = RedBox(session.Screenshot());
      return QRect(QPoint(box.left, box.top), QPoint(box.right, box.bottom)) == expected;
    };
    EXPECT_TRUE(WaitFor(cornered)) << "at " << x << "," << y << ": " << box.left << "," << box.top
                                   << " to " << box.right << "," << box.bottom;
  }
}

// Laid out anew while the program runs, as the display settings do: the smaller monitor lower
// on the right, then on the left, then turned off. The ring stays centred on the pointer on
// each monitor and whole across each seam.
TEST(GnomeRingTest, TheRingStaysCentredWhenTheMonitorsAreLaidOutAnew) {
  GnomeOptions options;
  options.monitors = {{1280, 800}, {1024, 768}};
  GnomeSession session(options);
  const pid_t program = StartRing(session, 640, 400, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.ShellLog();
  struct Layout {
    std::vector<MonitorPlace> places;
    std::string secondMonitor;                // its geometry once laid out, or "none"
    std::vector<std::pair<int, int>> points;  // each monitor's middle, and the seam
  };
  const std::string kSecondMonitor =
      "(n => n < 2 ? 'none' : (r => `${r.x},${r.y} ${r.width}x${r.height}`)"
      "(global.display.get_monitor_geometry(1)))(global.display.get_n_monitors())";
  for (const Layout& layout : {
           Layout{{{0, 0, 0}, {1, 1280, 300}}, "1280,300 1024x768", {{1792, 684}, {1280, 500}}},
           Layout{{{0, 1024, 0}, {1, 0, 200}},
                  "0,200 1024x768",
                  {{512, 584}, {1664, 400}, {1024, 500}}},
           Layout{{{0, 0, 0}}, "none", {{640, 400}, {1200, 700}}},
       }) {
    SCOPED_TRACE("second monitor " + layout.secondMonitor);
    const std::optional<std::string> refused = session.ApplyMonitors(layout.places);
    ASSERT_FALSE(refused) << *refused;
    ASSERT_TRUE(session.WaitEval(kSecondMonitor, "\"" + layout.secondMonitor + "\""))
        << session.Eval(kSecondMonitor).value_or("(no answer)");
    for (const auto& [x, y] : layout.points) {
      session.MovePointer(x, y);
      const Box box = WaitRingAt(session, x, y, 2s);
      EXPECT_EQ(box.right - box.left + 1, 100) << "at " << x << "," << y;
      EXPECT_EQ(box.bottom - box.top + 1, 100) << "at " << x << "," << y;
    }
  }
  EXPECT_TRUE(session.Running(program)) << session.StandardError(program);
}

// Whether mutter has applied the scale to monitor `index`.
bool WaitMonitorScale(GnomeSession& session, int index, double scale) {
  return session.WaitEval("Math.abs(global.display.get_monitor_scale(" + std::to_string(index) +
                              ") - " + std::to_string(scale) + ") < 0.01",
                          "true");
}

// The stage laid out in logical pixels (fractional scaling on) or in physical ones (whole
// scales only: mutter's default up to GNOME 49, unless the system turns fractional scaling on,
// as Debian 13 does).
class GnomeScaleTest : public ::testing::TestWithParam<bool> {};

constexpr char kNoPhysicalLayout[] =
    "this GNOME Shell lays the stage out in logical pixels alone, as GNOME 50 does";

// On a scaled monitor the ring keeps its size in logical pixels, as every window does, and is
// painted at the monitor's own resolution: its edges as sharp as at 1. Each scale is applied
// live, as the display settings do. The picture of the stage is in the monitor's device pixels
// in both layouts, so the ring is 100 x scale pixels across at the monitor's middle.
TEST_P(GnomeScaleTest, TheRingKeepsItsLogicalSizeWithSharpEdgesAtEveryScale) {
  const bool logical = GetParam();
  GnomeOptions options;
  options.logicalLayout = logical;
  options.monitors = {{1920, 1200}};
  GnomeSession session(options);
  if (session.LaysOutInLogicalPixels() != logical) GTEST_SKIP() << kNoPhysicalLayout;
  const pid_t program = StartRing(session, 960, 600, kRedCircle);
  ASSERT_FALSE(HasFailure()) << session.ShellLog();
  WaitScaledRingAt(session, 960, 600, 100, true);
  const std::vector<double> scales =
      logical ? std::vector<double>{2.0, 1.5, 1.25, 1.0} : std::vector<double>{2.0, 1.0};
  for (const double scale : scales) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::optional<std::string> refused = session.ApplyMonitors({{0, 0, 0, scale}});
    ASSERT_FALSE(refused) << *refused;
    ASSERT_TRUE(WaitMonitorScale(session, 0, scale));
    // The monitor's middle, in the stage's pixels.
    const double stage = logical ? scale : 1.0;
    session.MovePointer(static_cast<int>(960 / stage), static_cast<int>(600 / stage));
    WaitScaledRingAt(session, 960, 600, static_cast<int>(std::lround(100 * scale)), true);
  }
  EXPECT_TRUE(session.Running(program)) << session.StandardError(program);
}

// A monitor at 1 beside one at 2: the ring keeps its logical size on each, sharp on the scaled
// one, and shows whole across the seam from either side.
TEST_P(GnomeScaleTest, TheRingIsRightOnMonitorsOfDifferentScalesAndAcrossTheirSeam) {
  const bool logical = GetParam();
  GnomeOptions options;
  options.logicalLayout = logical;
  // Mutter offers a scale only where the monitor keeps at least 800 x 480 logical pixels.
  options.monitors = {{1280, 800}, {1920, 1200}};
  GnomeSession session(options);
  if (session.LaysOutInLogicalPixels() != logical) GTEST_SKIP() << kNoPhysicalLayout;
  const pid_t program = StartRing(session, 640, 400, kRedCircle);
  ASSERT_FALSE(HasFailure()) << session.ShellLog();
  const std::optional<std::string> refused =
      session.ApplyMonitors({{0, 0, 0, 1.0}, {1, 1280, 0, 2.0}});
  ASSERT_FALSE(refused) << *refused;
  ASSERT_TRUE(WaitMonitorScale(session, 1, 2.0));
  // The picture of the stage is at the largest scale of its views: 2 in the logical layout.
  const int picture = logical ? 2 : 1;
  const int middle = logical ? 480 : 960;  // of the second monitor, in the stage's pixels
  struct Place {
    int x, y;  // in the stage's pixels
    int side;  // the ring's, on the picture
    bool sharp;
  };
  for (const Place& place :
       {Place{640, 400, 100 * picture, !logical}, Place{1280 + middle, middle * 5 / 8, 200, true},
        Place{1280, 300, 200, false}, Place{1279, 300, 100 * picture, false}}) {
    SCOPED_TRACE("at " + std::to_string(place.x) + "," + std::to_string(place.y));
    session.MovePointer(place.x, place.y);
    WaitScaledRingAt(session, place.x * picture, place.y * picture, place.side, place.sharp);
  }
  EXPECT_TRUE(session.Running(program)) << session.StandardError(program);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GnomeScaleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& layout) {
                           return layout.param ? "Logical" : "Physical";
                         });

// The shell moves the ring itself: the first frame that has the pointer at its new place has
// the ring there, before the program could have heard of the move.
TEST(GnomeRingTest, TheFrameThatShowsAMoveShowsTheRingMoved) {
  GnomeSession session;
  StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (const auto& [x, y] : {std::pair{200, 150}, {1100, 650}, {700, 420}, {60, 700}}) {
    const Box box = RedBox(session.ScreenshotAfterMove(x, y));
    EXPECT_EQ(box.CentreX(), x) << "pointer moved to " << x << "," << y;
    EXPECT_EQ(box.CentreY(), y) << "pointer moved to " << x << "," << y;
  }
}

TEST(GnomeRingTest, ClicksOnTheBandAndInTheMiddleReachTheWindowBeneath) {
  GnomeSession session;
  WriteSettings(session, kRedRing);
  session.StartClickTarget();
  ASSERT_TRUE(session.WaitEval("global.display.focus_window?.fullscreen ?? false", "true"))
      << "the native window did not come up";
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  ASSERT_FALSE(WaitRingAt(session, 640, 400).Empty()) << session.StandardError(program);
  // The band runs from 590 to 599 on the ring's left; the middle is clear.
  session.Click(595, 400);
  session.Click(640, 400);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (session.Clicks() != "595 400\n640 400\n" && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(session.Clicks(), "595 400\n640 400\n");
  // And the ring stands above the fullscreen window.
  EXPECT_FALSE(WaitRingAt(session, 640, 400, 2s).Empty());
}

// The extension forgets the program the moment its bus name goes, however it ended.
TEST(GnomeRingTest, AKilledProgramLeavesNoRingAndNoIcon) {
  GnomeSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(session.WaitEval(kHasIcon, "true"));
  kill(program, SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  session.WaitExit(program, 5s);
  while (!RedBox(session.Screenshot()).Empty() && std::chrono::steady_clock::now() < killed + 5s) {
  }
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 1s);
  EXPECT_TRUE(RedBox(session.Screenshot()).Empty());
  EXPECT_EQ(session.Eval(kHasIcon), "false");
  // And a new start shows it all again.
  const pid_t again = session.StartProgram();
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty()) << session.StandardError(again);
}

// Disabling and enabling the extension (as the shell does around a lock, or a user does) brings
// the ring back: the extension asks the program for everything again.
TEST(GnomeRingTest, TheRingComesBackWhenTheExtensionIsEnabledAgain) {
  GnomeSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(session.Call(ExtensionsMethod("DisableExtension")));
  EXPECT_TRUE(WaitRingGone(session));
  ASSERT_TRUE(session.Call(ExtensionsMethod("EnableExtension")));
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty());
  EXPECT_TRUE(session.WaitEval(kHasIcon, "true"));
  EXPECT_TRUE(session.Running(program));
}

// The screen locked: the shell disables its extensions, and the ring goes with them; unlocked,
// they are enabled again and the ring is back at the pointer, wherever that went meanwhile. The
// session mode changes as the lock screen changes it (a headless shell without a display
// manager has no lock screen of its own).
TEST(GnomeRingTest, TheRingComesBackWhenTheScreenIsUnlocked) {
  GnomeSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.Eval("Main.sessionMode.pushMode('unlock-dialog')");
  ASSERT_TRUE(session.WaitEval("Main.sessionMode.currentMode", "\"unlock-dialog\""));
  EXPECT_TRUE(WaitRingGone(session));
  session.MovePointer(300, 200);
  session.Eval("Main.sessionMode.popMode('unlock-dialog')");
  ASSERT_TRUE(session.WaitEval("Main.sessionMode.currentMode", "\"user\""));
  EXPECT_FALSE(WaitRingAt(session, 300, 200).Empty()) << session.StandardError(program);
  EXPECT_TRUE(session.Running(program));
}

// The monitors put to sleep (power saving, as when the screen blanks) and woken again, as the
// display settings' service asks over the bus: the ring is back at the pointer, which moved while
// nothing was drawn.
TEST(GnomeRingTest, TheRingFollowsAgainAfterTheMonitorsSleep) {
  GnomeSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const auto property = [&](const std::string& method, std::vector<std::string> rest) {
    std::vector<std::string> call = {"--dest",
                                     "org.gnome.Mutter.DisplayConfig",
                                     "--object-path",
                                     "/org/gnome/Mutter/DisplayConfig",
                                     "--method",
                                     "org.freedesktop.DBus.Properties." + method,
                                     "org.gnome.Mutter.DisplayConfig",
                                     "PowerSaveMode"};
    call.insert(call.end(), rest.begin(), rest.end());
    return session.Call(call);
  };
  const auto powerSave = [&](int mode) {
    return property("Set", {"<int32 " + std::to_string(mode) + ">"}).has_value();
  };
  ASSERT_TRUE(powerSave(3));  // off
  ASSERT_EQ(property("Get", {}).value_or("?").substr(0, 6), "(<3>,)");
  session.MovePointer(300, 200);
  ASSERT_TRUE(powerSave(0));  // on
  EXPECT_FALSE(WaitRingAt(session, 300, 200).Empty()) << session.StandardError(program);
  EXPECT_TRUE(session.Running(program));
}

// One instance per session: a second start, even with no runtime folder of its own (so no
// lock file of the first's), leaves the first one the session's.
TEST(GnomeRingTest, ASecondStartLeavesTheFirstInstanceAlone) {
  GnomeSession session;
  const pid_t first = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"XDG_RUNTIME_DIR"}}) {
    const pid_t second = session.StartProgram(env);
    EXPECT_TRUE(session.WaitExit(second, 10s)) << session.StandardError(second);
  }
  EXPECT_TRUE(session.Running(first));
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(WaitRingGone(session)) << "the hot key no longer reaches the first instance";
}

TEST(GnomeKeysTest, CtrlAltSShowsAndHidesTheRingAndCtrlAltAOpensTheSettings) {
  GnomeSession session;
  StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(WaitRingGone(session));
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty());
  session.PressKeys({"Control_L", "Alt_L", "a"});
  ASSERT_TRUE(session.WaitEval(WindowTitled("Halvo 5 Settings"), "true"));
  // An XWayland window goes where the program puts it, as on X11.
  EXPECT_EQ(
      session.Eval("(r => `${r.x},${r.y}`)(global.get_window_actors().find(a => "
                   "a.meta_window.title === 'Halvo 5 Settings').meta_window.get_frame_rect())"),
      "\"620,130\"");
}

// The settings dialog, an XWayland window, changes the shell's ring as the user goes.
TEST(GnomeKeysTest, TheDialogChangesTheRingLive) {
  GnomeSession session;
  StartRing(session, 300, 600, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.PressKeys({"Control_L", "Alt_L", "a"});
  ASSERT_TRUE(session.WaitEval(WindowTitled("Halvo 5 Settings"), "true"));
  ASSERT_TRUE(session.WaitEval("global.display.focus_window?.title ?? ''", "\"Halvo 5 Settings\""));
  // Focus starts on OK; Tab reaches the selected shape, whose arrows choose the other one.
  const auto square = [&] {
    const QImage stage = session.Screenshot();
    const Box box = RedBox(stage, QRect(0, 400, 600, 400));  // clear of the dialog's swatches
    return !box.Empty() && IsRed(stage.pixel(box.left + 2, box.top + 2));
  };
  ASSERT_FALSE(square());
  // Qt takes the X focus a moment after the shell gives it.
  std::this_thread::sleep_for(500ms);
  session.PressKeys({"Tab"});
  std::this_thread::sleep_for(200ms);
  session.PressKeys({"Right"});
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!square() && std::chrono::steady_clock::now() < end) {
  }
  EXPECT_TRUE(square());
}

// Plain GNOME has no tray: the top bar shows the program's icon, with its menu.
TEST(GnomeMenuTest, TheTopBarMenuReachesTheProgramAsTheTrayMenuDoes) {
  GnomeSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(session.WaitEval(kHasIcon, "true"));
  EXPECT_EQ(
      session.Eval(kIndicator + ".menu._getMenuItems().map(i => i.label?.text ?? '-').join('|')"),
      "\"Settings|Show/Hide ||Help||Exit\"");
  // Each item shows its shortcut, as the tray menu does.
  EXPECT_EQ(
      session.Eval(kIndicator +
                   ".menu._getMenuItems()[0].get_children().map(c => c.text ?? '').join('|')"),
      "\"|Settings|Ctrl+Alt+A\"");
  ClickActor(session, kIndicator);
  ASSERT_TRUE(session.WaitEval(kIndicator + ".menu.isOpen", "true"));
  ClickActor(session, kIndicator + ".menu._getMenuItems()[1]");  // Show/Hide
  EXPECT_TRUE(WaitRingGone(session));
  // The letters choose the items while the menu is open.
  ClickActor(session, kIndicator);
  ASSERT_TRUE(session.WaitEval(kIndicator + ".menu.isOpen", "true"));
  session.PressKeys({"h"});
  session.PressKeys({"Escape"});
  ClickActor(session, kIndicator);
  ASSERT_TRUE(session.WaitEval(kIndicator + ".menu.isOpen", "true"));
  session.PressKeys({"x"});  // Exit
  EXPECT_EQ(session.WaitExit(program, 10s), 0);
  EXPECT_EQ(session.Eval(kHasIcon), "false");
}

// Where a StatusNotifierItem host runs, the program's own tray icon is the only one: one item
// is registered, and it is the program's. (The watcher names it by the bus name it was
// registered with, a well-known one or the connection's own, as the Qt version chooses.)
TEST(GnomeMenuTest, WithAnAppIndicatorHostTheTrayIconIsTheOnlyOne) {
  GnomeSession session({.appIndicatorHost = true});
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::optional<std::string> items =
      session.Call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                    "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                    "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
  ASSERT_TRUE(items);
  // "(<['org.kde.StatusNotifierItem-4242-1/StatusNotifierItem']>,)",
  // "(<[':1.54@/StatusNotifierItem']>,)" or "(<[':1.37']>,)"
  const std::size_t first = items->find('\'');
  const std::size_t last = items->find('\'', first + 1);
  ASSERT_NE(last, std::string::npos) << *items;
  EXPECT_EQ(items->find('\'', last + 1), std::string::npos) << "more than one item: " << *items;
  const std::string item = items->substr(first + 1, last - first - 1);
  const std::optional<std::string> owner =
      session.Call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                    item.substr(0, item.find_first_of("/@"))});
  EXPECT_EQ(owner, "(uint32 " + std::to_string(program) + ",)\n") << *items;
  EXPECT_EQ(session.Eval(kHasIcon), "false");
}

struct MissingCase {
  const char* name;
  GnomeOptions options;
  const char* said;
};

class GnomeMissingExtensionTest : public ::testing::TestWithParam<MissingCase> {};

// Without its extension the program says what is missing and how to get it, and never runs
// as a ring that cannot follow; an extension that is only disabled it offers to enable.
TEST_P(GnomeMissingExtensionTest, TheProgramSaysWhatIsMissing) {
  GnomeSession session(GetParam().options);
  WriteSettings(session, kRedRing);
  const pid_t program = session.StartProgram();
  ASSERT_TRUE(session.WaitEval(WindowTitled("Halvo 5"), "true")) << session.StandardError(program);
  EXPECT_NE(session.StandardError(program).find(GetParam().said), std::string::npos)
      << session.StandardError(program);
  EXPECT_NE(session.StandardError(program).find("gnome-extensions enable halvo5@example.org"),
            std::string::npos);
  EscapeTheBox(session);
  EXPECT_EQ(session.WaitExit(program, 10s), 1);
  EXPECT_EQ(session.Eval(kRingShown), "false");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, GnomeMissingExtensionTest,
    ::testing::Values(MissingCase{"NotInstalled",
                                  {.installExtension = false},
                                  "this GNOME session does not have it"},
                      MissingCase{"Disabled", {.enableExtension = false}, "is not enabled"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GnomeMissingExtensionTest, TheOfferEnablesTheExtensionAndTheRingShows) {
  GnomeSession session({.enableExtension = false});
  WriteSettings(session, kRedRing);
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  ASSERT_TRUE(session.WaitEval(WindowTitled("Halvo 5"), "true")) << session.StandardError(program);
  ASSERT_TRUE(session.WaitEval("global.display.focus_window?.title ?? ''", "\"Halvo 5\""));
  session.PressKeys({"Return"});  // Yes
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty()) << session.StandardError(program);
}

// Another client on the session bus cannot steer the extension, and what it sends out of
// bounds is refused without harm to the shell, even from the program's own name.
TEST(GnomeBusTest, GarbageOnTheBusIsRefusedAndTheShellRunsOn) {
  GnomeSession session;
  const std::string report = session.RunImpostor();
  for (const char* line :
       {"huge picture refused", "short picture refused", "wrong types refused",
        "bad hot key refused", "plain hot keys refused", "shifted hot key refused",
        "three hot keys refused", "huge icon refused", "wide icon refused", "no icon refused",
        "oversized picture refused", "long menu refused", "far offset refused",
        "fair picture accepted", "fair hot keys accepted", "fair icon accepted"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_EQ(session.Eval("1 + 1"), "2");
  // The program that comes next is served as ever, and no other client may steer it.
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_FALSE(
      session.Call({"--dest", "org.gnome.Shell", "--object-path", "/org/example/Halvo5/Host",
                    "--method", "org.example.Halvo5.Host.ShowRing", "false"}));
  EXPECT_FALSE(session.Call({"--dest", "org.example.Halvo5", "--object-path", "/org/example/Halvo5",
                             "--method", "org.example.Halvo5.Command", "4"}));
  EXPECT_FALSE(WaitRingAt(session, 640, 400, 1s).Empty());
  EXPECT_TRUE(session.Running(program));
}

// A size far beyond the screen (the file is edited by hand) makes no picture larger than can
// be seen around the pointer, nor than the largest the extension takes: the ring shows.
TEST(GnomeBusTest, AHugeSizeInTheFileSendsAPictureNoLargerThanCanBeSeen) {
  GnomeSession session;
  WriteSettings(session, "[Settings]\r\nSize=99999\r\nWidth=10\r\nShape=1\r\nColour=255\r\n");
  const pid_t program = session.StartProgram();
  ASSERT_TRUE(session.WaitEval(kRingShown, "true")) << session.StandardError(program);
  EXPECT_EQ(session.Eval(kRingActor + ".width <= 1280 && " + kRingActor + ".height <= 1280"),
            "true");
  EXPECT_TRUE(session.Running(program));
  EXPECT_EQ(session.StandardError(program).find("refused"), std::string::npos)
      << session.StandardError(program);
  EXPECT_EQ(session.Eval("1 + 1"), "2");
}

// Every change of the ring sends a new picture: the shell keeps none of those it replaced.
// (A first burst raises the shell's heap to what such a burst needs until the collector runs;
// the same burst again needs no more.)
TEST(GnomeBusTest, ThePicturesSentKeepNoMemoryInTheShell) {
  GnomeSession session;
  ASSERT_NE(session.RunImpostor({"pictures", "600", "140"}).find("600 pictures accepted"),
            std::string::npos);
  const long before = session.ShellMemoryAfterCollection();
  const std::string report = session.RunImpostor({"pictures", "600", "140"});
  ASSERT_NE(report.find("600 pictures accepted"), std::string::npos) << report;
  const long after = session.ShellMemoryAfterCollection();
  ASSERT_GT(before, 0);
  // 600 pictures of 140 x 140 are 47 MB of pixels; kept, each would cost twice that.
  EXPECT_LT(after - before, 8 * 1024) << "kB the shell grew by, from " << before << " kB";
  EXPECT_EQ(session.Eval("1 + 1"), "2");
}

// Another program that holds the program's bus name would be obeyed by the extension as the
// program: the program names it and ends, with the status of a start that failed.
TEST(GnomeBusTest, AProgramThatHoldsTheBusNameIsNamedAndTheProgramEnds) {
  GnomeSession session;
  const pid_t holder = session.HoldProgramBusName();
  const pid_t program = session.StartProgram();
  ASSERT_TRUE(session.WaitEval(WindowTitled("Halvo 5"), "true")) << session.StandardError(program);
  const std::string said = session.StandardError(program);
  EXPECT_NE(said.find("bus_name_holder (process " + std::to_string(holder) + ")"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("org.example.Halvo5"), std::string::npos) << said;
  EscapeTheBox(session);
  EXPECT_EQ(session.WaitExit(program, 10s), 1);
  EXPECT_EQ(session.Eval(kRingShown), "false");
}
}  // namespace
}  // namespace halvo::e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
