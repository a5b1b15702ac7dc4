#include "kwin_session.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace halvo::e2e {
namespace {

void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

// The KWin the wrapper runs: its one child.
pid_t KWinOf(pid_t wrapper) {
  const std::string children = ReadFile("/proc/" + std::to_string(wrapper) + "/task/" +
                                        std::to_string(wrapper) + "/children");
  return children.empty() ? -1 : std::stoi(children);
}

// XWayland's display: the socket in the private /tmp/.X11-unix that is not `host`'s.
std::string XWaylandDisplay(const std::string& host) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp/.X11-unix", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 1 && name[0] == 'X' && ":" + name.substr(1) != host) {
      return ":" + name.substr(1);
    }
  }
  return {};
}

// The major version in what `kwin_wayland --version` says ("kwin 6.3.6").
int MajorVersion(const std::optional<std::string>& said) {
  const std::size_t at = said ? said->find("kwin ") : std::string::npos;
  if (at == std::string::npos) {
    Fail("kwin_wayland --version said no version: " + said.value_or("(it failed)"));
  }
  return std::atoi(said->c_str() + at + 5);
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

Connection Connect(const std::string& display) {
  Connection connection(xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) Fail("cannot connect to " + display);
  return connection;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

}  // namespace

KWinSession::KWinSession(int outputs, double scale)
    : WaylandSession("kwin", {"XDG_CURRENT_DESKTOP=KDE", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                              "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"}) {
  outputs_ = outputs;
  scale_ = scale;
  for (int i = 0; i < outputs; ++i) places_.push_back({i * kWidth, 0, scale});
  waylandSocket_ = "wayland-0";  // the wrapper's
  // The copies keep their names: KWin's own Qt platform plugin serves kwin_wayland alone, and
  // the wrapper starts kwin_wayland from the PATH.
  std::filesystem::create_directories(root_ + "/bin");
  for (const char* program : {"kwin_wayland", "kwin_wayland_wrapper"}) {
    std::filesystem::copy_file(std::string("/usr/bin/") + program, root_ + "/bin/" + program);
  }
  const char* path = std::getenv("PATH");
  AddVariable("PATH=" + root_ + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
  // Every test moves the pointer straight to where it wants it, from one output to another too.
  std::filesystem::create_directories(root_ + "/config");
  std::ofstream(root_ + "/config/kwinrc") << "[EdgeBarrier]\nEdgeBarrier=0\nCornerBarrier=false\n";
  StartSessionBus();
  if (MajorVersion(Run({root_ + "/bin/kwin_wayland", "--version"})) >= 6) StartHostServer();
  StartKWin();
  StartFakeInput();
}

KWinSession::~KWinSession() {
  if (toFakeInput_ >= 0) close(toFakeInput_);
  if (fromFakeInput_ >= 0) close(fromFakeInput_);
}

// As a Plasma session does: the wrapper holds the Wayland and X11 sockets and starts KWin,
// again when it asks to be replaced or crashes.
void KWinSession::StartKWin() {
  std::vector<std::string> argv = {root_ + "/bin/kwin_wayland_wrapper",
                                   "--xwayland",
                                   "--width",
                                   std::to_string(kWidth),
                                   "--height",
                                   std::to_string(kHeight),
                                   "--output-count",
                                   std::to_string(outputs_),
                                   "--scale",
                                   std::to_string(scale_),
                                   "--no-lockscreen"};
  if (host_.empty()) {
    argv.push_back("--virtual");
  } else {
    argv.insert(argv.end(), {"--x11-display", host_});
  }
  wrapper_ = Spawn(argv, Environment(), root_ + "/kwin.log");
  WaitForKWin(-1);
  // KWin 6 nested makes each host window `scale` times larger and leaves its output at 1: the
  // outputs are scaled as the display settings would, to the same logical size as KWin 5's.
  if (!host_.empty() && scale_ != 1.0) {
    if (const std::optional<std::string> refused = ApplyOutputs(places_)) Fail(*refused);
  }
}

std::optional<std::string> KWinSession::ApplyOutputs(const std::vector<OutputPlace>& places) {
  std::vector<std::string> argv = {HALVO5_KWIN_OUTPUTS};
  for (const OutputPlace& place : places) {
    argv.push_back(place.on ? std::to_string(place.x) + "," + std::to_string(place.y) + "," +
                                  std::to_string(place.scale)
                            : "off");
  }
  const pid_t tool = Spawn(argv, Environment(), root_ + "/outputs.log");
  if (WaitExit(tool, 10s) != 0) {
    return "KWin did not lay out its outputs:\n" + ReadFile(root_ + "/outputs.log");
  }
  places_ = places;
  return std::nullopt;
}

QRectF KWinSession::Area(const OutputPlace& place) const {
  return {QPointF(place.x, place.y), QSizeF(Device()) / place.scale};
}

QRect KWinSession::Bounds() const {
  QRectF bounds;
  for (const OutputPlace& place : places_) {
    if (place.on) bounds |= Area(place);
  }
  return bounds.toAlignedRect();
}

double KWinSession::LargestScale() const {
  double largest = 1.0;
  for (const OutputPlace& place : places_) {
    if (place.on) largest = std::max(largest, place.scale);
  }
  return largest;
}

QPoint KWinSession::OnPicture(QPoint point) const {
  if (host_.empty()) return (point - Bounds().topLeft()) * LargestScale();
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const OutputPlace& place = places_[i];
    if (place.on && Area(place).contains(point)) {
      return QPoint(static_cast<int>(i) * Device().width(), 0) +
             (point - Area(place).topLeft().toPoint()) * place.scale;
    }
  }
  return {-1, -1};
}

double KWinSession::PictureScaleOf(int index) const {
  return host_.empty() ? LargestScale() : ScaleOf(index);
}

QRect KWinSession::OutputOnPicture(int index) const {
  if (!host_.empty()) return {QPoint(index * Device().width(), 0), Device()};
  const QRectF area = Area(places_.at(static_cast<std::size_t>(index)));
  return {OnPicture(area.topLeft().toPoint()), (area.size() * LargestScale()).toSize()};
}

// An Xvfb as wide as the outputs side by side; it says its display on its standard output. It
// must not reset when its last client goes, as KWin does when it starts again: a KWin that
// connects while it resets was seen to wait for ever.
void KWinSession::StartHostServer() {
  const std::string said = root_ + "/host-server.log";
  const pid_t server =
      Spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
             std::to_string(Device().width() * outputs_) + "x" + std::to_string(Device().height()) +
                 "x24"},
            Environment(), said);
  const auto end = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    std::istringstream log(ReadFile(said));
    for (std::string line; std::getline(log, line);) {
      if (!log.eof() && !line.empty() &&
          line.find_first_not_of("0123456789") == std::string::npos) {
        host_ = ":" + line;
        return;
      }
    }
    if (!Running(server) || std::chrono::steady_clock::now() > end) {
      Fail("Xvfb did not start:\n" + ReadFile(said));
    }
    std::this_thread::sleep_for(20ms);
  }
}

