// Run-time binding for the Win32 backend: libraries and entries found by name, the system
// folder, and the desktop-composition calls.
#include "platform/win32/win32_platform.h"

namespace halvo::platform::win32 {
namespace {

using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);
using DwmEnableCompositionFn = HRESULT(WINAPI*)(UINT);

// Nothing is checked here: the entry must be non-zero and Fn must match its signature and calling
// convention.
template <class Fn>
Fn EntryAs(EntryId entry) {
  return reinterpret_cast<Fn>(entry);
}

}  // namespace

std::optional<std::string> Win32Platform::SystemDirectory() {
  // The buffer starts zeroed, so a failed call yields an empty string, not an absent one. The path
  // normally has no trailing backslash, so callers add their own.
  char path[260] = {};
  GetSystemDirectoryA(path, sizeof path);
  return std::string(path);
}

HandleId Win32Platform::LoadRuntimeLibrary(std::string_view name) {
  // The temporary string gives the view a terminating zero and lives until the call returns. A
  // failed load yields 0.
  return reinterpret_cast<HandleId>(LoadLibraryA(std::string(name).c_str()));
}

EntryId Win32Platform::FindEntry(HandleId library, std::string_view name) {
  return reinterpret_cast<EntryId>(
      GetProcAddress(reinterpret_cast<HMODULE>(library), std::string(name).c_str()));
}

void Win32Platform::SetThreadLastError(unsigned error) {
  SetLastError(error);
}

long Win32Platform::CallDwmIsCompositionEnabled(EntryId entry, bool& enabled) {
  BOOL flag = FALSE;
  const HRESULT result = EntryAs<DwmIsCompositionEnabledFn>(entry)(&flag);
  // Written whatever the result is, so callers must check the returned code before using it.
  enabled = flag != FALSE;
  return result;
}

long Win32Platform::CallDwmEnableComposition(EntryId entry, unsigned action) {
  return EntryAs<DwmEnableCompositionFn>(entry)(action);
}

}  // namespace halvo::platform::win32
