// A native Wayland window for the GNOME tests: fullscreen, in one colour, writing "x y" a line
// to the file it is given for each press it gets.
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

class ClickTarget final : public QWidget {
 public:
  explicit ClickTarget(QString path) : path_(std::move(path)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 255, 0)); }
  void mousePressEvent(QMouseEvent* event) override {
    QFile file(path_);
    if (!file.open(QIODevice::Append)) return;
    const QPoint at = event->globalPosition().toPoint();
    file.write(QString("%1 %2\n").arg(at.x()).arg(at.y()).toUtf8());
  }

 private:
  QString path_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  ClickTarget target(QString::fromLocal8Bit(argv[1]));
  target.showFullScreen();
  return app.exec();
}
