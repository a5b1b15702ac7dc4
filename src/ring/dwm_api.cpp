/*
 * Each public call resolves its entry through Entry, which fills that call's own cache slot, then
 * has the platform invoke it.
 */
#include "ring/dwm_api.h"

namespace halvo {

platform::EntryId DwmApi::Entry(platform::EntryId& cache, const char* name) {
  if (cache != 0) return cache;
  if (library_ == 0) library_ = platform_.LoadRuntimeLibrary("DWMAPI.dll");
  if (library_ != 0) cache = platform_.FindEntry(library_, name);
  if (cache == 0) platform_.SetThreadLastError(platform::kErrorNotSupported);
  return cache;
}

long DwmApi::IsCompositionEnabled(bool& enabled) {
  const platform::EntryId entry = Entry(isCompositionEnabled_, "DwmIsCompositionEnabled");
  // `enabled` keeps the caller's value here, and S_FALSE passes a SUCCEEDED test, so initialise it
  // beforehand.
  if (entry == 0) return platform::kSFalse;
  return platform_.CallDwmIsCompositionEnabled(entry, enabled);
}

long DwmApi::EnableComposition(unsigned action) {
  const platform::EntryId entry = Entry(enableComposition_, "DwmEnableComposition");
  // `action` is dropped here, though S_FALSE is not a failure code.
  if (entry == 0) return platform::kSFalse;
  return platform_.CallDwmEnableComposition(entry, action);
}

}  // namespace halvo
