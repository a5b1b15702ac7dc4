// Raises the system timer resolution for the lifetime of the object.
#pragma once

#include "platform/platform.h"

namespace halvo::forms {

class TimerResolution {
 public:
  TimerResolution(platform::Platform& platform, unsigned ms) : platform_(platform), ms_(ms) {
    platform_.BeginTimerPeriod(ms_);
  }
  ~TimerResolution() { platform_.EndTimerPeriod(ms_); }
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;

 private:
  platform::Platform& platform_;
  unsigned ms_;
};

}  // namespace halvo::forms
