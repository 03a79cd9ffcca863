#include "app/SendFileLoader.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <span>

#include "platform/serial/Gbk.h"
#include "protocol/HexText.h"

namespace {

QString Shown(const QString& fileName)
{
    return QDir::toNativeSeparators(fileName);
}

LoadedText Refused(const QString& error)
{
    return {false, {}, error};
}

std::optional<QString> DecodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// GBK has no error flag to trust across codecs: valid GBK is what encodes back to the same bytes.
std::optional<QString> DecodeGbk(const QByteArray& bytes)
{
    QString text = platform::FromGbk(bytes);
    if (platform::ToGbk(text) != bytes) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

LoadedText SendBoxText(const QByteArray& bytes, bool hexSend, const QString& fileName)
{
    if (hexSend) {
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size()));
        return {true, QString::fromLatin1(protocol::FormatHexText(view)), {}};
    }
    const QString notText = QStringLiteral("文件“%1”不是 UTF-8 或 GBK 文本，请勾选“按十六进制发送”后再载入。")
                                .arg(Shown(fileName));
    if (bytes.contains('\0')) {
        return Refused(notText);
    }
    if (std::optional<QString> text = DecodeUtf8(bytes)) {
        return {true, std::move(*text), {}};
    }
    if (std::optional<QString> text = DecodeGbk(bytes)) {
        return {true, std::move(*text), {}};
    }
    return Refused(notText);
}

LoadedText LoadForSendBox(const QString& fileName, bool hexSend)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return Refused(QStringLiteral("无法读取文件“%1”：%2").arg(Shown(fileName), file.errorString()));
    }
    // Read one byte past the limit rather than trust the size: devices and pipes report none.
    const QByteArray bytes = file.read(kMaxLoadBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return Refused(QStringLiteral("无法读取文件“%1”：%2").arg(Shown(fileName), file.errorString()));
    }
    if (bytes.size() > kMaxLoadBytes) {
        return Refused(QStringLiteral("文件“%1”超过 1 MiB，不能载入发送区。").arg(Shown(fileName)));
    }
    return SendBoxText(bytes, hexSend, fileName);
}
