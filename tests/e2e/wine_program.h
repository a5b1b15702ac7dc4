// The Windows program started under Wine in a session of its own, with its ring on screen.
#pragma once

#include <gtest/gtest.h>

#include <iostream>

#include "ring_probe.h"
#include "wine_session.h"

namespace halvo::e2e {

// A test with the program started in its own session and its ring on screen.
struct ProgramTest : testing::Test {
  void SetUp() override {
    program = session.StartProgram();
    auto found = session.FindRing();
    if (!found) {
      // NOTE: once in some thousand starts under Wine (cause not found) no window came within
      // 30 s. A second start in a fresh wineserver tells that from a program that cannot start.
      std::cerr << "no ring within 30 s; the program has "
                << (session.Running(program) ? "not ended" : "ended") << "; starting again\n";
      session.KillWineServer();
      program = session.StartProgram();
      found = session.FindRing();
    }
    ASSERT_TRUE(found) << "no ring window appeared";
    ring = *found;
    size = session.GeometryOf(ring).width;
  }

  WineSession session;
  pid_t program = -1;
  Window ring = 0;
  int size = 0;  // the ring's size at start
};

}  // namespace halvo::e2e