// KWin makes a window for each output, all at 0,0; they go side by side, as the outputs are,
// in the order they were made.
void KWinSession::LayOutHostWindows() {
  const Connection host = Connect(host_);
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(host.get(), xcb_query_tree(host.get(), RootOf(host.get())), nullptr);
  if (tree == nullptr) Fail("no windows on " + host_);
  std::vector<xcb_window_t> windows(
      xcb_query_tree_children(tree),
      xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  free(tree);
  std::sort(windows.begin(), windows.end());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const uint32_t place[] = {static_cast<uint32_t>(i * Device().width()), 0};
    xcb_configure_window(host.get(), windows[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
  }
  free(xcb_get_input_focus_reply(host.get(), xcb_get_input_focus(host.get()), nullptr));
}

// Until a KWin other than `old` serves its scripting and XWayland's display is there.
void KWinSession::WaitForKWin(pid_t old) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    kwin_ = KWinOf(wrapper_);
    display_ = XWaylandDisplay(host_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/runtime", error)) {
      if (entry.path().filename().string().rfind("xauth_", 0) == 0) authority_ = entry.path();
    }
    const std::optional<std::string> scripting =
        Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
              "org.kde.kwin.Scripting.isScriptLoaded", "none"});
    if (kwin_ > 0 && kwin_ != old && !display_.empty() && scripting) {
      if (!host_.empty()) LayOutHostWindows();
      return;
    }
    if (!Running(wrapper_) || std::chrono::steady_clock::now() > end) {
      Fail("KWin did not start (KWin " + std::to_string(kwin_) + ", before " + std::to_string(old) +
           ", display " + display_ + ", wrapper " + (Running(wrapper_) ? "running" : "ended") +
           "):\n" + KWinLog().substr(0, 300));
    }
    std::this_thread::sleep_for(50ms);
  }
}

void KWinSession::ReplaceKWin() {
  const pid_t old = kwin_;
  // What `kwin_wayland --replace` asks of the running KWin. The command itself sends it without
  // waiting and exits at once, and under load its message can be lost with it; gdbus waits.
  Call({"--dest", "org.kde.KWin", "--object-path", "/KWin", "--method", "org.kde.KWin.replace"});
  WaitForKWin(old);
  StartFakeInput();
}

