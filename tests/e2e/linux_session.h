// A private desktop for the Linux program: its own X display, home, XDG folders and runtime
// folder, a session bus with a notification server that only records what it is sent, a
// browser that only records what it is asked to open, and on request a real window manager
// (openbox) and a system tray (trayer, an XEmbed tray at the top-left corner).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "x_session.h"

namespace halvo::e2e {

class LinuxSession : public XSession {
 public:
  explicit LinuxSession(bool windowManager = false, bool tray = false,
                        const ServerOptions& server = {});
  ~LinuxSession() override;

  // Starts the Linux halvo5 (or another copy of it) with the session's folders and display;
  // `env` changes them: NAME=VALUE sets NAME, a bare NAME unsets it. Its standard error goes to
  // StandardError().
  pid_t StartProgram(const std::vector<std::string>& env = {},
                     const std::string& exe = HALVO5_LINUX_EXE,
                     const std::vector<std::string>& arguments = {});
  // Starts a tray and waits until it owns the tray selection: on monitor `monitor` (in
  // RandR's order), along its `edge` (top or bottom), at its `align` end (left or right).
  void StartTray(int monitor = 0, const std::string& edge = "top",
                 const std::string& align = "left");
  // Starts xfce4-panel with its status tray, a StatusNotifierItem host, across the top of the
  // screen; waits until the host is registered.
  void StartStatusNotifierPanel();
  // The icons registered with the StatusNotifierItem host, as the watcher lists them.
  std::string StatusNotifierItems();
  // Starts picom with its sample configuration (shadows, fading) and waits until it composites.
  void StartCompositor();
  // Ends the compositor; false when it would not end.
  bool StopCompositor();
  // Ends the tray as a panel restart does; false when it would not end.
  bool StopTray();
  // The program's icon in the tray, once it is there.
  std::optional<Window> FindTrayIcon(std::chrono::milliseconds timeout = 10s);
  // The program's open popup menu, once it is there.
  std::optional<Window> FindMenu(std::chrono::milliseconds timeout = 3s);
  // Whether a window is viewable; and waiting (up to a second) until it is, or is not.
  bool Viewable(Window window);
  bool WaitViewable(Window window, bool viewable);
  // A box of the program's own (a window titled "Halvo 5" that is not the ring, which no window
  // manager may touch), once it is up.
  std::optional<Window> WaitMessageBox(std::chrono::milliseconds timeout = 5s);
  // A viewable window named `name` anywhere in the tree (a managed window is framed).
  std::optional<Window> FindNamed(const std::string& name);
  // Waits until a window named `name` is viewable, or not.
  std::optional<Window> WaitNamed(const std::string& name, bool shown = true,
                                  std::chrono::milliseconds timeout = 5s);
  // The desktop notifications sent, "app<TAB>summary<TAB>body" a line each.
  std::string Notifications() const;
  // Ends the notification server, as on a desktop that has none; false when it would not end.
  bool StopNotifications();
  // What the browser was asked to open, one call a line.
  std::string BrowserCalls() const;
  // A root-level folder of the session's own, removed with it.
  const std::string& Folder() const { return root_; }
  // The settings file under the session's configuration home.
  std::string SettingsPath() const { return root_ + "/config/halvo5/halvo5.ini"; }
  std::string StandardError() const;
  // The window manager's list of its clients (_NET_CLIENT_LIST).
  std::vector<Window> ClientList();
  // The parent of a window (the root when no window manager framed it).
  Window ParentOf(Window window);
  // A top-level window of our own (managed, under a window manager), in one colour; one that
  // asks to be kept above others when `keepAbove`.
  Window CreateTopLevel(int x, int y, int width, int height, unsigned long rgb,
                        bool keepAbove = false);
  // The atoms of a window's property (such as _NET_WM_STATE), by name.
  std::vector<std::string> AtomNames(Window window, const char* property);
  // A CARDINAL property's values (such as _NET_FRAME_EXTENTS, or _MOTIF_WM_HINTS).
  std::vector<long> Cardinals(Window window, const char* property);

 private:
  void StartWindowManager();
  void StartSessionBus();
  std::vector<std::string> BusEnvironment() const;
  void WaitForScreenSelection(const std::string& prefix, const std::string& who);

  // Sends a D-Bus method call on the session's bus; its reply as dbus-send prints it.
  std::string DBusCall(const std::string& arguments);

  std::string root_;
  pid_t tray_ = -1;
  pid_t compositor_ = -1;
  std::string busAddress_;  // the session bus
  pid_t notifications_ = -1;
};

}  // namespace halvo::e2e
