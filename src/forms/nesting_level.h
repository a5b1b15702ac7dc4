// A nesting counter that cannot overflow.
//
// Enter says whether it found the level at 0, Leave whether it brought it back to 0. The tick
// enters on every firing and never leaves, so the level climbs for as long as the program
// runs: it stops at its largest value instead of wrapping round to 0, where an Enter would
// wrongly count as the first.
#pragma once

#include <cstdint>
#include <limits>

namespace halvo::forms {

class NestingLevel {
 public:
  static constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

  constexpr NestingLevel() = default;
  // Starts at `level` (tests start near the limit).
  explicit constexpr NestingLevel(std::uint32_t level) : level_(level) {}

  constexpr bool Enter() {
    const bool first = level_ == 0;
    if (level_ != kMax) ++level_;
    return first;
  }
  constexpr bool Leave() {
    if (level_ == 0) return false;
    return --level_ == 0;
  }
  constexpr std::uint32_t Value() const { return level_; }

 private:
  std::uint32_t level_ = 0;
};

}  // namespace halvo::forms
