// What differs between the desktops the Linux program runs on, behind one small interface that
// is chosen once at start: what shows the ring, where the pointer is for the tick, how the hot
// keys arrive, where the menu shows without a tray, and what else keeps the instance single.
// Also the windows of the forms, which the platform hub holds whoever made them.
// X11 is the program's own doing (x11/); GNOME under Wayland is the shell's,
// through the program's extension (gnome/); KDE Plasma under Wayland is KWin's, through the
// program's script, with a ring surface of the program's own (kde/). The dialogs, boxes, help,
// settings and lock are the same everywhere: Qt, on X11 or XWayland.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace halvo::platform {

// What the hub does with a form's window, whichever kind it is: a Qt widget (a dialog, which
// the window manager frames) or the ring, which each desktop shows its own way.
class FormWindow {
 public:
  virtual ~FormWindow() = default;
  virtual xcb_window_t XId() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  virtual bool Visible() const = 0;
  virtual void Show(bool maximized) = 0;
  virtual void Hide() = 0;
  virtual QPoint Position() const = 0;
  virtual QSize Size() const = 0;
  // Moves the window at once, keeping its size.
  virtual void MoveTo(QPoint position) = 0;
  virtual void SetGeometry(const QRect& geometry) = 0;
  virtual void Invalidate() = 0;
  virtual void Activate() = 0;
};

// The ring's window, whichever way the session shows it: an X window of our own, or a picture
// the desktop's shell places at the pointer.
class RingWindow : public FormWindow {
 public:
  // From now on the window keeps its offset from the pointer between the program's moves.
  virtual void FollowPointer() = 0;
  // Pixels of exactly `key` become invisible and let the pointer through.
  virtual void SetColorKey(Color key) = 0;
  // Whether the picture is blended (a compositing manager runs) or cut out by a shape.
  virtual void SetBlended(bool blended) = 0;
  // Undoes what another client did to the window.
  virtual void Repair() = 0;
};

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
// Says on standard error what the program lacks or does without, as a desktop program does.
void Warn(const std::string& text);
// Says what the program lacks, on standard error and in a box, before it ends.
void TellWhatIsMissing(const std::string& text);
// Says which program holds the program's bus name, which the desktop's helper (`host`, such as
// "GNOME Shell") calls, and ends the program with status 1.
[[noreturn]] void EndForTakenBusName(const std::string& host);

// Each desktop's own, in its folder.
namespace x11 {
class Connection;
std::unique_ptr<Desktop> MakeDesktop(Connection& connection, Desktop::Handlers handlers);
}  // namespace x11
namespace gnome {
bool ExtensionReady();
std::unique_ptr<Desktop> MakeDesktop(Desktop::Handlers handlers);
}  // namespace gnome
namespace kde {
bool DesktopReady();
std::unique_ptr<Desktop> MakeDesktop(Desktop::Handlers handlers);
}  // namespace kde

}  // namespace halvo::platform
