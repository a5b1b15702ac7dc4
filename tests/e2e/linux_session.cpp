/*
 * Builds a throwaway desktop around one X display and lets tests start the program in it and look
 * at its windows. The constructor makes a temporary folder, then the session bus, then on request
 * the window manager and the tray. Helper processes are spawned and then polled for an outward
 * sign that they are ready, such as an owned selection, a root property or a D-Bus reply; a sign
 * that never comes is thrown as an error. Window lookups walk the X tree anew at every poll, since
 * windows come and go meanwhile. Logs, sockets and settings live under root_, so the processes
 * must end before that folder is removed.
 */
#include "linux_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace halvo::e2e {
namespace {

// False lets the server make the atom when no client has named it yet, so waiting for a property
// or selection can begin before its owner has started.
Atom Intern(::Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// The first window below the root, depth first, that is viewable and matches `match` (given
// the window, its attributes and its parent).
template <class Match>
std::optional<Window> FindViewable(::Display* d, Match match) {
  std::optional<Window> found;
  // A lambda cannot name itself, so it is handed itself as `self` in order to recurse.
  const auto visit = [&](auto& self, Window window) -> void {
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned count = 0;
    // A zero status gives up this branch alone; the caller's loop goes on with the next sibling.
    if (XQueryTree(d, window, &root, &parent, &children, &count) == 0) return;
    // The server lists children from the bottom of the stack to the top, so of several matches
    // among siblings the lowest wins. Once `found` is set the loops end at every depth, yet each
    // level still reaches its XFree.
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable &&
          match(children[i], a, window)) {
        found = children[i];
      } else {
        // Taken also for a window that is viewable but does not match, which is how a client
        // inside a window manager's frame or a tray is reached.
        self(self, children[i]);
      }
    }
    if (children != nullptr) XFree(children);
  };
  visit(visit, DefaultRootWindow(d));
  return found;
}

// Calls `find` until it finds something or `timeout` has passed.
template <class Find>
std::optional<Window> Poll(std::chrono::milliseconds timeout, Find find) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The first look comes before the clock is read, so a timeout of 0ms means exactly one look. A
  // look that fails just before the end is followed by one more, so the wait can overrun by 20 ms
  // and the time of that look.
  std::optional<Window> found = find();
  while (!found && std::chrono::steady_clock::now() < end) {
    SleepFor(20ms);
    found = find();
  }
  return found;
}

bool IsProgramWindow(::Display* d, Window window) {
  // A window without a class hint is taken as another client's. Xlib hands both strings over to
  // the caller, so the comparison is made before they are freed.
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint) == 0) return false;
  const bool ours = hint.res_class != nullptr && std::string(hint.res_class) == "halvo5";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return ours;
}

// The window's name whatever its encoding (Qt writes UTF-8, which XFetchName does not read).
std::string NameOf(::Display* d, Window window) {
  XTextProperty property{};
  if (XGetWMName(d, window, &property) == 0 || property.value == nullptr) return {};
  char** list = nullptr;
  int count = 0;
  std::string name;
  // Negative results are errors, while a positive one counts characters that could not be
  // converted; such a name is still used, with substitutes in it. Only the first string of the
  // list is taken.
  if (Xutf8TextPropertyToTextList(d, &property, &list, &count) >= Success && count > 0) {
    name = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  XFree(property.value);
  return name;
}

}  // namespace

LinuxSession::LinuxSession(bool windowManager, bool tray, const ServerOptions& server)
    : XSession(server) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
  char dir[] = "/tmp/halvo5-linux-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = dir;
  for (const char* folder : {"/home", "/config", "/run", "/bin"}) {
    std::filesystem::create_directory(root_ + folder);
  }
  // The XDG rules want a runtime folder that its owner alone can enter, and create_directory
  // leaves the mode to the umask.
  chmod((root_ + "/run").c_str(), 0700);
  // The desktop's browser, as the program starts it.
  const std::string browser = root_ + "/bin/xdg-open";
  // Appending gives one line for each call, so a test can tell two calls from one. The script is
  // found ahead of the system's xdg-open because StartProgram puts this folder first in PATH.
  WriteWholeFile(browser, "#!/bin/sh\necho \"$@\" >> '" + root_ + "/browser.log'\n");
  chmod(browser.c_str(), 0755);
  StartSessionBus();
  if (windowManager) StartWindowManager();
  if (tray) StartTray();
}

