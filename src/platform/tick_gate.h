// When an event-driven pointer-tracking timer fires.
//
// A backend that is told of pointer motion and of changes in the stacking of windows reports
// each wake-up here; the gate says whether the tick runs. Device motion and a stacking change
// always run it (the pointer may be elsewhere, the ring may be covered). A slow check of the
// pointer, for moves no device reports (a program warping the pointer), runs it only when the
// pointer is somewhere new. Nothing else does: while nothing changes, the tick does no work.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace halvo::platform {

class TickGate {
 public:
  struct Wake {
    bool motion = false;           // the pointer moved (a device reported it)
    bool stacking = false;         // another window changed its place in the stacking order
    std::optional<Point> pointer;  // where a slow check found the pointer
  };

  bool ShouldTick(const Wake& wake) const {
    if (wake.motion || wake.stacking) return true;
    return wake.pointer && wake.pointer != last_;
  }
  // The tick ran and saw the pointer at `pointer`.
  void Ticked(std::optional<Point> pointer) {
    if (pointer) last_ = pointer;
  }

 private:
  std::optional<Point> last_;
};

}  // namespace halvo::platform
