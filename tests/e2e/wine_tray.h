// The Windows program's tray icon under Wine: Wine shows the notification area as a small X
// window of its own ("Wine System Tray") with the icon in its first slot.
#pragma once

#include <optional>

#include "wine_session.h"

namespace halvo::e2e {

struct WineTray {
  // False when there is no notification area.
  bool Find(WineSession& session) {
    const auto tray = session.WindowsNamed("Wine System Tray");
    if (tray.empty()) return false;
    const Geometry t = session.GeometryOf(tray.front());
    // The icon sits in the first slot at the bottom left of the tray window.
    iconX = t.x + 10;
    iconY = t.y + t.height - 10;
    return true;
  }

  // Presses `button` on the icon and returns the menu window that pops up. The press is tried
  // again while the notification area is still settling after the start.
  std::optional<Window> OpenMenu(WineSession& session, unsigned button = 3) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      session.MovePointer(iconX, iconY);
      SleepFor(150ms);
      session.Button(button, true);
      std::optional<Window> menu;
      for (int i = 0; i < 20 && !menu; ++i) {
        SleepFor(50ms);
        if (MenuOpen(session)) menu = session.UnnamedWindows().back();
      }
      session.Button(button, false);
      if (menu) return menu;
    }
    return std::nullopt;
  }

  // A menu has its top-left corner where the icon was pressed.
  bool MenuOpen(WineSession& session) const {
    for (Window w : session.UnnamedWindows()) {
      const Geometry g = session.GeometryOf(w);
      if (g.x == iconX && g.y == iconY) return true;
    }
    return false;
  }

  // Waits for the window Help opens from Halvo5.chm (titled from inside the file).
  static bool WaitHelpWindow(WineSession& session) {
    for (int i = 0; i < 200; ++i, SleepFor(50ms)) {
      if (!session.WindowsNamed("Halvo 5 Help").empty()) return true;
    }
    return false;
  }

  int iconX = 0;
  int iconY = 0;
};

}  // namespace halvo::e2e
