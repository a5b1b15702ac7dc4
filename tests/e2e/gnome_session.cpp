#include "gnome_session.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace halvo::e2e {
namespace {

// Throws because it is reached from the constructor, where gtest's fatal assertions cannot be
// used; no half-started session is left for a test to work with.
void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

// A string as a JavaScript literal.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // The backslash is escaped as well as the quote, or one at the end of the text would swallow
    // the closing quote: it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

GnomeSession::GnomeSession(const GnomeOptions& options)
    : WaylandSession("gnome", {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile"}) {
  AddVariable("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root_ + "/system-bus");
  std::filesystem::create_directories(root_ + "/data/gnome-shell/extensions");
  const auto extensions = std::filesystem::path(root_) / "data/gnome-shell/extensions";
  const auto copy = [&](const std::string& from) {
    // The folder keeps its own name, by which the shell knows an extension, so the source path
    // must not end in a slash.
    std::filesystem::copy(from, extensions / std::filesystem::path(from).filename(),
                          std::filesystem::copy_options::recursive);
  };
  // The driver goes in whatever the options say, since the session cannot be steered without it.
  // Both copies come before StartShell because the shell looks for extensions as it starts.
  copy(HALVO5_GNOME_TEST_EXTENSION);
  if (options.installExtension) copy(HALVO5_GNOME_EXTENSION);
  StartSessionBus();
  StartSystemBus();
  StartShell(options);
}

// A system bus of the session's own: the shell aborts without one where a seat is listed.
void GnomeSession::StartSystemBus() {
  const std::string config = root_ + "/system-bus.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the daemon reads it.
  std::ofstream(config)
      << "<busconfig><type>system</type><listen>unix:path=" << root_
      << "/system-bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
         "<allow user=\"*\"/></policy></busconfig>\n";
  const std::vector<std::string> env = Environment();
  // With --nofork the daemon stays in the spawned process, so the pid given to WaitForSocket is
  // that of the bus itself.
  const pid_t system = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"},
                             env, root_ + "/buses.log");
  WaitForSocket(root_ + "/system-bus", system);
}

void GnomeSession::StartShell(const GnomeOptions& options) {
  std::string enabled = "'halvo5-test@example.org'";
  if (options.installExtension && options.enableExtension) enabled += ", 'halvo5@example.org'";
  if (options.appIndicatorHost) enabled += ", 'ubuntu-appindicators@ubuntu.com'";
  std::filesystem::create_directories(root_ + "/config/glib-2.0/settings");
  std::ofstream(root_ + "/config/glib-2.0/settings/keyfile")
      << "[org/gnome/shell]\nenabled-extensions=[" << enabled << "]\n"
      << "disable-extension-version-validation=true\nwelcome-dialog-last-shown-version='999'\n"
      // Newer headless shells start with the pointer at 0,0: its first move would open the
      // overview through the hot corner.
      << "[org/gnome/desktop/interface]\nenable-hot-corners=false\n";
  // Debian 13 and later turn fractional scaling on for GNOME: either way is asked for.
  std::ofstream(root_ + "/config/glib-2.0/settings/keyfile", std::ios::app)
      << "[org/gnome/mutter]\nexperimental-features="
      << (options.logicalLayout ? "['scale-monitor-framebuffer']" : "@as []") << "\n";
  std::vector<std::string> argv = {"gnome-shell", "--headless", "--wayland", "--wayland-display",
                                   waylandSocket_};
  for (const auto& [width, height] : options.monitors) {
    argv.insert(argv.end(),
                {"--virtual-monitor", std::to_string(width) + "x" + std::to_string(height)});
  }
  argv.insert(argv.begin(), options.shellRunner.begin(), options.shellRunner.end());
  shell_ = Spawn(argv, Environment(), root_ + "/shell.log");
  WaitForDriver(options.shellRunner.empty() ? 90s : 600s);
  const std::optional<std::string> display = Eval("imports.gi.GLib.getenv('DISPLAY')");
  if (!display || display->size() < 3) Fail("GNOME Shell has no XWayland display");
  display_ = display->substr(1, display->size() - 2);
  const std::optional<std::string> authority = Eval("imports.gi.GLib.getenv('XAUTHORITY')");
  if (authority && authority->size() > 2) authority_ = authority->substr(1, authority->size() - 2);
}

// Until the test driver says the shell has started; a shell that ended, or a driver the shell
// could not load, ends the test at once with the shell's own words.
void GnomeSession::WaitForDriver(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (!Running(shell_)) Fail("GNOME Shell ended while starting:\n" + ShellLog());
    if (Eval("global.halvoTest ? global.halvoTest.ready() : false") == "true") return;
    // ERROR (3) or OUT_OF_DATE (4), in every version's numbering.
    const std::optional<std::string> state = Eval(
        "(e => e && (e.state === 3 || e.state === 4) ? `${e.state} ${e.error}` : '')"
        "(Main.extensionManager.lookup('halvo5-test@example.org'))");
    if (state && *state != "\"\"") {
      Fail("GNOME Shell did not load the test driver (" + *state + "):\n" + ShellLog());
    }
    std::this_thread::sleep_for(50ms);
  }
  Fail("GNOME Shell did not start:\n" + ShellLog());
}

std::string GnomeSession::ShellLog() const {
  return ReadFile(root_ + "/shell.log");
}

// Returns the result as JSON text, so a string keeps its double quotes and a number has none. A
// call that fails, or a script the shell reports as not done, gives no value.
std::optional<std::string> GnomeSession::Eval(const std::string& code) {
  const std::optional<std::string> reply =
      Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
            "org.gnome.Shell.Eval", code});
  // "(true, 'result')"
  constexpr std::string_view kDone = "(true, '";
  if (!reply || reply->rfind(kDone, 0) != 0) return std::nullopt;
  // Searches from the end, so the same two characters inside the result do not cut it short. For
  // (true, '2') the prefix is 8 long and the end is at 9, which leaves 2.
  const std::size_t end = reply->rfind("')");
  return reply->substr(kDone.size(), end - kDone.size());
}

