// KDE Plasma under Wayland: KWin tells the program's script where the pointer is, the follower
// thread keeps the ring (a layer-shell surface of our own) there, and the hot keys are the
// desktop's global shortcuts. The tray is the StatusNotifierItem that Plasma shows, as on X11.
#include <dbus/dbus.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QObject>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/desktop.h"
#include "platform/linux/kde/global_shortcuts.h"
#include "platform/linux/kde/kwin_follower.h"
#include "platform/linux/kde/kwin_script.h"
#include "platform/linux/kde/owned.h"
#include "platform/linux/kde/ring.h"

namespace halvo::platform::kde {
namespace {

// How long a script just loaded may take to tell where the pointer is.
constexpr std::chrono::seconds kFirstReport{5};

// KWin started again (kwin_wayland --replace, or after a crash: kwin_wayland_wrapper keeps the
// session's sockets and starts a new one) ends XWayland, and with it every X client: Qt ends the
// program for its lost display. When that happened, or the ring's own Wayland connection broke,
// and a new KWin comes up within kComeBack, the program starts again in its place, with the
// settings it stored on the way out; else it ends as before.
namespace start_again {

constexpr std::chrono::seconds kComeBack{30};
bool waylandLost = false;

bool DisplayLost() {
  if (waylandLost) return true;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr) return false;
  // The program's own X connection may have found the display gone before Qt's has read as
  // much: a round trip on Qt's tells.
  xcb_connection_t* connection = x11->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return xcb_connection_has_error(connection) != 0;
}

bool KWinOnTheBus(DBusConnection* bus) {
  return !BusNameOwner(bus, "org.kde.KWin").empty();
}

// The new KWin owns its name and both displays take connections again.
bool KWinIsBack(DBusConnection* bus) {
  if (!KWinOnTheBus(bus)) return false;
  if (OwnedDisplay(wl_display_connect(nullptr)) == nullptr) return false;
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  const bool up = xcb_connection_has_error(x) == 0;
  xcb_disconnect(x);
  return up;
}

// The command line the program was started with.
std::vector<std::string> Arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// Waits up to kComeBack for a new KWin, on a bus connection of its own.
bool KWinComesBack() {
  const OwnedBus bus(dbus_bus_get_private(DBUS_BUS_SESSION, nullptr));
  if (bus == nullptr) return false;  // the session is over
  dbus_connection_set_exit_on_disconnect(bus.get(), false);
  const auto end = std::chrono::steady_clock::now() + kComeBack;
  while (!KWinIsBack(bus.get())) {
    if (std::chrono::steady_clock::now() >= end || !dbus_connection_get_is_connected(bus.get())) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

void IfKWinComesBack() {
  if (!DisplayLost()) return;
  if (!KWinComesBack()) return;
  std::fprintf(stderr, "halvo5: KWin started again; so does Halvo 5\n");
  std::vector<std::string> arguments = Arguments();
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "halvo5: cannot start again: %s\n", std::strerror(errno));
}

}  // namespace start_again

std::optional<std::string> ScriptPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return FindKWinScript(program.parent_path().string());
}

class KdeDesktop final : public Desktop {
 public:
  explicit KdeDesktop(Handlers handlers) : handlers_(std::move(handlers)) {
    // Before the settings' exit handler, so that it runs after it.
    static const bool registered = std::atexit(start_again::IfKWinComesBack) == 0;
    (void)registered;
  }

  // The program's bus name is the follower's: KWin's script calls it.
  bool ClaimInstance() override {
    const bool started = follower_.Start({
        .pointerKnown = [this] { Post([this] { handlers_.placeRing(); }); },
        .hotKey =
            [this](std::string action) {
              Post([this, action] {
                if (const std::optional<int> id = shortcuts_.IdOf(action)) handlers_.hotKey(*id);
              });
            },
        .lost = [] { Post(&KdeDesktop::LostDisplay); },
        .scriptLost = [this] { Post([this] { LoadScriptAgain(); }); },
        .rescaled =
            [this] {
              Post([this] {
                if (ring_ != nullptr) ring_->Invalidate();
              });
            },
    });
    if (!started) EndForTakenBusName("KWin");
    LoadScript();
    return true;
  }
  void ReleaseInstance() override {
    follower_.WatchScript(false);
    script_.reset();
    follower_.Stop();
  }

  std::unique_ptr<RingWindow> CreateRing(const WindowParams& params,
                                         WindowListener* listener) override {
    return std::make_unique<LayerRingWindow>(follower_, seen_, ring_, params, listener);
  }

  bool GrabHotKey(int id, std::uint16_t mask, std::uint32_t keysym) override {
    return shortcuts_.Register(id, mask, keysym);
  }
  void ReleaseHotKey(int id) override { shortcuts_.Release(id); }

  void StartFollowing(std::function<void()>, std::function<void()>) override {
    follower_.SetFollowing(true);
  }
  void StopFollowing() override { follower_.SetFollowing(false); }
  std::optional<Point> Pointer() override {
    seen_ = follower_.Pointer();
    return seen_;
  }

 private:
  template <typename F>
  static void Post(F&& function) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(function),
                              Qt::QueuedConnection);
  }

  static void LostDisplay() {
    std::fprintf(stderr, "halvo5: the connection to the Wayland display or the bus was lost\n");
    start_again::waylandLost = true;
    std::exit(1);
  }

  // Without its script the ring cannot follow: the program says why and ends.
  void LoadScript() {
    script_ = std::make_unique<KWinScript>(ScriptPath().value_or(kKWinScriptFile));
    std::optional<std::string> error = script_->Load();
    if (!error && !follower_.WaitForPointer(kFirstReport)) {
      error =
          "KWin loaded the script of Halvo 5 but it has not told where the pointer is, so "
          "the ring cannot follow it. KWin's log (journalctl --user -b, or the session's "
          "log) says why.";
    }
    if (!error) {
      follower_.WatchScript(true);
      return;
    }
    ReleaseInstance();
    TellWhatIsMissing(*error);
    std::exit(1);
  }

  // The script was unloaded (any client of the session bus may do it) or the program was
  // stopped for a while: the program loads it anew at once, or, where KWin will not have it
  // now, says why and ends as at the start.
  void LoadScriptAgain() {
    if (!script_) return;  // ending
    std::fprintf(stderr, "halvo5: loading the KWin script of Halvo 5 again\n");
    LoadScript();
  }

  Handlers handlers_;
  KWinFollower follower_;
  GlobalShortcuts shortcuts_;
  std::unique_ptr<KWinScript> script_;
  std::optional<Point> seen_;
  LayerRingWindow* ring_ = nullptr;  // while there is one
};

}  // namespace

// Everything the ring needs is checked before the program takes the session: the display's
// layer shell, the session bus and the script.
bool DesktopReady() {
  if (!ScriptPath()) {
    TellWhatIsMissing(std::string("Halvo 5 cannot find its KWin script ") + kKWinScriptFile +
                      ", which it needs to follow the pointer under Wayland. It belongs beside "
                      "the program or in share/halvo5 beside its bin folder; install the halvo5 "
                      "package again.");
    return false;
  }
  const std::string missing = KWinFollower().Missing();
  if (!missing.empty()) TellWhatIsMissing(missing);
  return missing.empty();
}

std::unique_ptr<Desktop> MakeDesktop(Desktop::Handlers handlers) {
  return std::make_unique<KdeDesktop>(std::move(handlers));
}

}  // namespace halvo::platform::kde
