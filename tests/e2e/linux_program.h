// The Linux program started in a session of its own, its ring found: the base of the Linux
// end-to-end tests that need no window manager.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>

#include "linux_session.h"

namespace halvo::e2e {

struct LinuxProgramSession : testing::Test {
  // Starts the program and waits for its ring; the ring's size, or 0 when none came.
  int Start(const std::vector<std::string>& env = {}) {
    program = session.StartProgram(env);
    const auto found = session.FindRing();
    if (!found) return 0;
    ring = *found;
    SleepFor(300ms);
    return session.GeometryOf(ring).width;
  }
  // The error box, once it is up.
  std::optional<Window> WaitErrorBox() { return session.WaitMessageBox(); }
  // Asks the program to end as a session manager or `kill` does; its exit code.
  std::optional<int> Terminate() {
    kill(program, SIGTERM);
    return session.WaitExit(program, 10s);
  }

  LinuxSession session;
  pid_t program = -1;
  Window ring = 0;
};

}  // namespace halvo::e2e
