#pragma once
// GBK (code page 936), the encoding of text on the wire for the console's users.

#include <QByteArray>
#include <QString>

namespace platform {

QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);

}  // namespace platform
