// The Linux program on KWin under Wayland: KWin tells the program's script where the pointer
// is, the program keeps its own layer-shell ring there, and the hot keys are the desktop's
// global shortcuts.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>
#include <QRect>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "kwin_session.h"
#include "stage_pixels.h"

namespace halvo::e2e {
namespace {

// Starts the program with `settings` and waits for its ring at (x, y), where the pointer is.
pid_t StartRing(KWinSession& session, int x = 640, int y = 400, const char* settings = kRedRing) {
  WriteSettings(session, settings);
  session.MovePointer(x, y);
  const pid_t program = session.StartProgram();
  EXPECT_FALSE(WaitRingAt(session, x, y).Empty())
      << session.StandardError(program) << session.KWinLog();
  return program;
}

bool WaitRingGone(KWinSession& session, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (RedBox(session.Screenshot()).Empty()) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// The X window named `title` on XWayland's display, as "x,y" of its frame's inside.
std::optional<std::string> WindowPlace(KWinSession& session, const std::string& title) {
  const std::optional<std::string> found =
      session.Run({"xdotool", "search", "--sync", "--name", "^" + title + "$"});
  if (!found || found->empty()) return std::nullopt;
  const std::optional<std::string> geometry =
      session.Run({"xdotool", "getwindowgeometry", found->substr(0, found->find('\n'))});
  std::smatch match;
  if (!geometry || !std::regex_search(*geometry, match, std::regex("Position: (\\d+),(\\d+)"))) {
    return std::nullopt;
  }
  return match[1].str() + "," + match[2].str();
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateNamespaceEnvironment);

TEST(KWinRingTest, TheRingFollowsThePointerCentredWhereverItMoves) {
  KWinSession session;
  WriteSettings(session, kRedCircle);
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  Box box = WaitRingAt(session, 640, 400);
  ASSERT_FALSE(box.Empty()) << session.StandardError(program) << session.KWinLog();
  EXPECT_EQ(box.right - box.left + 1, 100);
  EXPECT_EQ(box.bottom - box.top + 1, 100);
  // Smooth edges: along the diagonal the band fades into what is beneath.
  EXPECT_GT(BlendedOnDiagonal(session.Screenshot(), box), 0)
      << "no anti-aliased pixel on the circle's diagonal";
  for (const auto& [x, y] : {std::pair{300, 200}, {1000, 700}, {641, 99}}) {
    session.MovePointer(x, y);
    box = WaitRingAt(session, x, y, 3s);
    EXPECT_EQ(box.CentreX(), x);
    EXPECT_EQ(box.CentreY(), y);
  }
  // Near a corner the ring runs off the screen, centred as ever.
  session.MovePointer(20, 780);
  const auto cornered = [&] {
    box = RedBox(session.Screenshot());
    return box.left == 0 && box.right == 69 && box.top == 730 && box.bottom == 799;
  };
  EXPECT_TRUE(WaitFor(cornered)) << box.left << "," << box.top << " to " << box.right << ","
                                 << box.bottom;
}

// The processor time a process has had, in seconds, as the kernel counts it in ticks.
double ProcessorSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  std::getline(stat, field, ')');  // past the command's name, which may hold blanks
  for (int i = 3; i <= 13; ++i) stat >> field;
  double user = 0, system = 0;
  stat >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// On a scaled output the ring keeps its size in logical pixels, as every window does, and is
// painted at the output's own resolution: its edges as sharp as at 1 along the row through its
// middle. KWin's pictures are in device pixels: the ring is 101 x scale of them across (an odd
// size, whose surface at 1.25 and 1.5 is larger than the picture). Once it shows, the program
// rests: it paints the picture once for the scale.
class KWinScaleTest : public ::testing::TestWithParam<double> {};

TEST_P(KWinScaleTest, TheRingKeepsItsLogicalSizeWithSharpEdges) {
  const double scale = GetParam();
  KWinSession session(1, scale);
  WriteSettings(session, "[Settings]\r\nSize=101\r\nWidth=9\r\nShape=0\r\nColour=255\r\n");
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram();
  const auto device = [scale](int logical) {
    return static_cast<int>(std::lround(logical * scale));
  };
  for (const auto& [x, y] : {std::pair{640, 400}, {301, 203}}) {
    SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y));
    session.MovePointer(x, y);
    // 151.5 pixels at 1.5: the last one partly covered.
    const Box box =
        WaitScaledRingAt(session, device(x), device(y), static_cast<int>(101 * scale), true);
    ASSERT_FALSE(box.Empty()) << session.StandardError(program) << session.KWinLog();
  }
  const double before = ProcessorSeconds(program);
  std::this_thread::sleep_for(2s);
  EXPECT_LT(ProcessorSeconds(program) - before, 0.1) << "the program does not rest";
}

INSTANTIATE_TEST_SUITE_P(Scales, KWinScaleTest, ::testing::Values(1.0, 2.0, 1.5, 1.25),
                         [](const ::testing::TestParamInfo<double>& scale) {
                           return "At" + std::to_string(std::lround(scale.param * 100));
                         });

// A layer surface belongs to one output: the ring is made on the one the pointer is on. At the
// seam it still shows whole, both sides at once: KWin draws the surface wherever it reaches.
TEST(KWinRingTest, TheRingGoesToTheOutputThePointerIsOn) {
  KWinSession session(2);
  const pid_t program = StartRing(session, 300, 400, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.StandardError(program);
  for (const auto& [x, y] :
       {std::pair{1900, 300}, {2500, 700}, {600, 200}, {1280, 300}, {1279, 500}}) {
    session.MovePointer(x, y);
    const Box box = WaitRingAt(session, x, y, 3s);
    EXPECT_EQ(box.CentreX(), x);
    EXPECT_EQ(box.right - box.left + 1, 100) << "at " << x << "," << y;
  }
}

// Laid out anew while the program runs, as the display settings do: the second output lower on
// the right, then on the left, then beside the first at scale 2, then turned off, then on again
// as at the start. The ring stays centred on the pointer in the middle of each output, at its
// logical size there (sharp where the picture is at that output's own scale), and whole across
// each seam: its parts on both outputs, 100 logical pixels across together.
TEST(KWinMonitorsTest, TheRingStaysRightWhenTheOutputsAreLaidOutAnew) {
  KWinSession session(2);
  const pid_t program = StartRing(session, 640, 400, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.StandardError(program);
  struct Layout {
    std::vector<OutputPlace> places;
    std::vector<QPoint> middles;  // each output's, with the output
    std::optional<QPoint> seam;   // a point on the second output at its seam with the first
  };
  for (const Layout& layout : {
           Layout{{{0, 0}, {1280, 300}}, {{640, 400}, {1920, 700}}, QPoint(1280, 500)},
           Layout{{{1280, 0}, {0, 200}}, {{1920, 400}, {640, 600}}, QPoint(1279, 500)},
           Layout{{{0, 0}, {1280, 0, 2.0}}, {{640, 400}, {1600, 200}}, QPoint(1280, 200)},
           Layout{{{0, 0}, {0, 0, 1.0, false}}, {{640, 400}}, std::nullopt},
           Layout{{{0, 0}, {1280, 0}}, {{640, 400}, {1920, 400}}, QPoint(1280, 300)},
       }) {
    const OutputPlace& second = layout.places[1];
    SCOPED_TRACE(second.on
                     ? "second output at " + std::to_string(second.x) + "," +
                           std::to_string(second.y) + ", scale " + std::to_string(second.scale)
                     : "second output off");
    const std::optional<std::string> refused = session.ApplyOutputs(layout.places);
    ASSERT_FALSE(refused) << *refused;
    for (std::size_t i = 0; i < layout.middles.size(); ++i) {
      const int index = static_cast<int>(i);
      const QPoint middle = layout.middles[i];
      session.MovePointer(middle.x(), middle.y());
      const QPoint at = session.OnPicture(middle);
      const double scale = session.PictureScaleOf(index);
      WaitScaledRingAt(session, at.x(), at.y(), static_cast<int>(std::lround(100 * scale)),
                       scale == session.ScaleOf(index));
    }
    if (!layout.seam) continue;
    session.MovePointer(layout.seam->x(), layout.seam->y());
    double across = 0;
    const auto whole = [&] {
      const QImage picture = session.Screenshot();
      across = 0;
      for (const int index : {0, 1}) {
        const Box part = RedBox(picture, session.OutputOnPicture(index));
        if (part.Empty()) return false;
        across += (part.right - part.left + 1) / session.PictureScaleOf(index);
      }
      return std::abs(across - 100) <= 2;
    };
    EXPECT_TRUE(WaitFor(whole)) << "the ring at the seam is " << across
                                << " logical pixels across its two parts";
  }
  EXPECT_TRUE(session.Running(program)) << session.StandardError(program);
}

TEST(KWinRingTest, ClicksOnTheBandAndInTheMiddleReachTheWindowBeneath) {
  KWinSession session;
  WriteSettings(session, kRedRing);
  session.StartClickTarget();
  // The fullscreen window is up once a click on it is written.
  session.MovePointer(100, 100);
  ASSERT_TRUE(WaitFor([&] {
    session.Click(100, 100);
    return !session.Clicks().empty();
  })) << "the native window did not come up";
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.StandardError(program);
  // The band runs from 590 to 599 on the ring's left; the middle is clear.
  session.Click(595, 400);
  session.Click(640, 400);
  EXPECT_TRUE(WaitFor([&] { return session.Clicks().ends_with("100 100\n595 400\n640 400\n"); }))
      << session.Clicks();
  // And the ring stands above the fullscreen window.
  EXPECT_FALSE(WaitRingAt(session, 640, 400, 2s).Empty());
}

// However the program ends, its surface goes with its connection; a new start shows the ring
// again (the script the killed one left is replaced).
TEST(KWinRingTest, AKilledProgramLeavesNoRingAndANewStartWorks) {
  KWinSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  kill(program, SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  session.WaitExit(program, 5s);
  EXPECT_TRUE(WaitRingGone(session, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 1s);
  // The script left behind soon stops sending: unanswered calls stop it.
  const std::string calls = session.Folder() + "/calls";
  const pid_t monitor =
      session.Start({"dbus-monitor", "--session", "interface='org.example.Halvo5'"}, calls);
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 200; ++i) session.MovePointer(100 + i, 300);
  std::this_thread::sleep_for(500ms);
  kill(monitor, SIGTERM);
  const std::string seen = ReadFile(calls);
  int sent = 0;
  for (std::size_t at = 0; (at = seen.find("member=Pointer", at)) != std::string::npos; ++at) {
    ++sent;
  }
  EXPECT_GT(sent, 0) << seen;
  EXPECT_LE(sent, 64) << "of 200 moves";
  const pid_t again = session.StartProgram();
  session.MovePointer(500, 300);
  EXPECT_FALSE(WaitRingAt(session, 500, 300).Empty()) << session.StandardError(again);
}

// The script speaks only to the instance that loaded it: once that one is gone, whoever takes
// the program's bus name hears nothing of the pointer.
TEST(KWinRingTest, AfterAKilledProgramNoOtherOwnerOfItsNameHearsThePointer) {
  KWinSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  kill(program, SIGKILL);
  session.WaitExit(program, 5s);
  session.HoldProgramBusName();
  for (int i = 0; i < 200; ++i) session.MovePointer(100 + i, 300);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session.CallsToNameHolder(), "owned\n");
}

// Another program that holds the bus name would be told the pointer as the program: the
// program names it and ends, with the status of a start that failed.
TEST(KWinRingTest, AProgramThatHoldsTheBusNameIsNamedAndTheProgramEnds) {
  KWinSession session;
  const pid_t holder = session.HoldProgramBusName();
  const pid_t program = session.StartProgram();
  EXPECT_TRUE(WindowPlace(session, "Halvo 5")) << "no box";
  const std::string said = session.StandardError(program);
  EXPECT_NE(said.find("bus_name_holder (process " + std::to_string(holder) + ")"),
            std::string::npos)
      << said;
  session.PressKeys({kKeyEscape});
  EXPECT_EQ(session.WaitExit(program, 10s), 1);
  EXPECT_EQ(session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                          "org.kde.kwin.Scripting.isScriptLoaded", "halvo5"}),
            "(false,)\n");
}

// Any client of the session bus may unload the program's script: the program loads it again,
// and the ring follows the pointer again within a second.
TEST(KWinRingTest, AScriptUnloadedByAnotherClientIsLoadedAgain) {
  KWinSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_EQ(session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                          "org.kde.kwin.Scripting.unloadScript", "halvo5"}),
            "(true,)\n");
  std::this_thread::sleep_for(1s);
  session.MovePointer(900, 500);
  EXPECT_FALSE(WaitRingAt(session, 900, 500, 1s).Empty()) << session.StandardError(program);
  EXPECT_TRUE(session.Running(program));
}