// The session's folders, for the bus and the services it starts (the panel's settings store).
std::vector<std::string> LinuxSession::BusEnvironment() const {
  // Holds no bus address: the daemon is started with this list too, and it is the daemon that
  // opens the address. Those who start clients of the bus append it themselves.
  std::vector<std::string> env = InheritedEnvironment({"HOME=", "XDG_", "DBUS_"});
  env.insert(env.end(), {"HOME=" + root_ + "/home", "XDG_CONFIG_HOME=" + root_ + "/config",
                         "XDG_RUNTIME_DIR=" + root_ + "/run"});
  return env;
}

// A desktop has a session bus with a notification server on it: the program's notices go
// there, into a file of the session's, and not into boxes that would stand in a test's way.
void LinuxSession::StartSessionBus() {
  const std::string path = root_ + "/bus";
  busAddress_ = "unix:path=" + path;
  // With --nofork the daemon stays the very process that was spawned, and does not go on as a
  // detached child.
  Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + busAddress_},
        BusEnvironment());
  // Up to 100 waits of 20 ms, about 2 s, for the socket file. Running out is not an error here:
  // the wait for the notification name below then fails and throws.
  for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) SleepFor(20ms);
  std::vector<std::string> env = BusEnvironment();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  notifications_ = Spawn({HALVO5_NOTIFICATION_CATCHER, root_ + "/notifications.log"}, env);
  const std::string owned =
      "--dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
      "string:org.freedesktop.Notifications";
  // Asks the bus itself who owns the name, so that no notification is sent merely to find out.
  // Without this wait a program started at once could find no server and show a box instead.
  for (int i = 0; i < 100; ++i, SleepFor(20ms)) {
    if (DBusCall(owned).find("boolean true") != std::string::npos) return;
  }
  throw std::runtime_error("the notification server did not start");
}

std::string LinuxSession::Notifications() const {
  // A file that is not there reads as no notifications, so a test can compare with an empty
  // string.
  return ReadWholeFile(root_ + "/notifications.log").value_or("");
}

bool LinuxSession::StopNotifications() {
  kill(notifications_, SIGTERM);
  // Any exit status counts as ended; false means that no exit was seen within 5 s.
  return WaitExit(notifications_, 5s).has_value();
}

std::string LinuxSession::BrowserCalls() const {
  return ReadWholeFile(root_ + "/browser.log").value_or("");
}

// Waits until the screen's selection `prefix`<screen> has an owner, as a tray or a compositing
// manager takes one when it is ready.
void LinuxSession::WaitForScreenSelection(const std::string& prefix, const std::string& who) {
  // The name ends in the screen number: the prefix _NET_SYSTEM_TRAY_S on screen 0 gives
  // _NET_SYSTEM_TRAY_S0. The loop below allows 600 waits of 50 ms, some 30 s.
  const Atom selection =
      Intern(Display(), (prefix + std::to_string(DefaultScreen(Display()))).c_str());
  // Long enough for an X server under valgrind.
  for (int i = 0; i < 600; ++i, SleepFor(50ms)) {
    if (XGetSelectionOwner(Display(), selection) != None) return;
  }
  throw std::runtime_error(who + " did not take the selection " + prefix);
}

void LinuxSession::StartTray(int monitor, const std::string& edge, const std::string& align) {
  // tray_ keeps the latest tray alone, so StopTray must come before a second start if the first
  // tray is to be ended by it.
  tray_ = Spawn({"/usr/bin/trayer", "--monitor", std::to_string(monitor), "--edge", edge, "--align",
                 align, "--widthtype", "request", "--height", "24", "--SetDockType", "true"},
                InheritedEnvironment({}));
  WaitForScreenSelection("_NET_SYSTEM_TRAY_S", "trayer");
}

