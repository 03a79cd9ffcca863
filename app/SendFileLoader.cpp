#include "app/SendFileLoader.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <span>

#include <fcntl.h>
#include <unistd.h>

#include "files/RegularFile.h"
#include "platform/serial/AsBytes.h"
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
    // Stateless: the whole file is one piece, so a sequence cut off at its end is an error, not
    // a rest kept for a next piece that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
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
        return {true, QString::fromLatin1(protocol::FormatHexText(platform::AsBytes(bytes))), {}};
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
    // A FIFO or a terminal would block the window until someone writes to it: only a regular
    // file is opened.
    const files::OpenedFile opened = files::OpenRegularFile(fileName, O_RDONLY);
    if (opened.notRegular) {
        return Refused(files::NotRegularFileWords(fileName, QStringLiteral("载入发送区")));
    }
    if (opened.fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(opened.error));
        return Refused(QStringLiteral("无法读取文件“%1”：%2").arg(Shown(fileName), reason));
    }
    const int fd = opened.fd;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refused(QStringLiteral("无法读取文件“%1”：%2").arg(Shown(fileName), file.errorString()));
    }
    // Read one byte past the limit rather than trust the size, which may grow while reading.
    const QByteArray bytes = file.read(kMaxLoadBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return Refused(QStringLiteral("无法读取文件“%1”：%2").arg(Shown(fileName), file.errorString()));
    }
    if (bytes.size() > kMaxLoadBytes) {
        return Refused(QStringLiteral("文件“%1”超过 1 MiB，不能载入发送区。").arg(Shown(fileName)));
    }
    return SendBoxText(bytes, hexSend, fileName);
}
