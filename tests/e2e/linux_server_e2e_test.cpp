// The program shares the X server with everything the user has open: however it comes and
// goes, the server must stay sound. The private Xvfb runs under valgrind through cycles of
// start, pointer motion, another client's hand on the ring (unmapped, taken into a window that
// goes) and an exit amid the motion, and must report no invalid read, write or free, and live
// on. A compositing manager stops in the second cycle and starts in the third,
// so that the ring is made anew, blended or shaped, while the pointer moves.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "linux_session.h"

namespace halvo::e2e {
namespace {

constexpr int kCycles = 3;
constexpr int kMotions = 300;

// Every "Invalid read/write/free" (and the like) valgrind reported, with the lines after it.
std::vector<std::string> MemoryErrors(const std::string& log) {
  static const std::regex kError(
      "==\\d+== (Invalid (read|write|free)|Mismatched free|Use of uninitialised|Source and "
      "destination overlap)");
  std::vector<std::string> errors;
  std::istringstream lines(log);
  std::string line;
  int context = 0;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, kError)) {
      errors.push_back(line);
      context = 8;
    } else if (context > 0 && !errors.empty()) {
      errors.back() += "\n" + line;
      --context;
    }
  }
  return errors;
}

TEST(LinuxServerTest, StaysSoundThroughStartMotionAndExitCycles) {
  ASSERT_EQ(std::system("command -v valgrind >/dev/null"), 0) << "valgrind is not installed";
  char dir[] = "/tmp/halvo5-valgrind-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string log = std::string(dir) + "/xvfb.log";
  std::optional<int> serverExit;
  {
    LinuxSession session(true, true,
                         {.launcher = {"valgrind", "--log-file=" + log, "--error-limit=no",
                                       "--suppressions=" HALVO5_VALGRIND_SUPPRESSIONS},
                          .startTimeout = 180s});
    // A window under the pointer that hears its motion, as every desktop has.
    ::Display* d = session.Display();
    const Window desktop = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 1024, 0, 0,
                                               WhitePixel(d, DefaultScreen(d)));
    XSelectInput(d, desktop, PointerMotionMask);
    XMapWindow(d, desktop);
    XSync(d, False);
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      if (cycle == 2) session.StartCompositor();
      const pid_t program = session.StartProgram();
      const auto ring = session.FindRing(120s);
      ASSERT_TRUE(ring) << session.StandardError();
      // The pointer goes on moving while another client unmaps the ring and then takes it into
      // a window that goes (the program puts it back, or makes it anew), and while the program
      // ends, as other clients go on working.
      for (int i = 0; i < kMotions; ++i) {
        if (i == kMotions / 6) XUnmapWindow(d, *ring);
        if (i == kMotions / 2) {
          const Window taker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 9, 9, 0, 0, 0);
          XReparentWindow(d, *ring, taker, 0, 0);
          XDestroyWindow(d, taker);
        }
        if (i == kMotions * 2 / 3) kill(program, SIGTERM);
        if (i == kMotions / 3 && cycle == 2) session.StopCompositor();
        if (i == kMotions / 3 && cycle == 3) session.StartCompositor();
        if (i % 2)
          session.WarpPointer(200 + i % 50, 200);
        else
          session.MovePointer(300 + (i * 7) % 600, 300 + (i * 3) % 400);
        SleepFor(4ms);
        XSync(d, True);  // the motion heard, and dropped
      }
      ASSERT_EQ(session.WaitExit(program, 60s), 0);
    }
    session.StopCompositor();
    serverExit = session.StopServer(120s);
  }
  const std::string text = ReadWholeFile(log).value_or("");
  const std::vector<std::string> errors = MemoryErrors(text);
  if (errors.empty() && serverExit) {
    std::filesystem::remove_all(dir);
  } else {
    std::printf("valgrind's log kept: %s\n", log.c_str());
  }
  ASSERT_NE(text.find("ERROR SUMMARY"), std::string::npos) << "valgrind wrote no summary:\n"
                                                           << text;
  EXPECT_TRUE(errors.empty()) << errors.size() << " memory errors in the X server; the first:\n"
                              << errors.front();
  EXPECT_TRUE(serverExit.has_value()) << "the X server died or would not end";
}

}  // namespace
}  // namespace halvo::e2e
