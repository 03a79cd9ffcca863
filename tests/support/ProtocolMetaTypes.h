#pragma once
// The protocol's interface mode as a QTest data column's type, declared once for every test file
// of a program (a second declaration in one file is an error).

#include <QMetaType>

#include "protocol/DeviceCommands.h"

Q_DECLARE_METATYPE(protocol::InterfaceMode)
