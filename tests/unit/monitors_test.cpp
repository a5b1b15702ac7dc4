// Where a window goes so that it is on a monitor, for layouts of one and several monitors.
#include "platform/monitors.h"

#include <gtest/gtest.h>

namespace halvo::platform {
namespace {

TEST(PlaceOnAMonitorTest, KeepsAPlaceOnAMonitorAndBringsOneOnNoneToThePrimary) {
  const Rect wide{0, 0, 1920, 1080};
  const Rect lower{1920, 300, 3200, 1324};  // smaller, set lower, right of it
  const Rect leftLower{0, 500, 1280, 1524};
  const Rect rightTop{1280, 0, 3200, 1080};  // the primary, with nothing left of it at the top
  const struct {
    const char* name;
    std::vector<Rect> monitors;
    Rect primary;
    Point place;
    Point expected;
  } cases[] = {
      {"one monitor", {wide}, wide, {620, 130}, {620, 130}},
      {"on the second monitor", {wide, lower}, wide, {2000, 400}, {2000, 400}},
      {"half off a monitor's edge, its corner on it", {wide}, wide, {1800, 130}, {1800, 130}},
      {"above the lower monitor: on none", {wide, lower}, wide, {2000, 100}, {1920 - 289, 100}},
      {"where no monitor is at the top left",
       {leftLower, rightTop},
       rightTop,
       {620, 130},
       {1280 + 620, 130}},
      {"far off, pulled back into the primary",
       {leftLower, rightTop},
       rightTop,
       {5000, 3000},
       {3200 - 289, 1080 - 329}},
      {"no monitors known: as given", {}, wide, {620, 130}, {620, 130}},
  };
  for (const auto& c : cases) {
    const Point placed = PlaceOnAMonitor(c.place, 289, 329, c.monitors, c.primary);
    EXPECT_EQ(placed.x, c.expected.x) << c.name;
    EXPECT_EQ(placed.y, c.expected.y) << c.name;
  }
}

}  // namespace
}  // namespace halvo::platform
