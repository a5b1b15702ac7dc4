// The program's entry: single instance, start-up, run loop and shutdown.
#pragma once

#include "platform/platform.h"

namespace halvo {

inline constexpr char kInstanceGuardName[] = "Halvo5";
inline constexpr char kTitle[] = "Halvo 5";
// The help file, beside the executable.
inline constexpr char kHelpFileName[] = "Halvo5.chm";

// Runs the program on `platform` and returns its exit code: 0 for a normal end and for a
// refused second instance, 1 when an error escapes the start-up outside any handler.
int Main(platform::Platform& platform);

}  // namespace halvo
