#pragma once
// The serial ports the system has, by the names users know them by (ttyUSB0, ttyS0), unsorted.

#include <QStringList>

namespace platform {

QStringList SystemPortNames();

}  // namespace platform
