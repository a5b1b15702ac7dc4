// The program icon drawn for Qt: for the tray and windows, and for the icon theme of packages.
#pragma once

#include <QImage>

namespace halvo::platform::qt {

// The icon at `size` x `size` pixels: blue circles on a transparent ground.
QImage ProgramIconImage(int size);

}  // namespace halvo::platform::qt