// One connection for the whole session, fed through a pipe.
void KWinSession::StartFakeInput() {
  if (toFakeInput_ >= 0) close(toFakeInput_);
  if (fromFakeInput_ >= 0) close(fromFakeInput_);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::vector<std::string> env = Environment({"WAYLAND_DISPLAY=" + waylandSocket_});
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(HALVO5_KWIN_FAKE_INPUT), nullptr};
  const int error = posix_spawn(&fakeInput_, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  toFakeInput_ = in[1];
  fromFakeInput_ = out[0];
  if (error != 0) Fail("cannot start kwin_fake_input");
}

// A command, and its answer once KWin has handled it.
void KWinSession::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(toFakeInput_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    ADD_FAILURE() << "fake input is gone";
    return;
  }
  std::string answer;
  pollfd fd = {fromFakeInput_, POLLIN, 0};
  while (answer.find('\n') == std::string::npos && poll(&fd, 1, 5000) > 0) {
    char buffer[64];
    const ssize_t got = read(fromFakeInput_, buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  if (answer != "ok\n") ADD_FAILURE() << "fake input did not do " << command << ": " << answer;
}

void KWinSession::MovePointer(int x, int y) {
  Send("move " + std::to_string(x) + " " + std::to_string(y));
}

void KWinSession::Click(int x, int y, unsigned button) {
  MovePointer(x, y);
  Send("button " + std::to_string(button) + " 1");
  Send("button " + std::to_string(button) + " 0");
}

void KWinSession::PressKeys(const std::vector<unsigned>& keys) {
  for (const unsigned key : keys) Send("key " + std::to_string(key) + " 1");
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    Send("key " + std::to_string(*key) + " 0");
  }
}

QImage KWinSession::Screenshot() {
  return host_.empty() ? ServiceScreenshot() : HostScreenshot();
}

// The host server's whole screen: the output windows side by side.
QImage KWinSession::HostScreenshot() {
  const Connection host = Connect(host_);
  const int width = Device().width() * outputs_;
  const int height = Device().height();
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      host.get(),
      xcb_get_image(host.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, RootOf(host.get()), 0, 0,
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0U),
      nullptr);
  if (reply == nullptr) Fail("no picture from " + host_);
  const QImage image(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32);
  QImage copy = image.copy();
  free(reply);
  // The window of an output turned off keeps its last frame: nothing is seen there.
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (!places_[i].on) QPainter(&copy).fillRect(OutputOnPicture(static_cast<int>(i)), Qt::black);
  }
  return copy;
}

// KWin writes the raw pixels (32-bit, premultiplied) into a pipe of ours, at the outputs' own
// resolution; its answer on the bus may never come, so only the pixels are waited for.
QImage KWinSession::ServiceScreenshot() {
  QImage image(Bounds().size() * LargestScale(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const std::string address = "unix:path=" + root_ + "/session-bus";
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), nullptr);
  if (bus == nullptr || !dbus_bus_register(bus, nullptr)) Fail("no session bus for a screenshot");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("no pipe");
  DBusMessage* call = dbus_message_new_method_call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                   "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
  DBusMessageIter args, options;
  dbus_message_iter_init_append(call, &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
  DBusMessageIter option, value;
  const char* native = "native-resolution";
  const dbus_bool_t yes = true;
  dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &option);
  dbus_message_iter_append_basic(&option, DBUS_TYPE_STRING, &native);
  dbus_message_iter_open_container(&option, DBUS_TYPE_VARIANT, "b", &value);
  dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &yes);
  dbus_message_iter_close_container(&option, &value);
  dbus_message_iter_close_container(&options, &option);
  dbus_message_iter_close_container(&args, &options);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &fds[1]);
  dbus_connection_send(bus, call, nullptr);
  dbus_connection_flush(bus);
  dbus_message_unref(call);
  close(fds[1]);
  const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
  std::size_t got = 0;
  pollfd fd = {fds[0], POLLIN, 0};
  while (got < bytes && poll(&fd, 1, 10000) > 0) {
    const ssize_t n = read(fds[0], image.bits() + got, bytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  if (got < bytes) ADD_FAILURE() << "KWin's screenshot has " << got << " of " << bytes << " bytes";
  return image.convertToFormat(QImage::Format_RGB32);
}

QSize KWinSession::Device() const {
  return {static_cast<int>(std::lround(kWidth * scale_)),
          static_cast<int>(std::lround(kHeight * scale_))};
}

std::string KWinSession::KWinLog() const {
  return ReadFile(root_ + "/kwin.log");
}

}  // namespace halvo::e2e
