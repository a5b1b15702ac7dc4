// The tray icon (Qt's, on a StatusNotifierItem host or an XEmbed tray, or the desktop's own
// where there is no tray) and the popup menus, as the program asks for them on Windows: by
// window and icon id, menus by handle, a chosen item coming back as a command.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/desktop.h"
#include "platform/linux/qt/message_boxes.h"

namespace halvo::platform::qt {

// The program icon at the sizes desktops ask for.
QIcon ProgramIconSet();
// Whether a StatusNotifierItem host runs on the session bus (a tray that shows the icon's menu
// itself, from D-Bus), as Qt decides when it makes the icon.
bool StatusNotifierHostPresent();

class TrayAndMenus {
 public:
  // An icon is known by its window and the id the program gave it.
  using IconKey = std::pair<WindowId, unsigned>;

  TrayAndMenus(Desktop& desktop, MessageBoxes& boxes) : desktop_(desktop), boxes_(boxes) {}

  const QIcon& ProgramIcon() const { return programIcon_; }
  // `listener` hears the icon's presses; null for an unknown window.
  bool NotifyIcon(TrayAction action, IconKey key, WindowListener* listener, std::string_view tip);

  MenuId CreatePopupMenu();
  void AppendMenuItem(MenuId menu, unsigned id, std::string_view text);
  void AppendMenuSeparator(MenuId menu);
  void DestroyMenu(MenuId menu);
  bool TrackPopupMenu(MenuId menu, int x, int y, WindowListener* owner);
  void SetTrayMenu(IconKey key, MenuId menu, WindowListener* owner);

 private:
  void PostCommand(WindowListener* owner, unsigned id);
  void TellIfNoTray();

  Desktop& desktop_;
  MessageBoxes& boxes_;
  QIcon programIcon_ = ProgramIconSet();
  MenuId lastMenu_ = 0;
  std::map<MenuId, std::vector<std::pair<unsigned, std::string>>> menus_;  // id 0: a line
  // The menus of icons on a tray that shows them itself; they outlive their icons.
  std::map<IconKey, std::unique_ptr<QMenu>> trayMenus_;
  std::map<IconKey, std::unique_ptr<QSystemTrayIcon>> trayIcons_;
  bool trayChecked_ = false;
  // The icon the desktop shows itself for want of a tray, and its tip.
  std::optional<IconKey> desktopIcon_;
  std::string desktopIconTip_;
  QObject context_;  // owns the queued calls and connections
};

}  // namespace halvo::platform::qt
