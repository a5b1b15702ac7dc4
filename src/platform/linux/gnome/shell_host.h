// The program's side of its GNOME Shell extension (extension/host.js), over the session bus.
//
// The program owns the name org.example.Halvo5 while it runs and serves Attach (the extension
// came and wants everything it shows), Command (a menu item), HotKey and Scale (the scale of
// the monitor the pointer is on, which the ring's picture is painted at), from the shell alone.
// It tells the extension, without waiting, what to show: the ring's picture and its offset
// from the pointer, whether it shows, the hot keys and the top-bar menu. What it told is kept,
// so that an extension enabled again, or a shell started again, gets it all anew.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QImage>
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvo::platform::gnome {

inline constexpr char kExtensionUuid[] = "halvo5@example.org";
// The widest and highest ring picture the extension takes (its MAX_PICTURE_SIDE): the largest
// ring the settings dialog offers, 320 pixels, at a monitor's largest scale, 4. A larger ring
// (the settings file is edited by hand) shows what of it lies that close to its centre.
inline constexpr int kLargestShellPicture = 1280;

// The scales a GNOME monitor may have.
inline constexpr double kSmallestShellScale = 1.0;
inline constexpr double kLargestShellScale = 4.0;

// Where the program's GNOME Shell extension stands in this session, as the shell says.
enum class ExtensionState { kActive, kInactive, kFailed, kUnknown, kNoShell };

ExtensionState QueryExtension(QDBusConnection bus);
// Asks the shell to enable the extension and waits up to `timeoutMs` for it to run.
bool EnableExtension(QDBusConnection bus, int timeoutMs);

class GnomeShellHost final : public QDBusVirtualObject {
 public:
  struct Handlers {
    std::function<void()> attached;  // after everything was sent again
    std::function<void(unsigned)> command;
    std::function<void(int)> hotKey;
  };

  explicit GnomeShellHost(Handlers handlers);
  ~GnomeShellHost() override;

  // The session's one instance owns the name; false where another one has it.
  bool OwnName();
  void ReleaseName();

  // The ring's picture (premultiplied ARGB, painted at its devicePixelRatio), placed at (x, y)
  // logical pixels from the pointer.
  void SetRing(int x, int y, const QImage& picture);
  // The scale the shell asks the picture at, and who paints it anew when that changes.
  double Scale() const { return scale_; }
  void OnRescaled(std::function<void()> rescaled) { rescaled_ = std::move(rescaled); }
  void MoveRing(int x, int y);
  void ShowRing(bool visible);
  // A hot key as the shell writes it ("<Control><Alt>s"); nothing removes it.
  void SetHotKey(int id, std::optional<std::string> accelerator);
  // The icon and menu in the top bar; no items, no icon.
  void SetMenu(const std::string& title, const QImage& icon,
               const std::vector<std::pair<unsigned, std::string>>& items);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void Send(const char* method, const QList<QVariant>& arguments);
  void SendRing();
  void SendHotKeys();
  void SendMenu();

  Handlers handlers_;
  QDBusConnection bus_;
  QDBusServiceWatcher shellWatcher_;
  QString shellOwner_;  // the unique name of the shell, whose calls alone are served
  bool ownsName_ = false;
  bool toldRefusal_ = false;
  double scale_ = 1.0;
  std::function<void()> rescaled_;
  struct Ring {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    QByteArray pixels;
    bool visible = false;
  } ring_;
  std::map<int, std::string> hotKeys_;
  struct Menu {
    QString title;
    QByteArray png;
    std::vector<std::pair<unsigned, std::string>> items;
  } menu_;
};

}  // namespace halvo::platform::gnome
