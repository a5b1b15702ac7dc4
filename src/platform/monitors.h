// Where a window goes so that it is on a monitor. A window keeps the place it was given (a
// dialog its designed one) wherever its top left corner is on a monitor. Where it is on none
// (a monitor was unplugged, or the layout leaves that corner of the desktop empty) the window
// goes to the same offset within the primary monitor, pulled back as far as it must be for as
// much of it as fits to be on that monitor.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform {

inline bool Contains(const Rect& area, Point point) {
  return point.x >= area.left && point.x < area.right && point.y >= area.top &&
         point.y < area.bottom;
}

// `place` is the window's top left corner, `width` and `height` its size, both in the
// desktop's coordinates; `primary` is one of `monitors`.
inline Point PlaceOnAMonitor(Point place, int width, int height, const std::vector<Rect>& monitors,
                             const Rect& primary) {
  if (monitors.empty() || std::ranges::any_of(monitors, [&](const Rect& monitor) {
        return Contains(monitor, place);
      })) {
    return place;
  }
  const auto pull = [](int at, int size, int start, int end) {
    return std::max(start, std::min(at, end - size));
  };
  return {pull(primary.left + place.x, width, primary.left, primary.right),
          pull(primary.top + place.y, height, primary.top, primary.bottom)};
}

}  // namespace halvo::platform