// A program stopped for longer than the bus waits for an answer (a debugger's pause, SIGSTOP)
// leaves every call of the script unanswered; once it runs again, the ring follows again
// within a second.
TEST(KWinRingTest, TheRingFollowsAgainAfterTheProgramWasStopped) {
  KWinSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  int x = 300;
  for (const auto stall : {5s, 35s}) {
    kill(program, SIGSTOP);
    for (const auto end = std::chrono::steady_clock::now() + stall;
         std::chrono::steady_clock::now() < end; x = x == 300 ? 301 : 300) {
      session.MovePointer(x, 300);
      std::this_thread::sleep_for(50ms);
    }
    kill(program, SIGCONT);
    const int y = stall == 5s ? 600 : 200;
    session.MovePointer(700, y);
    EXPECT_FALSE(WaitRingAt(session, 700, y, 1s).Empty())
        << "after a stop of " << stall.count() << " s";
  }
}

// KWin started again takes XWayland, and every X client, with it; the program starts again
// with the new KWin, its script loaded into it, and the ring follows as before.
TEST(KWinRingTest, TheProgramStartsAgainWithAKWinStartedAgain) {
  KWinSession session;
  const pid_t program = StartRing(session, 640, 400, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.ReplaceKWin();
  session.MovePointer(500, 300);
  const Box box = WaitRingAt(session, 500, 300, 30s);
  EXPECT_FALSE(box.Empty()) << session.StandardError(program);
  EXPECT_EQ(box.right - box.left + 1, 100) << "the settings did not come through";
  EXPECT_TRUE(session.Running(program));
  EXPECT_NE(session.StandardError(program).find("KWin started again"), std::string::npos);
}

TEST(KWinRingTest, ASecondStartLeavesTheFirstInstanceFollowing) {
  KWinSession session;
  const pid_t first = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const pid_t second = session.StartProgram();
  EXPECT_TRUE(session.WaitExit(second, 10s)) << session.StandardError(second);
  EXPECT_TRUE(session.Running(first));
  session.MovePointer(900, 500);
  EXPECT_FALSE(WaitRingAt(session, 900, 500).Empty()) << "the first instance no longer follows";
  // Ended as a user ends it, the program takes its script out of KWin.
  const auto loaded = [&] {
    return session.Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                         "org.kde.kwin.Scripting.isScriptLoaded", "halvo5"});
  };
  EXPECT_EQ(loaded(), "(true,)\n");
  kill(first, SIGTERM);
  EXPECT_EQ(session.WaitExit(first, 10s), 0);
  EXPECT_EQ(loaded(), "(false,)\n");
}

