// The program's icon, drawn by the program itself: a thermometer on the
// blue of the splash picture.
#pragma once

#include <QIcon>

namespace app {

QIcon AppIcon();

} // namespace app
