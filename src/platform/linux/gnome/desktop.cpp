// GNOME under Wayland: the shell shows the ring at the pointer, grabs the hot keys and, where no
// tray runs, shows the icon and menu in its top bar, all through the program's extension
// (gnome_shell_host.h). The program never learns where the pointer is, nor needs to.
#include <QDBusConnection>
#include <QMessageBox>

#include "platform/linux/desktop.h"
#include "platform/linux/gnome/ring.h"
#include "platform/linux/gnome/shell_host.h"
#include "platform/linux/qt/icon.h"
#include "platform/linux/qt/tray_and_menus.h"

namespace halvo::platform::gnome {
namespace {

// A key as GNOME Shell names it: "<Control><Alt>s".
std::string ShellAccelerator(std::uint16_t mask, std::uint32_t keysym) {
  std::string accelerator;
  if (mask & XCB_MOD_MASK_CONTROL) accelerator += "<Control>";
  if (mask & XCB_MOD_MASK_1) accelerator += "<Alt>";
  if (mask & XCB_MOD_MASK_SHIFT) accelerator += "<Shift>";
  return accelerator +
         static_cast<char>(keysym);  // the program's keys are Latin letters and digits
}

class GnomeDesktop final : public Desktop {
 public:
  explicit GnomeDesktop(Handlers handlers)
      : host_(GnomeShellHost::Handlers{
            .attached = std::move(handlers.placeRing),
            .command =
                [this](unsigned item) {
                  if (onChosen_) onChosen_(item);
                },
            .hotKey = std::move(handlers.hotKey),
        }) {}

  // The session's bus has one instance, which the extension obeys.
  bool ClaimInstance() override {
    if (!host_.OwnName()) EndForTakenBusName("GNOME Shell");
    return true;
  }
  void ReleaseInstance() override { host_.ReleaseName(); }

  std::unique_ptr<RingWindow> CreateRing(const WindowParams& params,
                                         WindowListener* listener) override {
    return std::make_unique<ShellRingWindow>(host_, params, listener);
  }

  bool GrabHotKey(int id, std::uint16_t mask, std::uint32_t keysym) override {
    host_.SetHotKey(id, ShellAccelerator(mask, keysym));
    return true;
  }
  void ReleaseHotKey(int id) override { host_.SetHotKey(id, std::nullopt); }

  // The shell moves the ring; the tick runs only when the ring changes.
  void StartFollowing(std::function<void()>, std::function<void()>) override {}
  void StopFollowing() override {}
  // The ring is placed as if the pointer were at (0, 0): its position is its offset.
  std::optional<Point> Pointer() override { return Point{0, 0}; }

  // Plain GNOME has no tray; a StatusNotifierItem host (the AppIndicator extension) is one.
  bool ShowsMenu() override { return !qt::StatusNotifierHostPresent(); }
  void SetMenu(const std::string& title, const MenuItems& items,
               std::function<void(unsigned)> onChosen) override {
    onChosen_ = std::move(onChosen);
    host_.SetMenu(title, qt::ProgramIconImage(64), items);
  }

 private:
  GnomeShellHost host_;
  std::function<void(unsigned)> onChosen_;
};

}  // namespace

// The ring cannot follow the pointer on GNOME without the extension: the program says what is
// missing and how to get it, offers to enable an extension the shell has, and never runs
// without it.
bool ExtensionReady() {
  const std::string enable = std::string("gnome-extensions enable ") + kExtensionUuid;
  QDBusConnection bus = QDBusConnection::sessionBus();
  switch (QueryExtension(bus)) {
    case ExtensionState::kActive:
      return true;
    case ExtensionState::kInactive: {
      const std::string text =
          "Halvo 5 needs its GNOME Shell extension to show the ring under Wayland, and the "
          "extension is not enabled. The command " +
          enable + " enables it.";
      std::fprintf(stderr, "halvo5: %s\n", text.c_str());
      QMessageBox box(QMessageBox::Question, "Halvo 5",
                      QString::fromStdString(text + "\n\nEnable it now?"),
                      QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      if (box.exec() != QMessageBox::Yes) return false;
      if (EnableExtension(bus, 5000)) return true;
      TellWhatIsMissing("GNOME Shell did not enable the extension of Halvo 5. Try " + enable +
                        ", or enable Halvo 5 in the Extensions application.");
      return false;
    }
    case ExtensionState::kFailed:
      TellWhatIsMissing(
          "The GNOME Shell extension of Halvo 5 is installed but could not be loaded by this "
          "version of GNOME Shell, so the ring cannot follow the pointer. Install the halvo5 "
          "package made for this GNOME, log out and back in, then run " +
          enable + ".");
      return false;
    case ExtensionState::kUnknown:
    case ExtensionState::kNoShell:
      TellWhatIsMissing(
          "Halvo 5 needs its GNOME Shell extension to show the ring under Wayland, and this "
          "GNOME session does not have it. Install the halvo5 package (it puts the extension in "
          "/usr/share/gnome-shell/extensions), log out and back in, then run " +
          enable + ".");
      return false;
  }
  return false;
}

std::unique_ptr<Desktop> MakeDesktop(Desktop::Handlers handlers) {
  return std::make_unique<GnomeDesktop>(std::move(handlers));
}

}  // namespace halvo::platform::gnome
