// The event-driven tick's decision: it runs for motion and stacking changes, and for a slow
// check of the pointer only when the pointer is somewhere new.
#include "platform/tick_gate.h"

#include <gtest/gtest.h>

namespace halvo::platform {
namespace {

TEST(TickGateTest, RunsOnlyWhenThePointerOrTheStackingChanged) {
  TickGate gate;
  using Wake = TickGate::Wake;
  const struct {
    const char* name;
    Wake wake;
    bool ticks;
    std::optional<Point> seen;  // where the tick found the pointer, when it ran
  } steps[] = {
      {"the first check", {.pointer = Point{10, 20}}, true, Point{10, 20}},
      {"the same place", {.pointer = Point{10, 20}}, false, {}},
      {"a check with no answer", {}, false, {}},
      {"a warp", {.pointer = Point{11, 20}}, true, Point{11, 20}},
      {"device motion", {.motion = true}, true, Point{12, 20}},
      {"a check where the motion left it", {.pointer = Point{12, 20}}, false, {}},
      {"a window came over the ring", {.stacking = true}, true, Point{12, 20}},
      {"nothing again", {.pointer = Point{12, 20}}, false, {}},
      {"back to a place seen before", {.pointer = Point{10, 20}}, true, Point{10, 20}},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(gate.ShouldTick(step.wake), step.ticks) << step.name;
    if (step.ticks) gate.Ticked(step.seen);
  }
}

}  // namespace
}  // namespace halvo::platform
