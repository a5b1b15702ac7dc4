// The value below which a share `p` (0 to 1) of `values` lies: the median at 0.5.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace halvo::bench {

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace halvo::bench
