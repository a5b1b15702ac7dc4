#include "platform/linux/gnome/shell_host.h"

#include "platform/linux/desktop.h"

#include <QBuffer>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>

namespace halvo::platform::gnome {
namespace {

constexpr char kProgramPath[] = "/org/example/Halvo5";
constexpr char kProgramInterface[] = "org.example.Halvo5";
constexpr char kShellName[] = "org.gnome.Shell";
constexpr char kHostPath[] = "/org/example/Halvo5/Host";
constexpr char kHostInterface[] = "org.example.Halvo5.Host";

constexpr char kIntrospection[] = R"(  <interface name="org.example.Halvo5">
    <method name="Attach"/>
    <method name="Command">
      <arg type="u" direction="in" name="id"/>
    </method>
    <method name="HotKey">
      <arg type="i" direction="in" name="id"/>
    </method>
    <method name="Scale">
      <arg type="d" direction="in" name="scale"/>
    </method>
  </interface>
)";

QDBusMessage ExtensionsCall(const char* method, const QString& uuid) {
  QDBusMessage call = QDBusMessage::createMethodCall(kShellName, "/org/gnome/Shell",
                                                     "org.gnome.Shell.Extensions", method);
  call << uuid;
  return call;
}

// The shell's numbers: 1 is enabled and running in every version; 3 and 4 did not load.
ExtensionState StateFromInfo(const QVariantMap& info) {
  // Without this test an empty answer would read as state 0 and come out as kInactive.
  if (info.isEmpty()) return ExtensionState::kUnknown;
  switch (info.value("state").toInt()) {
    case 1:
      return ExtensionState::kActive;
    case 3:
    case 4:
      return ExtensionState::kFailed;
    case 99:
      return ExtensionState::kUnknown;
    default:
      return ExtensionState::kInactive;
  }
}

}  // namespace

ExtensionState QueryExtension(QDBusConnection bus) {
  const QDBusReply<QVariantMap> info =
      bus.call(ExtensionsCall("GetExtensionInfo", kExtensionUuid), QDBus::Block, 5000);
  // An error, a reply of another type and five seconds of silence all end here.
  if (!info.isValid()) return ExtensionState::kNoShell;
  return StateFromInfo(info.value());
}

bool EnableExtension(QDBusConnection bus, int timeoutMs) {
  const QDBusReply<bool> enabled =
      bus.call(ExtensionsCall("EnableExtension", kExtensionUuid), QDBus::Block, 5000);
  // Only the arrival of an answer counts here, not the boolean in it: the state polled below
  // decides.
  if (!enabled.isValid()) return false;
  QElapsedTimer waited;
  waited.start();
  while (QueryExtension(bus) != ExtensionState::kActive) {
    // The state is queried at least once, even with a timeout of 0. The limit is tested only
    // between queries, and a query may itself block for up to 5 seconds, so the whole wait can
    // exceed timeoutMs.
    if (waited.elapsed() > timeoutMs) return false;
    QThread::msleep(100);
  }
  return true;
}

GnomeShellHost::GnomeShellHost(Handlers handlers)
    : handlers_(std::move(handlers)), bus_(QDBusConnection::sessionBus()) {
  qDBusRegisterMetaType<QList<int>>();
  qDBusRegisterMetaType<QList<unsigned>>();
  shellWatcher_.setConnection(bus_);
  // Watching starts before the current owner is asked for below, so that a shell starting in
  // between is not missed. When the shell leaves, the new owner is empty and handleMessage refuses
  // everyone.
  shellWatcher_.addWatchedService(kShellName);
  QObject::connect(
      &shellWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, &shellWatcher_,
      [this](const QString&, const QString&, const QString& owner) { shellOwner_ = owner; });
  if (QDBusConnectionInterface* bus = bus_.interface()) {
    shellOwner_ = bus->serviceOwner(kShellName).value();
  }
  bus_.registerVirtualObject(kProgramPath, this);
}

GnomeShellHost::~GnomeShellHost() {
  // No call may reach the object once its members start to go.
  bus_.unregisterObject(kProgramPath);
  ReleaseName();
}

bool GnomeShellHost::OwnName() {
  QDBusConnectionInterface* bus = bus_.interface();
  if (bus == nullptr) return false;
  // Without queueing, the answer is final at once: the name is ours now or the call has failed.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus->registerService(kProgramBusName, QDBusConnectionInterface::DontQueueService,
                           QDBusConnectionInterface::DontAllowReplacement);
  ownsName_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
  return ownsName_;
}

void GnomeShellHost::ReleaseName() {
  if (ownsName_) bus_.unregisterService(kProgramBusName);
  ownsName_ = false;
}

QString GnomeShellHost::introspect(const QString&) const {
  return kIntrospection;
}

