// The Linux entry: checks for an X display, starts Qt on it and binds the program to the
// Linux backend; `halvo5 --version` prints the version and ends without touching the display.
#include <xcb/xcb.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvo5_version.h"
#include "platform/linux/linux_platform.h"
#include "shell/halvo5.h"

namespace {

// Qt ends the process when it cannot reach the display; say plainly what is missing instead.
bool DisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr,
                 "halvo5: no X display (DISPLAY is not set); Halvo 5 needs an X11 session\n");
    return false;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!reachable) std::fprintf(stderr, "halvo5: cannot open the X display %s\n", display);
  return reachable;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("halvo5 %s\n", HALVO5_VERSION);
    return 0;
  }
  if (!DisplayReachable()) return 1;
  // Under Wayland only XWayland's windows can be followed: Halvo 5 always speaks X11.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  try {
    halvo::platform::x11::LinuxPlatform platform;
    return halvo::Main(platform);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvo5: %s\n", error.what());
    return 1;
  }
}
