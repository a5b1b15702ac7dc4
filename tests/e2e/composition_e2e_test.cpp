// The desktop-composition guard on the real program. Wine reports composition off, so the
// guard must query it when the marker file is there and start normally; Wine's trace of its
// DWM entries shows whether the query was made.
#include <gtest/gtest.h>

#include <filesystem>

#include "wine_session.h"

namespace halvo::e2e {
namespace {

struct CompositionE2ETest : testing::Test {
  std::string Marker() const { return session.Prefix() + "/drive_c/windows/system32/ndfetw.dll"; }
  std::string Log(const char* name) const {
    return std::filesystem::path(session.Prefix()).parent_path() / name;
  }
  bool Queried(const std::string& log) {
    return ReadWholeFile(log).value_or("").find("DwmIsCompositionEnabled") != std::string::npos;
  }
  bool LoadedDwm(const std::string& log) {
    return ReadWholeFile(log).value_or("").find("DWMAPI.dll") != std::string::npos;
  }

  WineSession session;
};

constexpr char kChannels[] = "-all,+loaddll,trace+dwmapi";

TEST_F(CompositionE2ETest, WithTheMarkerFileTheQueryIsMadeAndTheProgramStartsNormally) {
  WriteWholeFile(Marker(), "");
  const std::string log = Log("first.log");
  const pid_t program = session.StartTracedProgram(kChannels, log);
  ASSERT_TRUE(session.FindRing());
  EXPECT_TRUE(Queried(log));
  EXPECT_NE(session.Tool({"msgbox", ""}).exitCode, 0) << "a warning box came up";

  // A second instance ends before its windows are created and never reaches the guard.
  const std::string second = Log("second.log");
  EXPECT_EQ(session.WaitExit(session.StartTracedProgram(kChannels, second), 20s), 0);
  EXPECT_FALSE(Queried(second));
  EXPECT_FALSE(LoadedDwm(second));
  EXPECT_TRUE(session.Running(program));
}

TEST_F(CompositionE2ETest, WithoutTheMarkerFileNoQueryIsMade) {
  const std::string log = Log("run.log");
  session.StartTracedProgram(kChannels, log);
  ASSERT_TRUE(session.FindRing());
  EXPECT_FALSE(Queried(log));
  EXPECT_FALSE(LoadedDwm(log));
}

TEST_F(CompositionE2ETest, AFolderNamedLikeTheMarkerIsNoMarker) {
  std::filesystem::create_directories(Marker());
  const std::string log = Log("run.log");
  session.StartTracedProgram(kChannels, log);
  ASSERT_TRUE(session.FindRing());
  EXPECT_FALSE(Queried(log));
}

}  // namespace
}  // namespace halvo::e2e