// Mutter's display configuration, over the session bus as the display settings reach it. Its
// current state reads "(uint32 SERIAL, [(('CONNECTOR', vendor, product, serial), [(MODE, width,
// height, rate, scale, [scales], {'is-current': <true>, ...}), ...], {...}), ...], ...)".
namespace {

struct MonitorMode {
  std::string connector;
  std::string mode;
  std::vector<std::string> scales;  // as mutter writes them, which it takes back exactly
};

// Of the scales mutter offers, the one nearest `wanted`.
std::string NearestScale(const std::vector<std::string>& scales, double wanted) {
  std::string nearest = "1.0";
  for (const std::string& scale : scales) {
    if (std::abs(std::stod(scale) - wanted) < std::abs(std::stod(nearest) - wanted)) {
      nearest = scale;
    }
  }
  return nearest;
}

}  // namespace

std::optional<std::string> GnomeSession::DisplayConfig(const std::string& method,
                                                       const std::vector<std::string>& args) {
  std::vector<std::string> call = {"--dest",        "org.gnome.Mutter.DisplayConfig",
                                   "--object-path", "/org/gnome/Mutter/DisplayConfig",
                                   "--method",      "org.gnome.Mutter.DisplayConfig." + method};
  call.insert(call.end(), args.begin(), args.end());
  return Call(call);
}

bool GnomeSession::LaysOutInLogicalPixels() {
  const std::optional<std::string> state = DisplayConfig("GetCurrentState", {});
  return !state || state->find("'layout-mode': <uint32 2>") == std::string::npos;
}

std::optional<std::string> GnomeSession::ApplyMonitors(const std::vector<MonitorPlace>& places) {
  const std::optional<std::string> state = DisplayConfig("GetCurrentState", {});
  std::smatch serial;
  if (!state || !std::regex_search(*state, serial, std::regex(R"(^\(uint32 (\d+),)"))) {
    return "no display configuration: " + state.value_or("(the call failed)");
  }
  // Each monitor's connector and current mode, in the order the shell lists them.
  const std::regex connector(R"(\(\('([^']+)')");
  const std::regex currentMode(
      R"(\('([^']+)', \d+, \d+, [^,]+, [^,]+, \[([^\]]*)\], \{[^}]*'is-current': <true>)");
  std::vector<std::smatch> found(std::sregex_iterator(state->begin(), state->end(), connector),
                                 std::sregex_iterator());
  std::vector<MonitorMode> monitors;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto from = found[i][0].second;
    const auto to = i + 1 < found.size() ? found[i + 1][0].first : state->end();
    std::smatch mode;
    if (!std::regex_search(from, to, mode, currentMode)) {
      return "no current mode for " + found[i][1].str() + " in " + *state;
    }
    MonitorMode& monitor = monitors.emplace_back(MonitorMode{found[i][1].str(), mode[1].str()});
    const std::string scales = mode[2].str();
    const std::regex number(R"([0-9.]+)");
    for (auto it = std::sregex_iterator(scales.begin(), scales.end(), number);
         it != std::sregex_iterator(); ++it) {
      monitor.scales.push_back(it->str());
    }
  }
  if (places.empty()) return "no monitor to lay out";
  std::string layout = "[";
  for (const MonitorPlace& place : places) {
    if (place.monitor < 0 || place.monitor >= static_cast<int>(monitors.size())) {
      return "no monitor " + std::to_string(place.monitor) + " in " + *state;
    }
    const MonitorMode& monitor = monitors[place.monitor];
    layout += "(" + std::to_string(place.x) + ", " + std::to_string(place.y) + ", " +
              NearestScale(monitor.scales, place.scale) + ", 0, " +
              (&place == &places.front() ? "true" : "false") + ", [('" + monitor.connector +
              "', '" + monitor.mode + "', @a{sv} {})]),";
  }
  layout.back() = ']';
  // Method 1: temporary, as the settings' first try.
  if (!DisplayConfig("ApplyMonitorsConfig", {serial[1].str(), "1", layout, "@a{sv} {}"})) {
    return "the shell refused the layout " + layout;
  }
  return std::nullopt;
}

