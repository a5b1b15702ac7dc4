// The program icon: 32 x 32 pixels, three concentric one-pixel circles in pure blue with
// diameters 32, 18 and 7 on a transparent ground.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvo::res {

inline constexpr int kIconSize = 32;
inline constexpr int kIconDiameters[] = {32, 18, 7};

using IconMask = std::vector<std::vector<bool>>;  // [row][column]

// A pixel lies on the circle of diameter d when its centre is less than half a pixel from
// the circle of radius (d - 1) / 2 around the icon's centre: the outermost circle touches the
// icon's edges. At other sizes, for desktops that ask for several, the diameters scale and
// so does the line above 32 pixels.
inline IconMask ProgramIconMask(int size = kIconSize) {
  IconMask mask(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size)));
  const double scale = static_cast<double>(size) / kIconSize;
  const double halfLine = 0.5 * std::max(1.0, scale);
  const double centre = (size - 1) / 2.0;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double distance = std::hypot(column - centre, row - centre);
      for (int d : kIconDiameters) {
        const double radius = (std::round(d * scale) - 1) / 2.0;
        const double inset = halfLine - 0.5;  // a thick outer circle still touches the edges
        if (std::abs(distance - (radius - inset)) < halfLine) {
          mask[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = true;
        }
      }
    }
  }
  return mask;
}

}  // namespace halvo::res
