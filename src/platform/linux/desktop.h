// What differs between the desktops the Linux program runs on, behind one small interface that
// is chosen once at start: what shows the ring, where the pointer is for the tick, how the hot
// keys arrive, where the menu shows without a tray, and what else keeps the instance single.
// X11 is the program's own doing (linux_x11_desktop.cpp); GNOME under Wayland is the shell's,
// through the program's extension (gnome/); KDE Plasma under Wayland is KWin's, through the
// program's script, with a ring surface of the program's own (kde/). The dialogs, boxes, help,
// settings and lock are the same everywhere: Qt, on X11 or XWayland.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/linux_form_window.h"
#include "platform/platform.h"

namespace halvo::platform::x11 {

class X11Connection;

// The program's name on the session bus, which the desktop's helper (GNOME Shell's extension,
// KWin's script) calls; one instance owns it.
inline constexpr char kProgramBusName[] = "org.example.Halvo5";

// The kinds of desktop session the program knows. Under a Wayland desktop that tells no one
// where the pointer is (kBlindWayland: sway, for one) no ring could follow it.
enum class DesktopKind { kX11, kGnomeWayland, kKdeWayland, kBlindWayland };

class Desktop {
 public:
  // What the desktop reports, from the event loop.
  struct Handlers {
    std::function<void(int)> hotKey;
    std::function<void()> placeRing;  // the ring must be placed again (its host came back)
  };
  using MenuItems = std::vector<std::pair<unsigned, std::string>>;  // id 0: a line

  virtual ~Desktop() = default;

  // A hold on the session beside the lock file and the display's selection; false where
  // another instance has it. (Under Wayland, the lock file and the selection have let no other
  // instance come this far: a bus name that is taken then is another program's, and the
  // program ends naming it, EndForTakenBusName.)
  virtual bool ClaimInstance() = 0;
  virtual void ReleaseInstance() = 0;
  virtual std::unique_ptr<RingWindow> CreateRing(const WindowParams& params,
                                                 WindowListener* listener) = 0;
  // A key as X names it (modifier mask and keysym); the id is reported when it is pressed.
  virtual bool GrabHotKey(int id, std::uint16_t mask, std::uint32_t keysym) = 0;
  virtual void ReleaseHotKey(int id) = 0;
  // From now on the rings follow the pointer; `onCovered` when another window may now be above
  // one, `onDisturbed` when another client may have touched one.
  virtual void StartFollowing(std::function<void()> onCovered,
                              std::function<void()> onDisturbed) = 0;
  virtual void StopFollowing() = 0;
  // The pointer as the tick places the rings from it.
  virtual std::optional<Point> Pointer() = 0;
  // Whether the desktop shows the program's icon and menu itself, having no tray; and shows
  // them (no items: none), reporting the item chosen.
  virtual bool ShowsMenu() { return false; }
  virtual void SetMenu(const std::string&, const MenuItems&, std::function<void(unsigned)>) {}
};

// The session the program runs in, from XDG_SESSION_TYPE, WAYLAND_DISPLAY and who is on the
// session bus.
DesktopKind DetectDesktop();
// Whether the desktop has all the program needs; where not, the user has been told what is
// missing and how to get it.
bool DesktopReady(DesktopKind kind);
bool GnomeExtensionReady();
bool KdeDesktopReady();
// Says what the program lacks, on standard error and in a box, before it ends.
void TellWhatIsMissing(const std::string& text);
// Says which program holds the program's bus name, which the desktop's helper (`host`, such as
// "GNOME Shell") calls, and ends the program with status 1.
[[noreturn]] void EndForTakenBusName(const std::string& host);

std::unique_ptr<Desktop> MakeX11Desktop(X11Connection& x11, Desktop::Handlers handlers);
std::unique_ptr<Desktop> MakeGnomeDesktop(Desktop::Handlers handlers);
std::unique_ptr<Desktop> MakeKdeDesktop(Desktop::Handlers handlers);

}  // namespace halvo::platform::x11
