/*
 * Sorts the session into a desktop kind from two environment variables and the names on the
 * session bus, then answers whether the ring can work there. Both GNOME and KDE have a check of
 * their own; a blind Wayland desktop is refused with a message.
 */
#include "platform/linux/linux_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace halvo::platform::x11 {

// Under Wayland only the desktop's shell or compositor knows where the pointer is: GNOME Shell
// through the program's extension, KWin through the program's script. Any other Wayland
// desktop tells nothing.
DesktopKind DetectDesktop() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either sign is enough: with XDG_SESSION_TYPE=x11 but WAYLAND_DISPLAY=wayland-0 the session
  // counts as Wayland. An empty WAYLAND_DISPLAY counts as unset.
  const bool underWayland = (session != nullptr && std::string_view(session) == "wayland") ||
                            (wayland != nullptr && *wayland != '\0');
  if (!underWayland) return DesktopKind::kX11;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const auto present = [bus](const char* name) {
    // With no bus, or a failed query, the name counts as absent, so a Wayland session falls
    // through to kBlindWayland.
    return bus != nullptr && bus->isServiceRegistered(name).value();
  };
  if (present("org.gnome.Shell")) return DesktopKind::kGnomeWayland;
  if (present("org.kde.KWin")) return DesktopKind::kKdeWayland;
  return DesktopKind::kBlindWayland;
}

// Needs a live QApplication, and blocks until the user closes the box; standard error gets the
// text first.
void TellWhatIsMissing(const std::string& text) {
  std::fprintf(stderr, "halvo5: %s\n", text.c_str());
  QMessageBox box(QMessageBox::Critical, "Halvo 5", QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

bool DesktopReady(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::kX11:
      return true;
    case DesktopKind::kGnomeWayland:
      return GnomeExtensionReady();
    case DesktopKind::kKdeWayland:
      return KdeDesktopReady();
    case DesktopKind::kBlindWayland:
      TellWhatIsMissing(
          "This Wayland desktop cannot tell Halvo 5 where the pointer is, so no ring could "
          "follow it here. Halvo 5 follows the pointer in X11 sessions, and under Wayland in "
          "GNOME and KDE Plasma; choose an X11 session at the login screen.");
      return false;
  }
  // Reached only by a value no case names, which counts as not ready.
  return false;
}

}  // namespace halvo::platform::x11
