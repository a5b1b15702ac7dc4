// Writes the program icon at one size as a PNG, for the hicolor icon theme of the package:
//   make_icon_png SIZE FILE
#include <cstdlib>

#include "platform/linux/qt/icon.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const int size = std::atoi(argv[1]);
  if (size < 1 || size > 1024) return 1;
  return halvo::platform::qt::ProgramIconImage(size).save(argv[2], "PNG") ? 0 : 1;
}
