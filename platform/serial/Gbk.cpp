/*
 * Converts text to and from GBK; each call uses a fresh codec, so no state carries between calls.
 */
#include "platform/serial/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray ToGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString FromGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

}  // namespace platform