// NOTE: the sample configuration asks for vsync, which picom's xrender backend cannot give:
// without --no-vsync picom takes the selection and then ends at once.
void LinuxSession::StartCompositor() {
  compositor_ =
      Spawn({"/usr/bin/picom", "--config", "/usr/share/doc/picom/examples/picom.sample.conf",
             "--backend", "xrender", "--no-vsync"},
            InheritedEnvironment({}));
  WaitForScreenSelection("_NET_WM_CM_S", "picom");
  // Owning the selection does not prove that picom stays, so it gets a moment in which to fail
  // before it is asked whether it still runs.
  SleepFor(300ms);
  if (!Running(compositor_)) throw std::runtime_error("picom ended as it started");
}

// One panel at the top, holding the status tray alone.
constexpr char kPanelConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

void LinuxSession::StartStatusNotifierPanel() {
  // Must be written before the panel starts, since the settings store reads it from the
  // XDG_CONFIG_HOME that BusEnvironment names.
  WriteWholeFile(root_ + "/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kPanelConfig);
  std::vector<std::string> env = BusEnvironment();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  const int log =
      open((root_ + "/panel.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // The session may have no window manager, and --disable-wm-check keeps the panel from waiting
  // for one. Both output streams go to the log, which the error below quotes.
  Spawn({"/usr/bin/xfce4-panel", "--disable-wm-check"}, env, log, log);
  close(log);
  const std::string hostRegistered =
      "--dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
      "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "
      "string:IsStatusNotifierHostRegistered";
  // Until the watcher is on the bus the call fails and its reply is empty, which counts as one
  // more round; 200 waits of 50 ms make at least 10 s.
  for (int i = 0; i < 200; ++i, SleepFor(50ms)) {
    if (DBusCall(hostRegistered).find("boolean true") != std::string::npos) return;
  }
  throw std::runtime_error("xfce4-panel registered no StatusNotifierItem host: " +
                           ReadWholeFile(root_ + "/panel.log").value_or("") +
                           DBusCall(hostRegistered));
}

std::string LinuxSession::StatusNotifierItems() {
  return DBusCall(
      "--dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
      "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "
      "string:RegisteredStatusNotifierItems");
}

// The arguments go through a shell and are split there at blanks, so one with blanks or shell
// signs must be quoted by the caller. A failed call gives an empty reply, as its error text is
// dropped and its status is not looked at; callers search the reply for the text they expect.
std::string LinuxSession::DBusCall(const std::string& arguments) {
  std::string reply;
  FILE* pipe = popen(
      ("dbus-send --bus='" + busAddress_ + "' --print-reply " + arguments + " 2>/dev/null").c_str(),
      "r");
  if (pipe == nullptr) return reply;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) reply += buffer;
  pclose(pipe);
  return reply;
}

bool LinuxSession::StopCompositor() {
  // Needs a StartCompositor before it, as compositor_ holds no process until then; the same goes
  // for StopTray and tray_.
  kill(compositor_, SIGTERM);
  return WaitExit(compositor_, 5s).has_value();
}

bool LinuxSession::StopTray() {
  kill(tray_, SIGTERM);
  return WaitExit(tray_, 5s).has_value();
}

void LinuxSession::StartWindowManager() {
  Spawn({"/usr/bin/openbox"}, InheritedEnvironment({"HOME="}));
  // The manager is up once it names its check window on the root.
  const Atom check = Intern(Display(), "_NET_SUPPORTING_WM_CHECK");
  for (int i = 0; i < 100; ++i, SleepFor(50ms)) {
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    // Asks for a single item of type WINDOW. When the property is absent or of another type the
    // count is 0 and the loop goes on, for about 5 s in all.
    XGetWindowProperty(Display(), DefaultRootWindow(Display()), check, 0, 1, False, XA_WINDOW,
                       &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    if (count == 1) return;
  }
  throw std::runtime_error("openbox did not start");
}

LinuxSession::~LinuxSession() {
  // Processes first: one still running could write into the folder while it is being removed.
  EndProcesses();
  std::filesystem::remove_all(root_);
}

pid_t LinuxSession::StartProgram(const std::vector<std::string>& env, const std::string& exe,
                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> all = InheritedEnvironment(
      {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "QT_",
       "PATH=", "DBUS_SESSION_BUS_ADDRESS=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE="});
  const char* path = std::getenv("PATH");
  all.push_back("PATH=" + root_ + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
  all.push_back("HOME=" + root_ + "/home");
  all.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
  all.push_back("XDG_RUNTIME_DIR=" + root_ + "/run");
  // Left out when there is no address, since an empty variable is not the same as an unset one.
  if (!busAddress_.empty()) all.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  for (const std::string& entry : env) {
    // NAME=VALUE replaces the session's NAME; a bare NAME leaves it unset.
    const std::string name = entry.substr(0, entry.find('=')) + "=";
    // The "=" kept in `name` makes the match exact: HOME= does not touch HOMEPATH=. So "PATH=/x"
    // drops the session's PATH and adds its own, while a bare "DBUS_SESSION_BUS_ADDRESS" only
    // drops.
    std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
    if (entry.find('=') != std::string::npos) all.push_back(entry);
  }
  const int log =
      open((root_ + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = Spawn(argv, std::move(all), -1, log);
  close(log);
  return pid;
}

std::string LinuxSession::StandardError() const {
  return ReadWholeFile(root_ + "/stderr.log").value_or("");
}

std::vector<Window> LinuxSession::ClientList() {
  Atom type;
  int format;
  unsigned long count = 0;
  unsigned long after;
  unsigned char* data = nullptr;
  // The length is in units of 32 bits, so at most 1024 clients are read.
  XGetWindowProperty(Display(), DefaultRootWindow(Display()), Intern(Display(), "_NET_CLIENT_LIST"),
                     0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data);
  std::vector<Window> clients;
  if (data != nullptr) {
    // Xlib delivers items of format 32 as longs, 8 bytes each on 64-bit Linux, which is also the
    // size of Window; reading them as 32-bit integers would split each one in two.
    const auto* windows = reinterpret_cast<const Window*>(data);
    clients.assign(windows, windows + count);
    XFree(data);
  }
  return clients;
}

Window LinuxSession::ParentOf(Window window) {
  Window root;
  // Stays 0 when the query fails, which is no window's id.
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(Display(), window, &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  return parent;
}

Window LinuxSession::CreateTopLevel(int x, int y, int width, int height, unsigned long rgb,
                                    bool keepAbove) {
  ::Display* d = Display();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = rgb;
  const Window window = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel, &attributes);
  XStoreName(d, window, keepAbove ? "Above" : "Other");
  if (keepAbove) {
    const Atom above = Intern(d, "_NET_WM_STATE_ABOVE");
    // Set before the window is mapped, when a manager reads the wished state from the property;
    // for a mapped window it expects a client message instead.
    XChangeProperty(d, window, Intern(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  }
  XSizeHints hints{};
  // Marks the position as chosen, so that a window manager keeps x and y and does not place the
  // window by its own policy.
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(d, window, &hints);
  XMapRaised(d, window);
  // Ensures that the server has handled the requests, not that the window shows: under a window
  // manager the mapping waits for the manager. WaitViewable tells when it is up.
  XSync(d, False);
  return window;
}

std::optional<Window> LinuxSession::FindTrayIcon(std::chrono::milliseconds timeout) {
  // An embedded window of the program's, small as tray icons are.
  return Poll(timeout, [this] {
    return FindViewable(Display(), [this](Window w, const XWindowAttributes& a, Window parent) {
      // A parent other than the root shows that the tray has embedded the window, and the lower
      // bound on the width passes over 1-pixel helper windows. The class is asked last, as it
      // costs another trip to the server.
      return a.width <= 64 && a.height <= 64 && a.width > 1 &&
             parent != DefaultRootWindow(Display()) && IsProgramWindow(Display(), w);
    });
  });
}

bool LinuxSession::Viewable(Window window) {
  XWindowAttributes a{};
  // A window whose attributes cannot be read counts as not viewable, so waiting for one to vanish
  // succeeds both when it is hidden and when it is destroyed.
  return XGetWindowAttributes(Display(), window, &a) != 0 && a.map_state == IsViewable;
}

bool LinuxSession::WaitViewable(Window window, bool viewable) {
  for (int i = 0; i < 50; ++i, SleepFor(20ms)) {
    if (Viewable(window) == viewable) return true;
  }
  return false;
}

std::optional<Window> LinuxSession::WaitMessageBox(std::chrono::milliseconds timeout) {
  // Anywhere in the tree: a window manager frames it.
  return Poll(timeout, [this] {
    return FindViewable(Display(), [this](Window w, const XWindowAttributes& a, Window) {
      // The ring bears the same title but is override-redirect, which is what tells the two apart.
      return !a.override_redirect && a.width > 1 && NameOf(Display(), w) == "Halvo 5";
    });
  });
}

std::optional<Window> LinuxSession::FindNamed(const std::string& name) {
  return FindViewable(Display(), [&](Window w, const XWindowAttributes&, Window) {
    return NameOf(Display(), w) == name;
  });
}

std::optional<Window> LinuxSession::WaitNamed(const std::string& name, bool shown,
                                              std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::optional<Window> found = FindNamed(name);
  // Poll waits for a window to appear and no more; this loop also waits for one to go. With
  // `shown` false an empty result is therefore the success, and a window returned is one still
  // there at the end.
  while (found.has_value() != shown && std::chrono::steady_clock::now() < end) {
    SleepFor(20ms);
    found = FindNamed(name);
  }
  return found;
}

std::optional<Window> LinuxSession::FindMenu(std::chrono::milliseconds timeout) {
  // A popup of the program's other than the ring, on the root.
  return Poll(timeout, [this] {
    return FindViewable(Display(), [this](Window w, const XWindowAttributes& a, Window parent) {
      // Override-redirect keeps a popup directly on the root even under a window manager, and the
      // size bound leaves out small helper windows. The title rules out the ring, which passes the
      // other tests.
      return a.override_redirect && a.width > 40 && a.height > 40 &&
             parent == DefaultRootWindow(Display()) && IsProgramWindow(Display(), w) &&
             NameOf(Display(), w) != "Halvo 5";
    });
  });
}

std::vector<long> LinuxSession::Cardinals(Window window, const char* property) {
  Atom type;
  int format;
  unsigned long count = 0;
  unsigned long after;
  unsigned char* data = nullptr;
  // Takes any type, so that ATOM lists and _MOTIF_WM_HINTS can be read as well as CARDINAL. The
  // property must be of format 32, because its items are read as longs below; an absent one gives
  // an empty list.
  XGetWindowProperty(Display(), window, Intern(Display(), property), 0, 1 << 20, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  std::vector<long> values;
  if (data == nullptr) return values;
  const auto* longs = reinterpret_cast<const long*>(data);
  values.assign(longs, longs + count);
  XFree(data);
  return values;
}

std::vector<std::string> LinuxSession::AtomNames(Window window, const char* property) {
  std::vector<std::string> names;
  for (long atom : Cardinals(window, property)) {
    char* name = XGetAtomName(Display(), static_cast<Atom>(atom));
    // An atom without a name still adds an entry, so the names stay in step with the property's
    // values.
    names.emplace_back(name != nullptr ? name : "");
    XFree(name);
  }
  return names;
}

}  // namespace halvo::e2e