bool GnomeSession::WaitEval(const std::string& code, const std::string& expected,
                            std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (Eval(code) == expected) return true;
    if (shell_ > 0 && !Running(shell_)) return false;
    std::this_thread::sleep_for(every);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void GnomeSession::MovePointer(int x, int y) {
  Eval("global.halvoTest.move(" + std::to_string(x) + ", " + std::to_string(y) + ")");
  const std::string at = "\"" + std::to_string(x) + "," + std::to_string(y) + "\"";
  // Waits until the shell itself reports the new place, so that what follows acts there. A failure
  // is recorded but the test goes on.
  if (!WaitEval("global.halvoTest.pointer()", at, 2s)) ADD_FAILURE() << "the pointer did not move";
}

void GnomeSession::Click(int x, int y, int button) {
  MovePointer(x, y);
  Eval("global.halvoTest.button(" + std::to_string(button) + ", true)");
  Eval("global.halvoTest.button(" + std::to_string(button) + ", false)");
}

void GnomeSession::PressKeys(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) {
    // Keys are named as Clutter names them, without the prefix: "s" becomes
    // imports.gi.Clutter.KEY_s. All go in one call, so a chord such as Control_L, Alt_L, s reaches
    // the driver whole.
    list += (list.empty() ? "" : ", ") + std::string("imports.gi.Clutter.KEY_") + key;
  }
  Eval("global.halvoTest.keys(" + list + ")");
}

namespace {

QImage LoadWhenWritten(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  QImage image(QString::fromStdString(path));
  std::error_code error;
  // Both kinds of screenshot use the same path, so a picture left behind would be taken for the
  // next one. If none came in time, the image returned is null.
  std::filesystem::remove(path, error);
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage GnomeSession::Screenshot() {
  const std::string path = root_ + "/stage.png";
  Eval("global.halvoTest.shoot(" + Quoted(path) + ")");
  return LoadWhenWritten(path);
}

QImage GnomeSession::ScreenshotAfterMove(int x, int y) {
  const std::string path = root_ + "/stage.png";
  // Move and picture are asked for in one call, with no round trip between them in which the ring
  // could catch up; MovePointer would wait first.
  Eval("global.halvoTest.shootAfterMove(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
       Quoted(path) + ")");
  return LoadWhenWritten(path);
}

std::string GnomeSession::RunImpostor(const std::vector<std::string>& arguments) {
  const std::string report = root_ + "/impostor.out";
  std::vector<std::string> argv = {"gjs", HALVO5_GNOME_IMPOSTOR};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = Spawn(argv, Environment(), report);
  // One that hangs is killed after 30 seconds, and what it wrote until then is still returned.
  if (!WaitExit(pid, 30s)) kill(pid, SIGKILL);
  return ReadFile(report);
}

long GnomeSession::ShellMemoryAfterCollection() {
  // Objects the collector frees let go of what they hold on the shell's next turns.
  for (int round = 0; round < 3; ++round) {
    Eval("imports.system.gc()");
    std::this_thread::sleep_for(300ms);
  }
  std::ifstream status("/proc/" + std::to_string(shell_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmRSS:   123456 kB"; the number conversion skips the blanks and stops
    // at the unit, so the result is in kB.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // No such line was found, as when the shell has gone; callers must check for a positive value
  // before comparing.
  return -1;
}

}  // namespace halvo::e2e
