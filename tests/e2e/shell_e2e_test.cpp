// The program's life: one instance per logon, the ways it ends, its exit codes.
#include <gtest/gtest.h>

#include <algorithm>

#include "wine_session.h"

namespace halvo::e2e {
namespace {

struct ShellE2ETest : testing::Test {
  void SetUp() override {
    program = session.StartProgram();
    ASSERT_TRUE(session.FindRing()) << "no ring window appeared";
  }

  WineSession session;
  pid_t program = -1;
};

TEST_F(ShellE2ETest, ASecondInstanceEndsAtOnceWithExitCodeZeroAndTheFirstRunsOn) {
  const pid_t second = session.StartProgram();
  EXPECT_EQ(session.WaitExit(second, 20s), 0);
  EXPECT_TRUE(session.Running(program));
  int rings = 0;
  for (Window w : session.WindowsNamed("Halvo 5")) rings += session.GeometryOf(w).width > 1;
  EXPECT_EQ(rings, 1);
}

class CloseRequestTest : public ShellE2ETest, public testing::WithParamInterface<const char*> {};

TEST_P(CloseRequestTest, EndsTheProgramWithExitCodeZeroAndReleasesTheGuard) {
  const ToolResult sent = session.Tool({"close", GetParam()});
  ASSERT_EQ(sent.exitCode, 0) << "window class " << GetParam() << " not found";
  EXPECT_EQ(session.WaitExit(program, 20s), 0);
  EXPECT_EQ(session.Tool({"mutex", "Halvo5"}).output, "0");

  // Starting again right after works: the guard was released.
  program = session.StartProgram();
  EXPECT_TRUE(session.FindRing());
  EXPECT_TRUE(session.Running(program));
}

INSTANTIATE_TEST_SUITE_P(ToRingOrApplicationWindow, CloseRequestTest,
                         testing::Values("TForm1", "THalvoApplication"));

TEST_F(ShellE2ETest, EndOfSessionAnswersYesAndEndsTheProgram) {
  const ToolResult answer = session.Tool({"endsession", "THalvoApplication"});
  EXPECT_EQ(answer.output, "1");
  EXPECT_EQ(session.WaitExit(program, 20s), 0);
}

// The program launched by another Windows program with a requested show state.
struct LaunchE2ETest : testing::Test {
  // Starts halvo5.exe through wintool with the show state `show`.
  bool Launch(int show) {
    const std::string exe = "Z:" + std::string(HALVO5_EXE);
    std::string windowsPath = exe;
    std::ranges::replace(windowsPath, '/', '\\');
    return session.Tool({"launch", windowsPath, std::to_string(show)}).exitCode == 0;
  }
  // Waits until the program's application window exists.
  bool Started() {
    for (int i = 0; i < 200; ++i, SleepFor(50ms)) {
      if (session.Tool({"visible", "THalvoApplication"}).exitCode == 0) return true;
    }
    return false;
  }

  WineSession session;
};

TEST_F(LaunchE2ETest, MinimizedWithoutActivationTheRingWaitsForShowHide) {
  ASSERT_TRUE(Launch(7));  // SW_SHOWMINNOACTIVE
  ASSERT_TRUE(Started());
  SleepFor(1s);
  EXPECT_EQ(session.Tool({"visible", "TForm1"}).output, "0") << "the ring was shown";
  EXPECT_EQ(session.Tool({"iconic", "THalvoApplication"}).output, "1");

  // Ctrl+Alt+S (with a Wine window focused) shows it.
  auto tray = session.WindowsNamed("Wine System Tray");
  ASSERT_FALSE(tray.empty());
  session.Focus(tray.front());
  session.PressKeys({"Control_L", "Alt_L", "s"});
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i, SleepFor(50ms)) {
    shown = session.Tool({"visible", "TForm1"}).output == "1";
  }
  EXPECT_TRUE(shown) << "Show/Hide did not show the ring";
}

TEST_F(LaunchE2ETest, MaximizedTheRingIsDrawnAcrossTheWholeWindow) {
  session.MovePointer(640, 512);
  ASSERT_TRUE(Launch(3));  // SW_SHOWMAXIMIZED
  const auto ring = session.FindRing();
  ASSERT_TRUE(ring);
  SleepFor(500ms);
  const Geometry g = session.GeometryOf(*ring);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 1024);
  // The circle fills the largest centred square: its band reaches the square's left edge.
  const int squareLeft = g.x + (g.width - g.height) / 2;
  EXPECT_EQ(session.Pixel(squareLeft + 4, g.y + g.height / 2), (Rgb{255, 0, 0}));
  EXPECT_NE(session.Pixel(g.x + g.width / 2, g.y + g.height / 2), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace halvo::e2e
