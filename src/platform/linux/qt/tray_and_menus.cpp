// The shell side of the Linux backend: the tray icon (Qt's, on a StatusNotifierItem host or
// an XEmbed tray), popup menus, the program icon and help pages in the desktop's browser.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>

#include "platform/linux/linux_icon.h"
#include "platform/linux/linux_platform.h"

namespace halvo::platform::x11 {
namespace {

// The help viewer answers to the name of the one the program binds on Windows.
constexpr HandleId kHelpLibrary = 1;
constexpr EntryId kHelpEntry = 1;
constexpr IconId kProgramIcon = 1;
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

IconId LinuxPlatform::ProgramIcon() {
  return kProgramIcon;
}

// A tray that comes later or starts again gets the icon from Qt, as "TaskbarCreated" brings
// it back on Windows: the icon stays added whether a tray is there or not.
bool LinuxPlatform::NotifyIcon(TrayAction action, WindowId window, unsigned id, IconId,
                               std::string_view tip) {
  const auto key = std::pair{window, id};
  switch (action) {
    case TrayAction::kAdd: {
      Window* w = Find(window);
      if (w == nullptr || trayIcons_.contains(key) || desktopIcon_ == key) return false;
      // A desktop without a tray (plain GNOME) may show the icon and the menu itself.
      if (desktop_->ShowsMenu()) {
        desktopIcon_ = key;
        desktopIconTip_ = tip;
        return true;
      }
      auto icon = std::make_unique<QSystemTrayIcon>(programIcon_);
      icon->setToolTip(QString::fromStdString(std::string(tip)));
      WindowListener* listener = w->listener;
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
        desktop_->SetMenu(desktopIconTip_, {}, nullptr);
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
void LinuxPlatform::TellIfNoTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Tell(kNoTrayNotice, kMbIconInformation);
    return;
  }
  QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
  const QString title = QString::fromStdString(title_);
  notify << title << 0u << QString("halvo5") << title << QString(kNoTrayNotice) << QStringList()
         << QVariantMap() << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), &context_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                   [this](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     if (call->isError()) {
                       Tell(kNoTrayNotice, kMbIconInformation);
                     } else {
                       Warn(kNoTrayNotice);
                     }
                   });
}

MenuId LinuxPlatform::CreatePopupMenu() {
  const MenuId id = ++lastMenu_;
  menus_[id];
  return id;
}

void LinuxPlatform::AppendMenuItem(MenuId menu, unsigned id, std::string_view text) {
  if (auto it = menus_.find(menu); it != menus_.end())
    it->second.push_back({id, std::string(text)});
}

void LinuxPlatform::AppendMenuSeparator(MenuId menu) {
  if (auto it = menus_.find(menu); it != menus_.end()) it->second.push_back({0, "-"});
}

void LinuxPlatform::DestroyMenu(MenuId menu) {
  menus_.erase(menu);
}

// A chosen menu item reaches its owner once the menu has closed, as WM_COMMAND does.
void LinuxPlatform::PostCommand(WindowListener* owner, unsigned id) {
  QMetaObject::invokeMethod(
      &context_, [owner, id] { owner->OnCommand(id); }, Qt::QueuedConnection);
}

// Opens the menu with its top-left corner at (x, y) and waits until it closes; the chosen
// item reaches the owner after that. '&' marks an item's letter and a tab starts the second
// column, as in a Windows menu.
bool LinuxPlatform::TrackPopupMenu(MenuId menu, unsigned, int x, int y, WindowId owner) {
  auto it = menus_.find(menu);
  Window* w = Find(owner);
  if (it == menus_.end() || w == nullptr) return false;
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
  PostCommand(w->listener, chosen->data().toUInt());
  return true;
}

// On a StatusNotifierItem host the items become the icon's own menu, which Qt publishes over
// D-Bus for the host to show; a chosen item reaches the owner as from TrackPopupMenu. Other
// trays report the press, and the program opens its menu itself.
void LinuxPlatform::SetTrayMenu(WindowId window, unsigned id, MenuId menu, WindowId owner) {
  const auto key = std::pair{window, id};
  auto icon = trayIcons_.find(key);
  auto items = menus_.find(menu);
  Window* w = Find(owner);
  if (desktopIcon_ == key && items != menus_.end() && w != nullptr) {
    desktop_->SetMenu(
        desktopIconTip_, items->second,
        [this, listener = w->listener](unsigned item) { PostCommand(listener, item); });
    return;
  }
  if (icon == trayIcons_.end() || items == menus_.end() || w == nullptr ||
      !StatusNotifierHostPresent()) {
    return;
  }
  auto trayMenu = std::make_unique<QMenu>();
  WindowListener* listener = w->listener;
  for (const auto& [item, text] : items->second) {
    if (item == 0) {
      trayMenu->addSeparator();
      continue;
    }
    const auto [caption, shortcut] = CaptionAndShortcut(text);
    QAction* action = trayMenu->addAction(caption);
    action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, &context_,
                     [this, listener, item] { PostCommand(listener, item); });
  }
  icon->second->setContextMenu(trayMenu.get());
  trayMenus_[key] = std::move(trayMenu);
}

HandleId LinuxPlatform::LoadRuntimeLibrary(std::string_view name) {
  return name == "HHCtrl.ocx" ? kHelpLibrary : 0;
}

EntryId LinuxPlatform::FindEntry(HandleId library, std::string_view name) {
  return library == kHelpLibrary && name == "HtmlHelpA" ? kHelpEntry : 0;
}

// "folder/Name.chm::/page.htm": the page the help file was made from, beside the program or,
// for an installed program (folder .../bin), in .../share/doc/<program>/, in the browser. When
// the browser cannot show it, a box names the page, so that it can be opened by hand.
void LinuxPlatform::CallHtmlHelp(EntryId entry, WindowId, std::string_view location, unsigned,
                                 std::uintptr_t) {
  const std::size_t split = location.find("::/");
  if (entry != kHelpEntry || split == std::string_view::npos) return;
  const std::filesystem::path folder =
      std::filesystem::path(std::string(location.substr(0, split))).parent_path();
  const std::string page(location.substr(split + 3));
  const std::string program = std::filesystem::path(ExeName()).filename().string();
  for (const std::filesystem::path& candidate :
       {folder / page, folder.parent_path() / "share" / "doc" / program / page}) {
    if (!FileExists(candidate.string())) continue;
    const std::string path = candidate.lexically_normal().string();
    const QString url = QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    launcher_.Start({"xdg-open", url.toStdString()}, [this, path](const std::string& why) {
      Tell("The help page could not be opened: " + why + ".\n\nIt is " + path +
               "; open it in a web browser.",
           kMbIconWarning);
    });
    return;
  }
  // As on Windows, a missing help file shows nothing.
  Warn("the help page " + page + " is not installed beside the program");
}

}  // namespace halvo::platform::x11
