#include "platform/linux/linux_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdlib>
#include <string_view>

namespace halvo::platform::x11 {

// Under Wayland only the desktop's shell knows where the pointer is. GNOME Shell is asked
// through the program's extension; elsewhere the program follows what XWayland tells of it.
DesktopKind DetectDesktop() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool underWayland = (session != nullptr && std::string_view(session) == "wayland") ||
                            (wayland != nullptr && *wayland != '\0');
  if (!underWayland) return DesktopKind::kX11;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (bus != nullptr && bus->isServiceRegistered("org.gnome.Shell").value()) {
    return DesktopKind::kGnomeWayland;
  }
  return DesktopKind::kX11;
}

bool DesktopReady(DesktopKind kind) {
  return kind != DesktopKind::kGnomeWayland || GnomeExtensionReady();
}

}  // namespace halvo::platform::x11
