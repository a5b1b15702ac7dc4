#include "platform/linux/kde/global_shortcuts.h"

#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QList>
#include <QStringList>
#include <cctype>

namespace {

// A key sequence as the service carries it: up to four keys, each a Qt key code with its
// modifier bits ("(ai)").
struct KeySequence {
  QList<int> keys;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KeySequence& sequence) {
  argument.beginStructure();
  argument << sequence.keys;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KeySequence& sequence) {
  argument.beginStructure();
  argument >> sequence.keys;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(KeySequence)

namespace halvo::platform::kde {
namespace {

constexpr char kComponent[] = "halvo5";
constexpr char kComponentName[] = "Halvo 5";
constexpr int kTimeoutMs = 5000;
// The service's flags for setShortcutKeys.
constexpr unsigned kIsDefault = 1;
constexpr unsigned kSetPresent = 2;

// Qt's key codes: a Latin letter is its capital, a digit itself, and the modifiers are bits.
int QtKey(std::uint16_t mask, std::uint32_t keysym) {
  int key = std::toupper(static_cast<int>(keysym));
  if (mask & XCB_MOD_MASK_SHIFT) key |= 0x02000000;
  if (mask & XCB_MOD_MASK_CONTROL) key |= 0x04000000;
  if (mask & XCB_MOD_MASK_1) key |= 0x08000000;
  return key;
}

// "Ctrl+Alt+S", as the settings list the action.
std::string KeyText(std::uint16_t mask, std::uint32_t keysym) {
  std::string text;
  if (mask & XCB_MOD_MASK_CONTROL) text += "Ctrl+";
  if (mask & XCB_MOD_MASK_1) text += "Alt+";
  if (mask & XCB_MOD_MASK_SHIFT) text += "Shift+";
  return text + static_cast<char>(std::toupper(static_cast<int>(keysym)));
}

QStringList ActionId(const std::string& action, const std::string& text) {
  return {kComponent, QString::fromStdString(action), kComponentName, QString::fromStdString(text)};
}

QDBusMessage Call(const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.kglobalaccel", "/kglobalaccel",
                                                     "org.kde.KGlobalAccel", method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
}

QVariant Keys(int key) {
  QList<KeySequence> keys{KeySequence{{key, 0, 0, 0}}};
  return QVariant::fromValue(keys);
}

}  // namespace

GlobalShortcuts::GlobalShortcuts() {
  qDBusRegisterMetaType<KeySequence>();
  qDBusRegisterMetaType<QList<KeySequence>>();
}

GlobalShortcuts::~GlobalShortcuts() {
  while (!actions_.empty()) Release(actions_.begin()->first);
}

// The key is the default; the service answers with the key the user chose in the settings, if
// any, or none where another program holds it.
bool GlobalShortcuts::Register(int id, std::uint16_t mask, std::uint32_t keysym) {
  const std::string action = "hot-key-" + std::to_string(id);
  const QStringList actionId = ActionId(action, KeyText(mask, keysym));
  if (Call("doRegister", {actionId}).type() != QDBusMessage::ReplyMessage) return false;
  const QVariant keys = Keys(QtKey(mask, keysym));
  Call("setShortcutKeys", {actionId, keys, kIsDefault});
  const QDBusMessage active = Call("setShortcutKeys", {actionId, keys, kSetPresent});
  if (active.type() != QDBusMessage::ReplyMessage) return false;
  QList<KeySequence> given;
  active.arguments().value(0).value<QDBusArgument>() >> given;
  const bool any = std::any_of(given.begin(), given.end(), [](const KeySequence& sequence) {
    return !sequence.keys.isEmpty() && sequence.keys.front() != 0;
  });
  actions_[id] = action;
  if (!any) Release(id);
  return any;
}

void GlobalShortcuts::Release(int id) {
  const auto found = actions_.find(id);
  if (found == actions_.end()) return;
  Call("setInactive", {ActionId(found->second, "")});
  actions_.erase(found);
}

std::optional<int> GlobalShortcuts::IdOf(const std::string& action) const {
  for (const auto& [id, name] : actions_) {
    if (name == action) return id;
  }
  return std::nullopt;
}

}  // namespace halvo::platform::kde
