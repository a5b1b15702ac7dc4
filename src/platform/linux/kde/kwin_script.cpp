/*
 * Has KWin load, start and unload the program's script through blocking calls on the session bus,
 * and finds the script's file on disk. The fixed plugin name ties the steps together: Load first
 * unloads whatever holds that name, and the destructor unloads by it again.
 */
#include "platform/linux/kde/kwin_script.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <filesystem>

namespace halvo::platform::kde {
namespace {

constexpr int kTimeoutMs = 5000;

QDBusMessage CallScripting(const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                     "org.kde.kwin.Scripting", method);
  call.setArguments(arguments);
  // Waits up to five seconds. A failure or a timeout comes back as an error message, so callers
  // test the type before they use the arguments.
  return QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
}

}  // namespace

std::optional<std::string> FindKWinScript(const std::string& programFolder) {
  const std::filesystem::path folder(programFolder);
  // The first file found wins. For the folder /opt/app/bin the second candidate is
  // /opt/app/share/halvo5/halvo5-kwin.js.
  for (const std::filesystem::path& candidate :
       {folder / kKWinScriptFile, folder.parent_path() / "share" / "halvo5" / kKWinScriptFile}) {
    std::error_code error;
    // With an error code given, an unreadable path counts as not found instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error)) {
      return candidate.lexically_normal().string();
    }
  }
  return std::nullopt;
}

KWinScript::KWinScript(std::string path) : path_(std::move(path)) {}

KWinScript::~KWinScript() {
  Unload();
}

std::optional<std::string> KWinScript::Load() {
  Unload();  // one left by an instance that could not unload it
  const QDBusMessage loaded = CallScripting(
      "loadScript", {QString::fromStdString(path_), QString::fromLatin1(kScriptPluginName)});
  if (loaded.type() != QDBusMessage::ReplyMessage) {
    return "KWin did not load the script of Halvo 5 (" + path_ +
           "): " + loaded.errorMessage().toStdString();
  }
  const int id = loaded.arguments().value(0).toInt();
  // A reply alone is no success: KWin answers a refused script with a negative number.
  if (id < 0) {
    return "KWin refused the script of Halvo 5 (" + path_ +
           "), which tells it where the pointer is.";
  }
  // Starts what is loaded and not yet running. (A script's own object, which could run it
  // alone, is "/ID" in KWin 5 and "/Scripting/ScriptID" in KWin 6.)
  const QDBusMessage started = CallScripting("start", {});
  if (started.type() != QDBusMessage::ReplyMessage) {
    return "KWin did not start the script of Halvo 5 (" + path_ +
           "): " + started.errorMessage().toStdString();
  }
  return std::nullopt;
}

void KWinScript::Unload() {
  // The result is ignored, since there may be no script to unload, as on a first Load.
  CallScripting("unloadScript", {QString::fromLatin1(kScriptPluginName)});
}

}  // namespace halvo::platform::kde
