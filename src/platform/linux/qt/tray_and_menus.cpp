#include "platform/linux/qt/tray_and_menus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>

#include "platform/linux/qt/icon.h"

namespace halvo::platform::qt {
namespace {

// How long a tray may take to come before the user is told how to do without one.
constexpr std::chrono::milliseconds kTrayGrace{3000};
constexpr char kNoTrayNotice[] =
    "No system tray was found, so Halvo 5 shows no icon and no menu. Ctrl+Alt+A opens its "
    "settings, Ctrl+Alt+S shows or hides the ring, and the command halvo5 --quit ends it.";

unsigned PressMessage(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return kWmLButtonDown;
    case QSystemTrayIcon::Context:
      return kWmRButtonDown;
    case QSystemTrayIcon::MiddleClick:
      return kWmMButtonDown;
    default:
      return kWmNull;
  }
}

// A Windows menu item's text: the caption with '&' before its letter, then a tab and the
// shortcut's text.
std::pair<QString, QKeySequence> CaptionAndShortcut(const std::string& text) {
  const std::size_t tab = text.find('\t');
  if (tab == std::string::npos) return {QString::fromStdString(text), {}};
  return {QString::fromStdString(text.substr(0, tab)),
          QKeySequence(QString::fromStdString(text.substr(tab + 1)))};
}

}  // namespace

bool StatusNotifierHostPresent() {
  const QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.kde.StatusNotifierWatcher", QDBusConnection::sessionBus());
  return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

QIcon ProgramIconSet() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  }
  return icon;
}

// A tray that comes later or starts again gets the icon from Qt, as "TaskbarCreated" brings
// it back on Windows: the icon stays added whether a tray is there or not.
bool TrayAndMenus::NotifyIcon(TrayAction action, IconKey key, WindowListener* listener,
                              std::string_view tip) {
  switch (action) {
    case TrayAction::kAdd: {
      if (listener == nullptr || trayIcons_.contains(key) || desktopIcon_ == key) return false;
      // A desktop without a tray (plain GNOME) may show the icon and the menu itself.
      if (desktop_.ShowsMenu()) {
        desktopIcon_ = key;
        desktopIconTip_ = tip;
        return true;
      }
      auto icon = std::make_unique<QSystemTrayIcon>(programIcon_);
      icon->setToolTip(QString::fromStdString(std::string(tip)));
      // Where the tray reports presses (XEmbed trays do), a press is the reason.
      QObject::connect(icon.get(), &QSystemTrayIcon::activated, &context_,
                       [listener](QSystemTrayIcon::ActivationReason reason) {
                         if (const unsigned message = PressMessage(reason)) {
                           listener->OnTrayNotify(message);
                         }
                       });
      icon->show();
      trayIcons_[key] = std::move(icon);
      if (!trayChecked_) {
        trayChecked_ = true;
        // A panel started with the session may come a moment after us.
        QTimer::singleShot(kTrayGrace, &context_, [this] { TellIfNoTray(); });
      }
      return true;
    }
    case TrayAction::kDelete: {
      if (desktopIcon_ == key) {
        desktop_.SetMenu(desktopIconTip_, {}, nullptr);
        desktopIcon_.reset();
        return true;
      }
      const bool deleted = trayIcons_.erase(key) > 0;
      trayMenus_.erase(key);
      return deleted;
    }
    case TrayAction::kSetVersion:
      return trayIcons_.contains(key) || desktopIcon_ == key;
  }
  return false;
}

// Told once, where the user looks: a desktop notification where a notification server runs,
// else a box. Said on standard error too.
void TrayAndMenus::TellIfNoTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    boxes_.Tell(kNoTrayNotice, kMbIconInformation);
    return;
  }
  QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
  const QString title = QString::fromStdString(boxes_.Caption());
  notify << title << 0u << QString("halvo5") << title << QString(kNoTrayNotice) << QStringList()
         << QVariantMap() << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), &context_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                   [this](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     if (call->isError()) {
                       boxes_.Tell(kNoTrayNotice, kMbIconInformation);
                     } else {
                       Warn(kNoTrayNotice);
                     }
                   });
}

MenuId TrayAndMenus::CreatePopupMenu() {
  const MenuId id = ++lastMenu_;
  menus_[id];
  return id;
}

void TrayAndMenus::AppendMenuItem(MenuId menu, unsigned id, std::string_view text) {
  if (auto it = menus_.find(menu); it != menus_.end())
    it->second.push_back({id, std::string(text)});
}

void TrayAndMenus::AppendMenuSeparator(MenuId menu) {
  if (auto it = menus_.find(menu); it != menus_.end()) it->second.push_back({0, "-"});
}

void TrayAndMenus::DestroyMenu(MenuId menu) {
  menus_.erase(menu);
}

// A chosen menu item reaches its owner once the menu has closed, as WM_COMMAND does.
void TrayAndMenus::PostCommand(WindowListener* owner, unsigned id) {
  QMetaObject::invokeMethod(
      &context_, [owner, id] { owner->OnCommand(id); }, Qt::QueuedConnection);
}

// Opens the menu with its top-left corner at (x, y) and waits until it closes; the chosen
// item reaches the owner after that. '&' marks an item's letter and a tab starts the second
// column, as in a Windows menu.
bool TrayAndMenus::TrackPopupMenu(MenuId menu, int x, int y, WindowListener* owner) {
  auto it = menus_.find(menu);
  if (it == menus_.end() || owner == nullptr) return false;
  QMenu popup;
  for (const auto& [id, text] : it->second) {
    if (id == 0) {
      popup.addSeparator();
    } else {
      popup.addAction(QString::fromStdString(text))->setData(id);
    }
  }
  const QAction* chosen = popup.exec(QPoint(x, y));
  if (chosen == nullptr) return true;
  PostCommand(owner, chosen->data().toUInt());
  return true;
}

// On a StatusNotifierItem host the items become the icon's own menu, which Qt publishes over
// D-Bus for the host to show; a chosen item reaches the owner as from TrackPopupMenu. Other
// trays report the press, and the program opens its menu itself.
void TrayAndMenus::SetTrayMenu(IconKey key, MenuId menu, WindowListener* owner) {
  auto icon = trayIcons_.find(key);
  auto items = menus_.find(menu);
  if (desktopIcon_ == key && items != menus_.end() && owner != nullptr) {
    desktop_.SetMenu(desktopIconTip_, items->second,
                     [this, owner](unsigned item) { PostCommand(owner, item); });
    return;
  }
  if (icon == trayIcons_.end() || items == menus_.end() || owner == nullptr ||
      !StatusNotifierHostPresent()) {
    return;
  }
  auto trayMenu = std::make_unique<QMenu>();
  for (const auto& [item, text] : items->second) {
    if (item == 0) {
      trayMenu->addSeparator();
      continue;
    }
    const auto [caption, shortcut] = CaptionAndShortcut(text);
    QAction* action = trayMenu->addAction(caption);
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, &context_,
                     [this, owner, item] { PostCommand(owner, item); });
  }
  icon->second->setContextMenu(trayMenu.get());
  trayMenus_[key] = std::move(trayMenu);
}

}  // namespace halvo::platform::qt
