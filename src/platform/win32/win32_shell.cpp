// The shell side of the Win32 backend: global hot keys, the notification-area icon, popup
// menus, HTML Help and the program icon.
#include "platform/win32/win32_platform.h"
// clang-format off
#include <shellapi.h>
#include <shlwapi.h>
// clang-format on

#include <cstring>

namespace halvo::platform::win32 {
namespace {

using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
using DllGetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);

// Whether the common controls are newer than 4.70 (the shell then announces new taskbars).
bool CommonControlsAbove470() {
  // Takes a reference that FreeLibrary gives back below; the version function may be called only
  // between the two.
  HMODULE comctl = LoadLibraryA("comctl32.dll");
  if (comctl == nullptr) return false;
  auto getVersion = reinterpret_cast<DllGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "DllGetVersion")));
  DLLVERSIONINFO info{};
  // The version function reads the size to tell which structure it was given, so it is set before
  // the call.
  info.cbSize = sizeof info;
  // Version 4.70 fails, while 4.71 and 5.82 pass. A library without the version function counts as
  // old.
  const bool above =
      getVersion != nullptr && SUCCEEDED(getVersion(&info)) &&
      (info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion > 70));
  FreeLibrary(comctl);
  return above;
}

}  // namespace

void Win32Platform::CallHtmlHelp(EntryId entry, WindowId owner, std::string_view location,
                                 unsigned command, std::uintptr_t data) {
  reinterpret_cast<HtmlHelpFn>(entry)(ToHwnd(owner), std::string(location).c_str(), command, data);
}

// Presses arrive as WM_HOTKEY with this id. Registration fails when the combination is already
// taken.
bool Win32Platform::RegisterHotKey(WindowId window, int id, unsigned modifiers, unsigned key) {
  return ::RegisterHotKey(ToHwnd(window), id, modifiers, key) != FALSE;
}

bool Win32Platform::UnregisterHotKey(WindowId window, int id) {
  return ::UnregisterHotKey(ToHwnd(window), id) != FALSE;
}

bool Win32Platform::WatchTaskbarCreated() {
  if (!CommonControlsAbove470()) return false;
  // The same name gives the same number throughout the session, so it matches what the shell
  // broadcasts. The window procedure ignores that broadcast until this has run.
  SetTaskbarCreatedMessage(RegisterWindowMessageA("TaskbarCreated"));
  return true;
}

bool Win32Platform::NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId icon,
                               std::string_view tip) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  // Window and id together identify the icon, so deleting it or setting its version needs the same
  // pair as adding it.
  data.hWnd = ToHwnd(window);
  data.uID = id;
  switch (action) {
    case TrayAction::kAdd:
      data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      data.uCallbackMessage = kTrayCallback;
      data.hIcon = reinterpret_cast<HICON>(icon);
      // The structure is zeroed and one byte is held back, so a tip that is too long is cut and
      // still terminated.
      std::strncpy(data.szTip, std::string(tip).c_str(), sizeof data.szTip - 1);
      return Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    case TrayAction::kDelete:
      return Shell_NotifyIconA(NIM_DELETE, &data) != FALSE;
    case TrayAction::kSetVersion:
      // Version 0 keeps the older callback form, where lParam is the mouse message itself; the
      // window procedure passes it on as such.
      data.uVersion = 0;
      return Shell_NotifyIconA(NIM_SETVERSION, &data) != FALSE;
  }
  return false;
}

IconId Win32Platform::ProgramIcon() {
  // LoadIconA returns a shared icon, which must not be destroyed.
  return reinterpret_cast<IconId>(LoadIconA(instance_, MAKEINTRESOURCEA(1)));
}

MenuId Win32Platform::CreatePopupMenu() {
  return reinterpret_cast<MenuId>(::CreatePopupMenu());
}

void Win32Platform::AppendMenuItem(MenuId menu, unsigned id, std::string_view text) {
  AppendMenuA(ToHmenu(menu), MF_STRING, id, std::string(text).c_str());
}

void Win32Platform::AppendMenuSeparator(MenuId menu) {
  AppendMenuA(ToHmenu(menu), MF_SEPARATOR, 0, nullptr);
}

void Win32Platform::DestroyMenu(MenuId menu) {
  ::DestroyMenu(ToHmenu(menu));
}

bool Win32Platform::TrackPopupMenu(MenuId menu, unsigned flags, int x, int y, WindowId owner) {
  // Unless the flags ask for the choice as the return value, it reaches the owner as WM_COMMAND
  // and so its listener's OnCommand.
  return ::TrackPopupMenu(ToHmenu(menu), flags, x, y, 0, ToHwnd(owner), nullptr) != FALSE;
}

void Win32Platform::PostMessageTo(WindowId window, unsigned message) {
  PostMessageA(ToHwnd(window), message, 0, 0);
}

// Empties the queue without waiting. Dialog keyboard handling is not applied here, unlike in
// WaitAndDispatch.
void Win32Platform::ProcessPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // the run loop must still see it
      // Leaving at once matters: the next PeekMessageA would fetch the quit message just posted,
      // and the loop would never end.
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace halvo::platform::win32
