/*
 * Turns a square mask into the program icon, pixel by pixel, blue wherever the mask is set.
 */
#include "platform/linux/qt/icon.h"

#include "program_icon.h"

namespace halvo::platform::qt {

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  // A new QImage starts with undefined pixels, so it is cleared first.
  image.fill(Qt::transparent);
  const res::IconMask mask = res::ProgramIconMask(size);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      if (mask[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) {
        image.setPixelColor(column, row, QColor(0, 0, 255));
      }
    }
  }
  return image;
}

}  // namespace halvo::platform::qt
