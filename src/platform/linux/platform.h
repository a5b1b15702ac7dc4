// The Linux backend: the Platform table on Qt 6 Widgets and X11.
//
// Features: frameless, override-redirect forms painted by the portable code, colour keys cut
// out of the window's XShape; an event-driven pointer-tracking timer (XInput 2 raw motion and
// the root's stacking, a slow pointer check for warps, polling where XInput 2 is missing); Qt
// timers, message boxes and event loop; the single-instance lock; XDG folders and removable devices
// from sysfs; SIGTERM and SIGINT as close requests. Global hot keys grabbed on the root window
// (linux_hotkeys.h). Dialogs with Qt widgets as their controls and a Windows dialog's keyboard
// (linux_dialogs.cpp, linux_controls.h); the tray icon, popup menus and help pages in the desktop's
// browser (linux_shell.cpp).
#pragma once

#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_launch.h"
#include "platform/linux/linux_window.h"
#include "platform/linux/linux_x11.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

// The program icon at the sizes desktops ask for.
QIcon ProgramIconSet();
// Says on standard error what the program lacks or does without, as a desktop program does.
void Warn(const std::string& text);
// Whether a StatusNotifierItem host runs on the session bus (a tray that shows the icon's menu
// itself, from D-Bus), as Qt decides when it makes the icon.
bool StatusNotifierHostPresent();

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(DesktopKind desktop = DesktopKind::kX11);
  ~LinuxPlatform() override;
  // Stores the settings when the process is being ended under the program (a lost display).
  void StoreBeforeExit();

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
  NativeWindow* Dialog(WindowId window);
  QWidget* Control(WindowId window);
  void SetStayOnTop(Window& dialog, bool onTop);
  void AnnounceStates(WindowId window);
  void StartTracking(WindowId window, unsigned id);
  void RunTick();
  void TickSoon();
  void RepairOverlays();
  void WatchEndings();
  void PostCommand(WindowListener* owner, unsigned id);
  void OnSignal();
  void TellIfNoTray();
  // A box of the program's own, not an error of a handler, that waits for nobody: said on
  // standard error too.
  void Tell(const std::string& text, unsigned icon);

  std::unique_ptr<X11Connection> x11_;
  std::unique_ptr<Desktop> desktop_;
  std::map<WindowId, Window> windows_;
  WindowId lastWindow_ = 0;
  MenuId lastMenu_ = 0;
  std::map<MenuId, std::vector<std::pair<unsigned, std::string>>> menus_;  // id 0: a line
  // The menus of icons on a tray that shows them itself; they outlive their icons.
  std::map<std::pair<WindowId, unsigned>, std::unique_ptr<QMenu>> trayMenus_;
  std::map<std::pair<WindowId, unsigned>, std::unique_ptr<QSystemTrayIcon>> trayIcons_;
  QIcon programIcon_ = ProgramIconSet();
  std::map<std::pair<WindowId, unsigned>, std::unique_ptr<QTimer>> timers_;
  Tracking tracking_;
  bool restackNeeded_ = true;
  std::map<int, WindowId> hotKeyWindows_;  // who hears each hot key
  bool quit_ = false;
  long signalled_ = 0;  // termination signals handled
  std::unique_ptr<QSocketNotifier> signalNotifier_;
  std::unique_ptr<QObject> quitFilter_;
  bool toldNoHome_ = false;
  bool trayChecked_ = false;
  // The icon the desktop shows itself for want of a tray, and its tip.
  std::optional<std::pair<WindowId, unsigned>> desktopIcon_;
  std::string desktopIconTip_;
  std::string title_;  // the application's, the caption of the program's own boxes
  std::vector<std::unique_ptr<QMessageBox>> told_;  // what Tell shows
  Launcher launcher_;                               // the browser for help pages
  QObject context_;                                 // owns the queued calls and connections
};

}  // namespace halvo::platform::x11