// Only KWin tells the program where the pointer is: another client's word is refused.
TEST(KWinRingTest, TheProgramTakesThePointerFromKWinAlone) {
  KWinSession session;
  StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string refused = session.Folder() + "/refused";
  const pid_t stranger =
      session.Start({"gdbus", "call", "--session", "--dest", "org.example.Halvo5", "--object-path",
                     "/org/example/Halvo5", "--method", "org.example.Halvo5.Pointer", "5", "5"},
                    refused);
  session.WaitExit(stranger, 10s);
  EXPECT_NE(ReadFile(refused).find("AccessDenied"), std::string::npos) << ReadFile(refused);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(WaitRingAt(session, 640, 400, 1s).Empty());
}

TEST(KWinKeysTest, CtrlAltSShowsAndHidesTheRingAndCtrlAltAOpensTheSettings) {
  KWinSession session;
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.PressKeys({kLeftCtrl, kLeftAlt, kKeyS});
  EXPECT_TRUE(WaitRingGone(session)) << session.StandardError(program);
  session.PressKeys({kLeftCtrl, kLeftAlt, kKeyS});
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty());
  session.PressKeys({kLeftCtrl, kLeftAlt, kKeyA});
  // An XWayland window goes where the program puts it, as on X11.
  std::optional<std::string> place;
  EXPECT_TRUE(WaitFor([&] {
    place = WindowPlace(session, "Halvo 5 Settings");
    return place == "620,130";
  })) << place.value_or("no dialog");
}

