// The Windows program started under Wine in a session of its own, with its ring on screen.
#pragma once

#include <gtest/gtest.h>

#include "ring_probe.h"
#include "wine_session.h"

namespace halvo::e2e {

// A test with the program started in its own session and its ring on screen.
struct ProgramTest : testing::Test {
  void SetUp() override {
    const auto found = session.StartProgramAndFindRing(program);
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
