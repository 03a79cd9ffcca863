#pragma once
// Lets QCOMPARE print a platform::SerialError by its text.

#include <QByteArray>

#include "platform/serial/SerialKit.h"

namespace platform {

// Found by QTest through argument-dependent lookup; QTest frees the copy with delete[].
inline char* toString(SerialError error)
{
    return qstrdup(SerialErrorText(error));
}

}  // namespace platform