// They are the desktop's shortcuts, listed under the program's name for the user to change.
TEST(KWinKeysTest, TheHotKeysAreListedAsHalvo5sGlobalShortcuts) {
  KWinSession session;
  StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::optional<std::string> components =
      session.Call({"--dest", "org.kde.kglobalaccel", "--object-path", "/kglobalaccel", "--method",
                    "org.kde.KGlobalAccel.allComponents"});
  ASSERT_TRUE(components);
  EXPECT_NE(components->find("/component/halvo5"), std::string::npos) << *components;
  const std::optional<std::string> name = session.Call(
      {"--dest", "org.kde.kglobalaccel", "--object-path", "/component/halvo5", "--method",
       "org.freedesktop.DBus.Properties.Get", "org.kde.kglobalaccel.Component", "friendlyName"});
  EXPECT_EQ(name, "(<'Halvo 5'>,)\n");
}

TEST(KWinKeysTest, TheDialogChangesTheRingLive) {
  KWinSession session;
  StartRing(session, 300, 600, kRedCircle);
  ASSERT_FALSE(::testing::Test::HasFailure());
  session.PressKeys({kLeftCtrl, kLeftAlt, kKeyA});
  ASSERT_TRUE(WindowPlace(session, "Halvo 5 Settings"));
  const auto square = [&] {
    const QImage stage = session.Screenshot();
    const Box box = RedBox(stage, QRect(0, 400, 600, 400));  // clear of the dialog's swatches
    return !box.Empty() && IsRed(stage.pixel(box.left + 2, box.top + 2));
  };
  ASSERT_FALSE(square());
  // Focus starts on OK; Tab reaches the selected shape, whose arrows choose the other one.
  std::this_thread::sleep_for(500ms);
  session.PressKeys({kKeyTab});
  std::this_thread::sleep_for(200ms);
  session.PressKeys({kKeyRight});
  EXPECT_TRUE(WaitFor(square));
}