// Only the shell's calls are served: any other client is refused, and so is a call of a kind
// the extension never makes.
bool GnomeShellHost::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage ||
      message.interface() != kProgramInterface) {
    return false;
  }
  const auto refuse = [&](const char* error, const char* why) {
    connection.send(message.createErrorReply(error, why));
    return true;
  };
  if (shellOwner_.isEmpty() || message.service() != shellOwner_) {
    return refuse("org.freedesktop.DBus.Error.AccessDenied", "only GNOME Shell may call Halvo 5");
  }
  const QList<QVariant> arguments = message.arguments();
  const QString member = message.member();
  const QString signature = message.signature();
  if (member == "Attach" && signature.isEmpty()) {
    connection.send(message.createReply());
    SendRing();
    SendHotKeys();
    SendMenu();
    if (handlers_.attached) handlers_.attached();
  } else if (member == "Command" && signature == "u") {
    connection.send(message.createReply());
    handlers_.command(arguments.at(0).toUInt());
  } else if (member == "HotKey" && signature == "i") {
    connection.send(message.createReply());
    handlers_.hotKey(arguments.at(0).toInt());
  } else if (member == "Scale" && signature == "d") {
    const double scale = arguments.at(0).toDouble();
    if (!(scale >= kSmallestShellScale && scale <= kLargestShellScale)) {
      return refuse("org.freedesktop.DBus.Error.InvalidArgs", "no monitor has that scale");
    }
    connection.send(message.createReply());
    if (scale == scale_) return true;
    scale_ = scale;
    if (rescaled_) rescaled_();
  } else {
    return refuse("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
  return true;
}

// Never waited on. A refusal is a fault of ours: said once. A shell without the extension
// (disabled for a while) shows nothing, and Attach brings it all back.
void GnomeShellHost::Send(const char* method, const QList<QVariant>& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(kShellName, kHostPath, kHostInterface, method);
  call.setArguments(arguments);
  // As children of shellWatcher_, the pending watchers go with it, so no late answer runs the
  // lambda on a destroyed host. The lambda keeps only the pointer `method`, which must outlive the
  // call: callers pass string literals.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &shellWatcher_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &shellWatcher_,
                   [this, method](QDBusPendingCallWatcher* pending) {
                     pending->deleteLater();
                     if (!pending->isError() || toldRefusal_) return;
                     const QString name = pending->error().name();
                     if (name.endsWith("InvalidArgs") || name.endsWith("AccessDenied")) {
                       toldRefusal_ = true;
                       Warn(std::string("the GNOME Shell extension refused ") + method + ": " +
                            pending->error().message().toStdString());
                     }
                   });
}

void GnomeShellHost::SetRing(int x, int y, const QImage& picture) {
  // Rows of 32-bit pixels are never padded: the image's bytes are the extension's rows.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QByteArray pixels(reinterpret_cast<const char*>(argb.constBits()), argb.sizeInBytes());
  const double scale = argb.devicePixelRatio();
  if (x == ring_.x && y == ring_.y && argb.width() == ring_.width &&
      argb.height() == ring_.height && scale == ring_.scale && pixels == ring_.pixels) {
    return;
  }
  ring_.x = x;
  ring_.y = y;
  ring_.width = argb.width();
  ring_.height = argb.height();
  ring_.scale = scale;
  ring_.pixels = pixels;
  SendRing();
}

void GnomeShellHost::MoveRing(int x, int y) {
  // The stored offset is also what SendRing replays, so it must change together with what is sent.
  if (x == ring_.x && y == ring_.y) return;
  ring_.x = x;
  ring_.y = y;
  Send("MoveRing", {x, y});
}

void GnomeShellHost::ShowRing(bool visible) {
  ring_.visible = visible;
  Send("ShowRing", {visible});
}

void GnomeShellHost::SendRing() {
  if (ring_.pixels.isEmpty()) {
    Send("ShowRing", {false});
    return;
  }
  // Only an extension that told a scale hears of one: an older one, still running in a shell
  // that has not read the upgraded extension yet, knows SetRing alone.
  if (ring_.scale == 1.0) {
    Send("SetRing", {ring_.x, ring_.y, ring_.width, ring_.height, ring_.pixels});
  } else {
    Send("SetRingAtScale",
         {ring_.x, ring_.y, ring_.width, ring_.height, ring_.scale, ring_.pixels});
  }
  Send("ShowRing", {ring_.visible});
}

void GnomeShellHost::SetHotKey(int id, std::optional<std::string> accelerator) {
  if (accelerator) {
    hotKeys_[id] = *accelerator;
  } else {
    hotKeys_.erase(id);
  }
  // The whole table is sent after each change, so a removed key is simply absent from it.
  SendHotKeys();
}

void GnomeShellHost::SendHotKeys() {
  QList<int> ids;
  QStringList accelerators;
  // The two lists run in parallel: the accelerator at index i belongs to the id at index i.
  for (const auto& [id, accelerator] : hotKeys_) {
    ids << id;
    accelerators << QString::fromStdString(accelerator);
  }
  Send("SetHotKeys", {QVariant::fromValue(ids), accelerators});
}

void GnomeShellHost::SetMenu(const std::string& title, const QImage& icon,
                             const std::vector<std::pair<unsigned, std::string>>& items) {
  menu_.title = QString::fromStdString(title);
  // Opening the buffer for writing does not empty it, so a shorter PNG would keep the tail of the
  // previous one.
  menu_.png.clear();
  QBuffer buffer(&menu_.png);
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");
  menu_.items = items;
  SendMenu();
}

void GnomeShellHost::SendMenu() {
  if (menu_.items.empty()) return;
  QList<unsigned> ids;
  QStringList texts;
  // The ids are unsigned to match the "u" argument with which Command brings the chosen one back.
  for (const auto& [id, text] : menu_.items) {
    ids << id;
    texts << QString::fromStdString(text);
  }
  Send("SetMenu", {menu_.title, menu_.png, QVariant::fromValue(ids), texts});
}

}  // namespace halvo::platform::gnome
