// The program icon: 32 x 32 pixels, three concentric one-pixel circles in pure blue with
// diameters 32, 18 and 7 on a transparent ground.
#pragma once

#include <array>
#include <cmath>

namespace halvo::res {

inline constexpr int kIconSize = 32;
inline constexpr int kIconDiameters[] = {32, 18, 7};

using IconMask = std::array<std::array<bool, kIconSize>, kIconSize>;  // [row][column]

// A pixel lies on the circle of diameter d when its centre is less than half a pixel from
// the circle of radius (d - 1) / 2 around the icon's centre: the outermost circle touches the
// icon's edges.
inline IconMask ProgramIconMask() {
  IconMask mask{};
  const double centre = (kIconSize - 1) / 2.0;
  for (int row = 0; row < kIconSize; ++row) {
    for (int column = 0; column < kIconSize; ++column) {
      const double distance = std::hypot(column - centre, row - centre);
      for (int d : kIconDiameters) {
        if (std::abs(distance - (d - 1) / 2.0) < 0.5) mask[row][column] = true;
      }
    }
  }
  return mask;
}

}  // namespace halvo::res