// Plasma's tray reads the program's StatusNotifierItem menu over the bus and sends it the
// item chosen; so does this test's tray.
TEST(KWinTrayTest, TheTrayMenuOverTheBusReachesTheProgram) {
  KWinSession session;
  const std::string items = session.Folder() + "/tray-items";
  session.Start({"gjs", HALVO5_KWIN_TRAY_HOST, items}, session.Folder() + "/tray.log");
  ASSERT_TRUE(WaitFor([&] {
    return session.Call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.NameHasOwner",
                         "org.kde.StatusNotifierWatcher"}) == "(true,)\n";
  }));
  const pid_t program = StartRing(session);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(items).empty(); })) << session.StandardError(program);
  const std::string item = ReadFile(items);
  const std::string service = item.substr(0, item.find(' '));
  const std::string path = item.substr(item.find(' ') + 1, item.find('\n') - item.find(' ') - 1);
  const std::optional<std::string> menu =
      session.Call({"--dest", service, "--object-path", path, "--method",
                    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  ASSERT_TRUE(menu);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(*menu, match, std::regex("objectpath '([^']+)'"))) << *menu;
  const std::string menuPath = match[1];
  const std::optional<std::string> layout =
      session.Call({"--dest", service, "--object-path", menuPath, "--method",
                    "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []"});
  ASSERT_TRUE(layout) << ReadFile(session.Folder() + "/command.out");
  // The items with their letters (dbusmenu marks them with '_') and hot keys, in order.
  std::string shown;
  const std::regex entry("'label': <'([^']*)'>(, 'shortcut': <\\[\\[([^\\]]*)\\]\\]>)?");
  for (auto it = std::sregex_iterator(layout->begin(), layout->end(), entry);
       it != std::sregex_iterator(); ++it) {
    shown += (*it)[1].str() + ((*it)[3].matched ? " [" + (*it)[3].str() + "]" : "") + "|";
  }
  EXPECT_EQ(shown,
            "_Settings ['Control', 'Alt', 'A']|S_how/Hide  ['Control', 'Alt', 'S']|H_elp|E_xit|");
  // Show/Hide hides the ring.
  ASSERT_TRUE(
      std::regex_search(*layout, match, std::regex("\\((\\d+), \\{[^}]*'label': <'S_how/Hide")))
      << *layout;
  EXPECT_TRUE(
      session.Call({"--dest", service, "--object-path", menuPath, "--method",
                    "com.canonical.dbusmenu.Event", match[1].str(), "clicked", "<0>", "0"}));
  EXPECT_TRUE(WaitRingGone(session));
}

