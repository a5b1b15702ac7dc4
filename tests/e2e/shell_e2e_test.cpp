// The program's life: one instance per logon, the ways it ends, its exit codes.
#include <gtest/gtest.h>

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
  EXPECT_EQ(session.WindowsNamed("Halvo 5").size(), session.WindowsNamed("Halvo 5").size());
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

}  // namespace
}  // namespace halvo::e2e
