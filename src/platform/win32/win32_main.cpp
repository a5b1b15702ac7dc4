// The Windows entry: binds the program to the Win32 backend.
#include <windows.h>

#include "platform/win32/win32_platform.h"
#include "shell/halvo5.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  halvo::platform::win32::Win32Platform platform(instance);
  return halvo::Main(platform);
}
