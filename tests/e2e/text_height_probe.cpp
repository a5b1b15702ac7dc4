// Prints the text height (ascent + descent, in pixels) of a font as this desktop's font
// configuration resolves it: the end-to-end tests derive the ring's first size from it.
//
// Usage: text_height_probe FAMILY PIXELS
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QFont font(QString::fromLocal8Bit(argv[1]));
  font.setPixelSize(std::atoi(argv[2]));
  const QFontMetrics metrics(font);
  std::printf("%d\n", metrics.ascent() + metrics.descent());
  return 0;
}