// An installed program finds its script in share/halvo5 beside its bin folder.
TEST(KWinScriptTest, AnInstalledProgramFindsItsScriptInShare) {
  KWinSession session;
  const std::string prefix = session.Folder() + "/usr";
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/share/halvo5");
  std::filesystem::copy_file(HALVO5_LINUX_EXE_FOR_TESTS, prefix + "/bin/halvo5");
  std::filesystem::copy_file(HALVO5_KWIN_SCRIPT, prefix + "/share/halvo5/halvo5-kwin.js");
  WriteSettings(session, kRedRing);
  session.MovePointer(640, 400);
  const pid_t program = session.StartProgram({}, prefix + "/bin/halvo5");
  EXPECT_FALSE(WaitRingAt(session, 640, 400).Empty()) << session.StandardError(program);
}

// Without its script the ring cannot follow: the program says so and ends.
TEST(KWinScriptTest, AScriptThatCannotBeFoundOrRunIsNamedAndTheProgramEnds) {
  KWinSession session;
  const std::string folder = session.Folder() + "/elsewhere";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/halvo5";
  std::filesystem::copy_file(HALVO5_LINUX_EXE_FOR_TESTS, program);
  const struct {
    const char* script;  // beside the program, if any
    const char* said;
  } cases[] = {
      {nullptr, "cannot find its KWin script halvo5-kwin.js"},
      {"this is not JavaScript (", "has not told where the pointer is"},
  };
  for (const auto& c : cases) {
    if (c.script != nullptr) std::ofstream(folder + "/halvo5-kwin.js") << c.script;
    const pid_t started = session.StartProgram({}, program);
    EXPECT_TRUE(WindowPlace(session, "Halvo 5")) << "no box";
    EXPECT_NE(session.StandardError(started).find(c.said), std::string::npos)
        << session.StandardError(started);
    session.PressKeys({kKeyEscape});
    EXPECT_EQ(session.WaitExit(started, 10s), 1);
  }
}

}  // namespace
}  // namespace halvo::e2e
