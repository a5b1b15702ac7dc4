// What the benchmark makes of many measurements of one figure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

namespace halvo::bench {

// The value below which a share `p` (0 to 1) of `values` lies: the median at 0.5.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// How many standard errors either side of a mean of `n` values hold the true mean, 95 % sure
// (Student's t, to within 1 %).
inline double StandardErrors95(std::size_t n) {
  constexpr double kFew[] = {12.71, 4.30, 3.18, 2.78, 2.57};
  const double freedom = static_cast<double>(n) - 1;
  if (n < 2) return 0;
  if (n - 2 < std::size(kFew)) return kFew[n - 2];
  return 1.96 + 2.4 / freedom + 2.9 / (freedom * freedom);
}

// A ratio of two figures estimated from many paired measurements of them: their geometric
// mean, which treats 2 and 1/2 alike, and the bounds within which the true ratio lies, 95 %
// sure (none with fewer than two).
struct Ratio {
  double mean = 0;
  double low = 0;
  double high = 0;
};
inline Ratio Estimated(const std::vector<double>& ratios) {
  std::vector<double> logs;
  for (double r : ratios) {
    if (r > 0) logs.push_back(std::log(r));
  }
  if (logs.empty()) return {};
  const double n = static_cast<double>(logs.size());
  double sum = 0;
  for (double l : logs) sum += l;
  const double mean = sum / n;
  double squares = 0;
  for (double l : logs) squares += (l - mean) * (l - mean);
  const double margin =
      logs.size() > 1 ? StandardErrors95(logs.size()) * std::sqrt(squares / (n - 1) / n) : 0;
  return {std::exp(mean), std::exp(mean - margin), std::exp(mean + margin)};
}

}  // namespace halvo::bench
