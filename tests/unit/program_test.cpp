// The program from entry to exit: the single-instance guard, the start-up and shutdown order,
// the ways the run ends and the exit codes.
#include <gtest/gtest.h>

#include "dialog/settings_dialog.h"
#include "fake_platform.h"
#include "ring/ring_form.h"
#include "shell/halvo5.h"

namespace halvo {
namespace {

using fake::Call;
using fake::Describe;
using fake::Matches;

// The calls that show the order of start-up and shutdown.
const std::initializer_list<std::string> kLifecycleOps = {
    "BindLayeredWindows", "BeginTimerPeriod", "EndTimerPeriod",  "CreateNamedMutex",
    "CloseHandle",        "InitializeCom",    "UninitializeCom", "SetWindowCaption",
    "CreateWindow",       "DestroyWindow",    "SetTimer",        "KillTimer",
    "PostQuit",           "MessageBox",       "LoopRanDry",      "WatchTaskbarCreated",
    "LoadLibrary",        "NotifyIcon",       "RegisterHotKey",  "UnregisterHotKey"};

struct ProgramTest : testing::Test {
  fake::FakePlatform platform;
};

// Main does not return until the run ends, so checks on the running program sit in script steps,
// which the loop carries out in the order they were pushed.
TEST_F(ProgramTest, StartsUpRunsAndShutsDownInTheFixedOrder) {
  platform.cursor = {400, 300};
  platform.script.push_back([&] { platform.Tick(); });
  platform.script.push_back([&] {
    EXPECT_TRUE(platform.IsVisible("TForm1"));
    EXPECT_NE(Form2, nullptr);
    platform.Listener("TForm1").OnCloseRequest();
  });
  EXPECT_EQ(Main(platform), 0);
  // An argument given as "*" is left open, such as the bounds of TForm1; the others must match as
  // text. The order carries the rules: the mutex comes before COM and the ring's windows, and it
  // is closed before any window is destroyed.
  const std::vector<Call> expected = {
      // The platform units start up.
      {"CreateWindow", {"THalvoApplication", "", "none", "*"}},
      {"BindLayeredWindows", {}},
      {"WatchTaskbarCreated", {}},
      {"BeginTimerPeriod", {"1"}},
      {"LoadLibrary", {"HHCtrl.ocx"}},
      // The program: guard, title, the ring window loaded with its parts.
      {"CreateNamedMutex", {"Halvo5"}},
      {"InitializeCom", {}},
      {"SetWindowCaption", {"THalvoApplication", "Halvo 5"}},
      {"CreateWindow", {"THalvoTimer", "*", "*", "*"}},
      {"CreateWindow", {"THalvoPopupMenu", "*", "*", "*"}},
      {"CreateWindow", {"THalvoTrayIcon", "*", "*", "*"}},
      {"SetTimer", {"THalvoTimer", "1", "1", "tracking"}},
      {"CreateWindow", {"TForm1", "Halvo 5", "THalvoApplication", "*"}},
      {"NotifyIcon", {"add", "THalvoTrayIcon", "1", "*", "Halvo 5"}},
      {"NotifyIcon", {"setversion", "THalvoTrayIcon", "1", "0", ""}},
      // The creation sequence, then the run loop: one tick, then the close request.
      {"RegisterHotKey", {"TForm1", "1", "3", "0x0053"}},
      {"RegisterHotKey", {"TForm1", "2", "3", "0x0041"}},
      {"UnregisterHotKey", {"TForm1", "1"}},
      {"UnregisterHotKey", {"TForm1", "2"}},
      {"PostQuit", {"0"}},
      {"CloseHandle", {"1"}},
      // The windows go: the dialog (never shown, so no native window), then the ring with its
      // tray icon and timer.
      {"NotifyIcon", {"delete", "THalvoTrayIcon", "1", "0", ""}},
      {"DestroyWindow", {"THalvoTrayIcon"}},
      {"DestroyWindow", {"THalvoPopupMenu"}},
      {"KillTimer", {"THalvoTimer", "1"}},
      {"DestroyWindow", {"THalvoTimer"}},
      {"DestroyWindow", {"TForm1"}},
      // The platform units finish.
      {"EndTimerPeriod", {"1"}},
      {"UninitializeCom", {}},
      {"DestroyWindow", {"THalvoApplication"}},
  };
  // Calls outside kLifecycleOps, such as moves, do not disturb the match. LoopRanDry and
  // MessageBox are in that list but not expected, so a run that ended for want of script steps, or
  // with an error box, fails here.
  EXPECT_TRUE(Matches(platform.CallsOf(kLifecycleOps), expected)) << Describe(platform.calls);
  // Both globals must be null after Main, or the next run in the same process would start with
  // pointers to destroyed forms.
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Form2, nullptr);
}

TEST_F(ProgramTest, ShutdownHidesTheVisibleWindowsBeforeDestroyingThem) {
  platform.script.push_back([&] { platform.Listener("THalvoApplication").OnCloseRequest(); });
  EXPECT_EQ(Main(platform), 0);
  // The first two calls on THalvoApplication belong to start-up, where its taskbar button is
  // removed by hiding the window and showing it again.
  EXPECT_TRUE(Matches(platform.CallsOf({"ShowWindow", "DestroyWindow", "CloseHandle"}),
                      {{"ShowWindow", {"THalvoApplication", "0"}},
                       {"ShowWindow", {"THalvoApplication", "5"}},
                       {"ShowWindow", {"TForm1", "1"}},
                       {"CloseHandle", {"1"}},
                       {"ShowWindow", {"TForm1", "0"}},
                       {"DestroyWindow", {"THalvoTrayIcon"}},
                       {"DestroyWindow", {"THalvoPopupMenu"}},
                       {"DestroyWindow", {"THalvoTimer"}},
                       {"DestroyWindow", {"TForm1"}},
                       {"DestroyWindow", {"THalvoApplication"}}}))
      << Describe(platform.calls);
}

TEST_F(ProgramTest, ASecondInstanceEndsSilentlyBeforeAnyWindow) {
  const struct {
    bool exists;
    bool fails;
  } cases[] = {{true, false}, {false, true}};
  // Each case needs its own platform, because the recorded calls of one run would spill into the
  // next. A mutex that exists and one that cannot be made give the same result.
  for (const auto& c : cases) {
    fake::FakePlatform p;
    p.mutexExists = c.exists;
    p.mutexFails = c.fails;
    EXPECT_EQ(Main(p), 0);
    // The guard stands before InitializeCom, so the way out undoes just what was done by then: the
    // timer period and the application window. No CloseHandle is expected in either case.
    const std::vector<Call> expected = {{"CreateWindow", {"THalvoApplication", "", "none", "*"}},
                                        {"BindLayeredWindows", {}},
                                        {"WatchTaskbarCreated", {}},
                                        {"BeginTimerPeriod", {"1"}},
                                        {"LoadLibrary", {"HHCtrl.ocx"}},
                                        {"CreateNamedMutex", {"Halvo5"}},
                                        {"EndTimerPeriod", {"1"}},
                                        {"DestroyWindow", {"THalvoApplication"}}};
    EXPECT_TRUE(Matches(p.CallsOf(kLifecycleOps), expected)) << Describe(p.calls);
    EXPECT_TRUE(p.CallsOf({"ShowWindow"}).empty());
  }
}

TEST_F(ProgramTest, ARefusedTimerEndsTheStartUpWithTheErrorBoxAndExitCodeOne) {
  // The timer is set before TForm1's native window is made, so the refusal stops the form while it
  // is loading. The filter below includes CloseHandle to show that the mutex is released on the
  // error path too.
  platform.setTimerFails = true;
  EXPECT_EQ(Main(platform), 1);
  EXPECT_TRUE(Matches(platform.CallsOf({"MessageBox", "CloseHandle", "LoopRanDry"}),
                      {{"MessageBox", {"*", "Not enough timers available.", "Halvo 5", "0x0010"}},
                       {"CloseHandle", {"1"}}}))
      << Describe(platform.calls);
  EXPECT_FALSE(platform.Exists("TForm1"));
  EXPECT_EQ(Form1, nullptr);
}

TEST_F(ProgramTest, EndOfSessionEndsTheRunWithoutTheCloseSequence) {
  platform.script.push_back([&] {
    auto& app = platform.Listener("THalvoApplication");
    // ASSERT_TRUE inside a lambda returns from the lambda alone: if the query were refused,
    // OnEndSession would be skipped but Main would go on running.
    ASSERT_TRUE(app.OnQueryEndSession());
    app.OnEndSession(true);
  });
  EXPECT_EQ(Main(platform), 0);
  // With neither call recorded, the loop was stopped by the session end itself, not by a quit
  // message or by running out of steps.
  EXPECT_TRUE(platform.CallsOf({"PostQuit", "LoopRanDry"}).empty()) << Describe(platform.calls);
}

TEST_F(ProgramTest, LaunchedMinimizedWithoutActivationTheRingIsNotShown) {
  platform.startupShow = platform::ShowCommand::kShowMinNoActive;
  platform.script.push_back([&] {
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(platform.IsVisible("TForm1"));
    // The press must match both the modifiers and the key of a registered hot key. One press from
    // the hidden state shows the form and its native window together.
    platform.PressHotKey(platform::kModControl | platform::kModAlt, 'S');  // Show/Hide
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(platform.IsVisible("TForm1"));
  });
  EXPECT_EQ(Main(platform), 0);
}

}  // namespace
}  // namespace halvo
