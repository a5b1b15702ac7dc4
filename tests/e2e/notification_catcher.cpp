// A desktop notification server for the end-to-end tests: it owns
// org.freedesktop.Notifications on the session bus and appends each notification it is sent
// to the file named on its command line, as "app<TAB>summary<TAB>body", a line each.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

class Catcher : public QDBusVirtualObject {
 public:
  explicit Catcher(QString log) : log_(std::move(log)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> args = message.arguments();
    if (message.member() != "Notify" || args.size() != 8) return false;
    QFile file(log_);
    if (file.open(QIODevice::Append)) {
      const QString line = args[0].toString() + '\t' + args[3].toString() + '\t' +
                           args[4].toString().replace('\n', ' ') + '\n';
      file.write(line.toUtf8());
    }
    connection.send(message.createReply(QVariant::fromValue(++last_)));
    return true;
  }

 private:
  QString log_;
  uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification_catcher LOG\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Catcher catcher(QString::fromLocal8Bit(argv[1]));
  if (!bus.registerVirtualObject("/org/freedesktop/Notifications", &catcher) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    std::fprintf(stderr, "notification_catcher: cannot serve on the session bus\n");
    return 1;
  }
  return app.exec();
}
