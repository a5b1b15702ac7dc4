// The Win32 backend: the Platform table filled with Windows calls (ANSI entry points).
//
// Features: top-level and message-only windows dispatching to WindowListeners through one
// window procedure; GDI painting; colour-key layering bound at run time; window timers; the
// named-mutex guard; COM and timer-resolution start-up.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "platform/platform.h"

namespace halvo::platform::win32 {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(HINSTANCE instance);

  MutexResult CreateNamedMutex(std::string_view name) override;
  void CloseHandle(HandleId handle) override;
  void InitializeCom() override;
  void UninitializeCom() override;
  void BeginTimerPeriod(unsigned ms) override;
  void EndTimerPeriod(unsigned ms) override;
  bool BindLayeredWindows() override;
  ShowCommand StartupShowCommand() override;
  int TextHeight(const FontSpec& font) override;

  WindowId CreateNativeWindow(const WindowParams& params, WindowListener* listener) override;
  void DestroyWindow(WindowId window) override;
  void SetWindowCaption(WindowId window, std::string_view text) override;
  bool ShowWindow(WindowId window, ShowCommand command) override;
  bool SetWindowPos(WindowId window, WindowId insertAfter, int x, int y, int cx, int cy,
                    unsigned flags) override;
  std::uint32_t GetExStyle(WindowId window) override;
  void SetExStyle(WindowId window, std::uint32_t exStyle) override;
  bool SetLayeredColorKey(WindowId window, Color key) override;
  void Invalidate(WindowId window) override;
  bool SetForegroundWindow(WindowId window) override;
  std::vector<TopLevelWindow> TopLevelWindows() override;
  bool GetCursorPos(Point& pos) override;

  bool SetTimer(WindowId window, unsigned id, unsigned ms, TimerKind kind) override;
  void KillTimer(WindowId window, unsigned id) override;

  bool WaitAndDispatch() override;
  void PostQuit(int exitCode) override;

  int ShowMessageBox(WindowId owner, std::string_view text, std::string_view caption,
                     unsigned style) override;

  std::string ExeName() override;
  unsigned DriveType(std::string_view root) override;
  PathStyle Paths() override { return {}; }
  std::optional<std::string> SpecialFolderPath(SpecialFolder folder) override;
  bool DirectoryExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  std::optional<std::string> ReadFileContents(std::string_view path) override;
  bool ReplaceFileContents(std::string_view path, std::string_view contents) override;
  std::optional<std::string> SystemDirectory() override;

  HandleId LoadRuntimeLibrary(std::string_view name) override;
  EntryId FindEntry(HandleId library, std::string_view name) override;
  void SetThreadLastError(unsigned error) override;
  long CallDwmIsCompositionEnabled(EntryId entry, bool& enabled) override;
  long CallDwmEnableComposition(EntryId entry, unsigned action) override;
  void CallHtmlHelp(EntryId entry, WindowId owner, std::string_view location, unsigned command,
                    std::uintptr_t data) override;

  bool RegisterHotKey(WindowId window, int id, unsigned modifiers, unsigned key) override;
  bool UnregisterHotKey(WindowId window, int id) override;
  bool WatchTaskbarCreated() override;
  bool NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId icon,
                  std::string_view tip) override;
  IconId ProgramIcon() override;
  MenuId CreatePopupMenu() override;
  void AppendMenuItem(MenuId menu, unsigned id, std::string_view text) override;
  void AppendMenuSeparator(MenuId menu) override;
  void DestroyMenu(MenuId menu) override;
  bool TrackPopupMenu(MenuId menu, unsigned flags, int x, int y, WindowId owner) override;
  void SetTrayMenu(WindowId, unsigned, MenuId, WindowId) override {}
  void PostMessageTo(WindowId window, unsigned message) override;
  void ProcessPendingMessages() override;

  WindowId CreateControl(WindowId parent, const ControlParams& params,
                         WindowListener* listener) override;
  void SetScrollBar(WindowId control, int min, int max, int position) override;
  void SetChecked(WindowId control, bool checked) override;
  void SetTabStop(WindowId control, bool tabStop) override;
  WindowId GetFocus() override;
  void SetFocus(WindowId window) override;
  void SetCapture(WindowId window) override;
  void ReleaseCapture() override;
  void SetWindowIcon(WindowId window, IconId icon) override;
  void SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                           const ScrollState& vertical) override;
  int ScrollBarSize() override { return GetSystemMetrics(SM_CXVSCROLL); }
  Point OuterSize(WindowKind kind, int width, int height) override;

 private:
  using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

  void RegisterClassOnce(const std::string& className);

  HINSTANCE instance_;
  SetLayeredWindowAttributesFn setLayeredWindowAttributes_ = nullptr;
  std::set<std::string> registeredClasses_;
};

// Conversions between the boundary's ids and Win32 handles.
inline HWND ToHwnd(WindowId window) {
  return reinterpret_cast<HWND>(window);
}
inline WindowId ToId(HWND window) {
  return reinterpret_cast<WindowId>(window);
}
inline HMENU ToHmenu(MenuId menu) {
  return reinterpret_cast<HMENU>(menu);
}

// The tray icon's callback message.
inline constexpr UINT kTrayCallback = WM_APP + 1;
// Lets the window procedure recognise the shell's "TaskbarCreated".
void SetTaskbarCreatedMessage(UINT message);

// Style bits for a window of `kind` (shared by creation and OuterSize).
DWORD StyleOf(WindowKind kind);

// Paints through GDI on a device context.
class GdiCanvas final : public Canvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {}

  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& box, const Pen& pen, Color brush) override;
  void Rectangle(const Rect& box, const Pen& pen, Color brush) override;
  void GroupFrame(const Rect& bounds, std::string_view caption, const FontSpec& font,
                  Color face) override;
  void ButtonFace(const Rect& bounds, bool pressed, bool isDefault, bool focused) override;
  void Polyline(const std::vector<Point>& points, const Pen& pen) override;
  void Text(int left, const Rect& bounds, std::string_view text, const FontSpec& font) override;

 private:
  template <class Draw>
  void Stroke(const Pen& pen, Color brushColor, Draw draw);

  HDC dc_;
};

// The GDI font for a font description at the screen's density, made once and kept for the
// process's life.
HFONT FontFor(const FontSpec& font);
// Marks a window as a dialog, whose keyboard the message loop handles as a dialog's.
void AddDialog(HWND window);
// Gives a dialog's keyboard handling a chance at a message; true when it took it.
bool DialogMessage(MSG& message);

// A colour as GDI takes it: plain colours as they are, system colours (negative values, the
// index in the low byte) through GetSysColor.
COLORREF ToColorRef(Color color);

}  // namespace halvo::platform::win32
