#include "linux_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace halvo::e2e {
namespace {

Atom Intern(::Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

}  // namespace

LinuxSession::LinuxSession(bool windowManager) {
  char dir[] = "/tmp/halvo5-linux-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = dir;
  for (const char* folder : {"/home", "/config", "/run"}) {
    std::filesystem::create_directory(root_ + folder);
  }
  chmod((root_ + "/run").c_str(), 0700);
  if (!windowManager) return;
  Spawn({"/usr/bin/openbox"}, InheritedEnvironment({"HOME="}));
  // The manager is up once it names its check window on the root.
  const Atom check = Intern(Display(), "_NET_SUPPORTING_WM_CHECK");
  for (int i = 0; i < 100; ++i, SleepFor(50ms)) {
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    XGetWindowProperty(Display(), DefaultRootWindow(Display()), check, 0, 1, False, XA_WINDOW,
                       &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    if (count == 1) return;
  }
  throw std::runtime_error("openbox did not start");
}

LinuxSession::~LinuxSession() {
  EndProcesses();
  std::filesystem::remove_all(root_);
}

pid_t LinuxSession::StartProgram(const std::vector<std::string>& env) {
  std::vector<std::string> all =
      InheritedEnvironment({"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "QT_"});
  all.push_back("HOME=" + root_ + "/home");
  all.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
  all.push_back("XDG_RUNTIME_DIR=" + root_ + "/run");
  all.insert(all.end(), env.begin(), env.end());
  const int log =
      open((root_ + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = Spawn({HALVO5_LINUX_EXE}, std::move(all), -1, log);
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
  XGetWindowProperty(Display(), DefaultRootWindow(Display()), Intern(Display(), "_NET_CLIENT_LIST"),
                     0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data);
  std::vector<Window> clients;
  if (data != nullptr) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    clients.assign(windows, windows + count);
    XFree(data);
  }
  return clients;
}

Window LinuxSession::ParentOf(Window window) {
  Window root;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(Display(), window, &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  return parent;
}

Window LinuxSession::CreateAboveWindow(int x, int y, int width, int height, unsigned long rgb) {
  ::Display* d = Display();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = rgb;
  const Window window = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel, &attributes);
  XStoreName(d, window, "Above");
  const Atom above = Intern(d, "_NET_WM_STATE_ABOVE");
  XChangeProperty(d, window, Intern(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&above), 1);
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(d, window, &hints);
  XMapRaised(d, window);
  XSync(d, False);
  return window;
}

}  // namespace halvo::e2e
