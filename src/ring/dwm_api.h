// The desktop-composition entries of "DWMAPI.dll", bound at run time.
//
// The library is loaded on the first call that needs it and kept; each entry is looked up on
// its first use and remembered once found, and a lookup that failed is tried again at the
// next call. Where the library or the entry is missing nothing is called: the thread's last
// error becomes ERROR_NOT_SUPPORTED and the call returns S_FALSE.
#pragma once

#include "platform/platform.h"

namespace halvo {

class DwmApi {
 public:
  explicit DwmApi(platform::Platform& platform) : platform_(platform) {}

  long IsCompositionEnabled(bool& enabled);
  long EnableComposition(unsigned action);

 private:
  // The entry, binding the library and the entry as needed; 0 when unavailable.
  platform::EntryId Entry(platform::EntryId& cache, const char* name);

  platform::Platform& platform_;
  platform::HandleId library_ = 0;
  platform::EntryId isCompositionEnabled_ = 0;
  platform::EntryId enableComposition_ = 0;
};

inline constexpr unsigned kDwmDisableComposition = 0;

}  // namespace halvo
