#include "platform/linux/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMessageBox>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace halvo::platform {

// Under Wayland only the desktop's shell or compositor knows where the pointer is: GNOME Shell
// through the program's extension, KWin through the program's script. Any other Wayland
// desktop tells nothing.
DesktopKind DetectDesktop() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool underWayland = (session != nullptr && std::string_view(session) == "wayland") ||
                            (wayland != nullptr && *wayland != '\0');
  if (!underWayland) return DesktopKind::kX11;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const auto present = [bus](const char* name) {
    return bus != nullptr && bus->isServiceRegistered(name).value();
  };
  if (present("org.gnome.Shell")) return DesktopKind::kGnomeWayland;
  if (present("org.kde.KWin")) return DesktopKind::kKdeWayland;
  return DesktopKind::kBlindWayland;
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "halvo5: %s\n", text.c_str());
}

void TellWhatIsMissing(const std::string& text) {
  std::fprintf(stderr, "halvo5: %s\n", text.c_str());
  QMessageBox box(QMessageBox::Critical, "Halvo 5", QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

namespace {

// The process that holds the program's bus name, as the bus tells it: "gjs (process 4242)", or
// empty where the bus does not say. The process names itself, so only plain characters of its
// name are shown.
std::string BusNameHolder() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (bus == nullptr) return {};
  const QDBusReply<uint> pid = bus->servicePid(kProgramBusName);
  if (!pid.isValid() || pid.value() == 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid.value()) + "/comm");
  std::string name;
  std::getline(comm, name);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("._+- ").find(c) == std::string_view::npos) {
      c = '?';
    }
  }
  return (name.empty() ? "a program" : name) + " (process " + std::to_string(pid.value()) + ")";
}

}  // namespace

void EndForTakenBusName(const std::string& host) {
  const std::string holder = BusNameHolder();
  TellWhatIsMissing(std::string("Halvo 5 cannot start: another program") +
                    (holder.empty() ? "" : ", " + holder + ",") + " holds the name " +
                    kProgramBusName + " on the session bus, by which " + host +
                    " and Halvo 5 talk" +
                    (holder.empty() ? " (the bus does not say which program)" : "") +
                    ". End that program, then start Halvo 5 again.");
  std::exit(1);
}

bool DesktopReady(DesktopKind kind) {
  switch (kind) {
    case DesktopKind::kX11:
      return true;
    case DesktopKind::kGnomeWayland:
      return gnome::ExtensionReady();
    case DesktopKind::kKdeWayland:
      return kde::DesktopReady();
    case DesktopKind::kBlindWayland:
      TellWhatIsMissing(
          "This Wayland desktop cannot tell Halvo 5 where the pointer is, so no ring could "
          "follow it here. Halvo 5 follows the pointer in X11 sessions, and under Wayland in "
          "GNOME and KDE Plasma; choose an X11 session at the login screen.");
      return false;
  }
  return false;
}

}  // namespace halvo::platform
