// The Linux backend: the Platform table on Qt 6 Widgets, X11 and the desktop the session runs.
// The hub holds the program's windows and wires each call to the code that speaks for it:
// forms and controls (qt/), the ring and the pointer (the Desktop, desktop.h), X11 (x11/),
// the system (posix/); the tray, menus, boxes and help pages (qt/). The tick that keeps the
// ring on the pointer is run here, as it moves windows of every kind.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/linux/desktop.h"
#include "platform/linux/qt/help_pages.h"
#include "platform/linux/qt/message_boxes.h"
#include "platform/linux/qt/native_window.h"
#include "platform/linux/qt/session_endings.h"
#include "platform/linux/qt/tray_and_menus.h"
#include "platform/linux/x11/connection.h"
#include "platform/platform.h"

namespace halvo::platform {

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(DesktopKind desktop = DesktopKind::kX11);
  ~LinuxPlatform() override;

  MutexResult CreateNamedMutex(std::string_view name) override;
  void CloseHandle(HandleId handle) override;
  void InitializeCom() override {}
  void UninitializeCom() override {}
  void BeginTimerPeriod(unsigned) override {}
  void EndTimerPeriod(unsigned) override {}
  bool BindLayeredWindows() override;
  ShowCommand StartupShowCommand() override { return ShowCommand::kShowNormal; }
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

  PathStyle Paths() override {
    return {.separator = '/', .driveLetters = false, .lowerCaseFolders = true};
  }
  std::string ExeName() override;
  unsigned DriveType(std::string_view root) override;
  std::optional<std::string> SpecialFolderPath(SpecialFolder folder) override;
  bool DirectoryExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  std::optional<std::string> ReadFileContents(std::string_view path) override;
  bool ReplaceFileContents(std::string_view path, std::string_view contents) override;
  // Linux has no system folder, so no desktop-composition marker: nothing is ever queried.
  std::optional<std::string> SystemDirectory() override { return std::nullopt; }

  // Only the help viewer: the desktop's browser, under the name the program asks for.
  HandleId LoadRuntimeLibrary(std::string_view name) override;
  EntryId FindEntry(HandleId library, std::string_view name) override;
  void SetThreadLastError(unsigned) override {}
  long CallDwmIsCompositionEnabled(EntryId, bool& enabled) override;
  long CallDwmEnableComposition(EntryId, unsigned) override { return kSFalse; }
  void CallHtmlHelp(EntryId entry, WindowId owner, std::string_view location, unsigned command,
                    std::uintptr_t data) override;

  bool RegisterHotKey(WindowId window, int id, unsigned modifiers, unsigned key) override;
  bool UnregisterHotKey(WindowId window, int id) override;
  bool WatchTaskbarCreated() override { return false; }
  bool NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId icon,
                  std::string_view tip) override;
  IconId ProgramIcon() override;

  MenuId CreatePopupMenu() override;
  void AppendMenuItem(MenuId menu, unsigned id, std::string_view text) override;
  void AppendMenuSeparator(MenuId menu) override;
  void DestroyMenu(MenuId menu) override;
  bool TrackPopupMenu(MenuId menu, unsigned flags, int x, int y, WindowId owner) override;
  void SetTrayMenu(WindowId window, unsigned id, MenuId menu, WindowId owner) override;
  void PostMessageTo(WindowId, unsigned) override {}
  void ProcessPendingMessages() override;

  WindowId CreateControl(WindowId parent, const ControlParams& params,
                         WindowListener* listener) override;
  void SetScrollBar(WindowId control, int min, int max, int position) override;
  void SetChecked(WindowId control, bool checked) override;
  void SetTabStop(WindowId control, bool tabStop) override;
  WindowId GetFocus() override;
  void SetFocus(WindowId window) override;
  // Qt's implicit grab already gives a press's release to the window it went down on.
  void SetCapture(WindowId) override {}
  void ReleaseCapture() override {}
  void SetWindowIcon(WindowId window, IconId icon) override;
  void SetWindowScrollBars(WindowId window, const ScrollState& horizontal,
                           const ScrollState& vertical) override;
  int ScrollBarSize() override;
  // The window manager frames a dialog outside the size it is given.
  Point OuterSize(WindowKind, int width, int height) override { return {width, height}; }

 private:
  struct Window {
    WindowKind kind = WindowKind::kHidden;
    WindowListener* listener = nullptr;
    std::unique_ptr<FormWindow> form;  // forms only
    std::uint32_t exStyle = 0;
    QPointer<QWidget> control;  // child controls only; their form's widget owns them
    WindowId parent = kNoWindow;
  };
  struct Tracking {
    WindowId window = kNoWindow;
    unsigned id = 0;
    bool ticking = false;
    bool tickQueued = false;
    // Where the tick put windows, sent once at its end; the timer's own window, unmoved.
    std::map<WindowId, std::optional<QPoint>> moved;
  };

  Window* Find(WindowId window);
  bool IsOverlay(WindowId window);
  WindowListener* ApplicationListener();
  FormWindow* Form(WindowId window);
  qt::NativeWindow* Dialog(WindowId window);
  QWidget* Control(WindowId window);
  void SetStayOnTop(Window& dialog, bool onTop);
  void AnnounceStates(WindowId window);
  void StartTracking(WindowId window, unsigned id);
  void RunTick();
  void TickSoon();
  void RepairOverlays();
  WindowListener* ListenerOf(WindowId window);

  std::unique_ptr<x11::Connection> x11_;
  std::unique_ptr<Desktop> desktop_;
  std::map<WindowId, Window> windows_;
  WindowId lastWindow_ = 0;
  std::map<std::pair<WindowId, unsigned>, std::unique_ptr<QTimer>> timers_;
  Tracking tracking_;
  bool restackNeeded_ = true;
  std::map<int, WindowId> hotKeyWindows_;  // who hears each hot key
  bool quit_ = false;
  std::unique_ptr<qt::SessionEndings> endings_;
  bool toldNoHome_ = false;
  qt::MessageBoxes boxes_;  // captioned with the application's title
  std::unique_ptr<qt::TrayAndMenus> tray_;
  qt::HelpPages help_{boxes_};
  QObject context_;  // owns the queued calls and connections
};

}  // namespace halvo::platform
