/*
 * Turns traffic log rows into display text. DescribeWrite sends a write to DescribeRtu or
 * DescribeTs by interface mode, and each returns empty unless the bytes are exactly one valid
 * frame. The event helpers build sentences from port names and line settings, and the column
 * helpers give hex, control-safe GBK text, and times. Every time column goes through WallClockMs,
 * which shares one static offset between the monotonic stamps and the wall clock.
 */
#include "trafficlog/TrafficWords.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <span>

#include "traffic/ReplyWords.h"
#include "platform/serial/AsBytes.h"
#include "platform/serial/SerialError.h"
#include "protocol/Frame.h"

namespace trafficlog {

namespace {

// Pads to at least two upper-case digits, so 5 gives "05". Larger values widen instead of being
// cut. Hex4 gives 0x1A as "0x001A".
QString Hex2(unsigned value) { return QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper(); }
QString Hex4(unsigned value) { return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper(); }

// A whole TS frame with a right sum, nothing before or after it.
QString DescribeTs(protocol::InterfaceMode mode, std::span<const std::uint8_t> b)
{
    const protocol::TsFrameRead frame = protocol::ReadTsFrame(b);
    // Requires a whole frame with a good sum that spans all of b. The payload needs two bytes
    // because the command code sits at payload[1].
    if (frame.status != protocol::TsFrameRead::Status::Frame || !frame.sumOk || frame.length != b.size() ||
        frame.payload.size() < 2)
        return {};
    const std::span<const std::uint8_t> payload = frame.payload;
    const std::size_t n = payload.size();
    const std::uint8_t code = payload[1];
    const QString name = TsCommandName(code);
    // An unknown code reads "TS帧 命令 XX". A known one reads "TS帧 XX name".
    QString words = QStringLiteral("TS帧 ") + (name.isEmpty() ? QStringLiteral("命令 ") + Hex2(code) : Hex2(code) + ' ' + name);
    std::size_t valueAt = 2;
    // In RS-485 mode, a bus marker at payload[3] makes payload[2] a decimal address, and values
    // start after the marker. For payload {…, F8, 05, marker, 02} this adds "，地址 5，值 02". The n >=
    // 4 check guards payload[3].
    if (mode == protocol::InterfaceMode::TsRs485 && n >= 4 && payload[3] == protocol::kTsBusMarker) {
        words += QStringLiteral("，地址 %1").arg(payload[2]);
        valueAt = 4;
    }
    QStringList values;
    for (std::size_t i = valueAt; i < n; ++i)
        values << Hex2(payload[i]);
    if (!values.isEmpty())
        words += QStringLiteral("，值 ") + values.join(' ');
    return words;
}

// A whole MODBUS RTU request: address, function, data, CRC-16/MODBUS.
QString DescribeRtu(std::span<const std::uint8_t> b)
{
    // Four bytes is the least that holds an address, a function and the two CRC bytes.
    if (b.size() < 4 || !protocol::RtuCrcOk(b))
        return {};
    const std::uint8_t function = b[1];
    // Reads two bytes big-endian, so 0x00 0x05 gives 5.
    auto word = [&b](std::size_t at) { return unsigned((b[at] << 8) | b[at + 1]); };
    QString words = QStringLiteral("MODBUS %1 ").arg(Hex2(function));
    // A read request is exactly address, function, start word, count word and CRC. For 01 03 00 00
    // 00 05 plus CRC this gives "读 0x0000 共 5 个".
    if (function >= 0x01 && function <= 0x04 && b.size() == 8) {
        words += QStringLiteral("读 %1 共 %2 个").arg(Hex4(word(2))).arg(word(4));
    } else if ((function == 0x05 || function == 0x06) && b.size() == 8) {
        // The single value appears twice, in hex and in decimal.
        words += QStringLiteral("写 %1 = %2(%3)").arg(Hex4(word(2)), Hex4(word(4))).arg(word(4));
    } else if ((function == 0x0F || function == 0x10) && b.size() >= 9) {
        words += QStringLiteral("写 %1 起 共 %2 个").arg(Hex4(word(2))).arg(word(4));
    } else {
        // Any other function, or a known one with an unexpected length, is named with its byte
        // count only.
        const QString name = ModbusFunctionName(function);
        words += (name.isEmpty() ? QStringLiteral("功能") : name) + QStringLiteral("，%1 字节").arg(b.size());
    }
    // Address 0 is broadcast; any other address is shown in hex.
    words += b[0] == 0 ? QStringLiteral("，广播") : QStringLiteral("，地址 %1").arg(Hex2(b[0]));
    return words;
}

// Any code other than odd or even reads as no parity.
QString ParityWords(int code)
{
    switch (code) {
    case platform::kParityOdd: return QStringLiteral("奇校验");
    case platform::kParityEven: return QStringLiteral("偶校验");
    default: return QStringLiteral("无校验");
    }
}

// Any code other than one or two reads as 1.5.
QString StopBitWords(int code)
{
    switch (code) {
    case platform::kStopBitsOne: return QStringLiteral("1");
    case platform::kStopBitsTwo: return QStringLiteral("2");
    default: return QStringLiteral("1.5");
    }
}

}  // namespace

QString DescribeWrite(protocol::InterfaceMode mode, const QByteArray& bytes)
{
    if (mode == protocol::InterfaceMode::ModbusRtu)
        return DescribeRtu(platform::AsBytes(bytes));
    return DescribeTs(mode, platform::AsBytes(bytes));
}

QString LineSettingsWords(const platform::LineSettings& line)
{
    return QStringLiteral("%1 波特，%2 数据位，%3，%4 停止位")
        .arg(line.baudRate)
        .arg(line.dataBits)
        .arg(ParityWords(line.parityCode), StopBitWords(line.stopBitCode));
}

QString OpenedWords(const QString& port, const platform::LineSettings& line)
{
    return QStringLiteral("打开 %1：%2").arg(port, LineSettingsWords(line));
}

QString LineSettingsChangedWords(const platform::LineSettings& line)
{
    return QStringLiteral("线路设置改为 %1").arg(LineSettingsWords(line));
}

QString ClosedWords(const QString& port, bool lost, const QString& why)
{
    // trimmed() drops the trailing blank when the port name is empty.
    if (!lost)
        return QStringLiteral("关闭 %1").arg(port).trimmed();
    QString words = QStringLiteral("端口丢失 %1").arg(port).trimmed();
    if (!why.isEmpty())
        words += QStringLiteral("：") + why;
    return words;
}

QString DirectionText(Direction direction)
{
    switch (direction) {
    case Direction::Sent: return QStringLiteral("发送");
    case Direction::Received: return QStringLiteral("接收");
    case Direction::Event: break;
    }
    return QStringLiteral("事件");
}

QString HexColumn(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // n bytes need 2n digits and n−1 separators, so 4 bytes take 11 characters. The empty check
    // above keeps this size from going negative.
    QString hex(bytes.size() * 3 - 1, Qt::Uninitialized);
    QChar* out = hex.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto digits = protocol::FormatHexByte(std::uint8_t(bytes[i]));
        *out++ = QLatin1Char(digits[0]);
        *out++ = QLatin1Char(digits[1]);
        // The third character from FormatHexByte separates bytes and is left off after the last
        // byte.
        if (i + 1 < bytes.size())
            *out++ = QLatin1Char(digits[2]);
    }
    return hex;
}

QString TextColumn(const QByteArray& bytes, bool keepLineBreaks)
{
    // The row is one piece: a character it leaves unfinished must show, not wait in the decoder
    // for bytes of another row. The GBK converter keeps such a rest whatever it is told, so a
    // line feed, which no character continues with, goes after the row's bytes: it comes out
    // after U+FFFD for the rest, or alone, and is taken off again.
    QStringDecoder decoder("GBK");
    QString text = decoder.decode(bytes);
    QString rest = decoder.decode(QByteArrayView("\n", 1));
    rest.chop(1);
    text += rest;
    // Each replacement is a single UTF-16 unit, so the text keeps its length. CR (0x0D), for
    // example, becomes U+240D.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (keepLineBreaks && (u == '\r' || u == '\n' || u == '\t'))
            continue;
        // The Control Pictures block: U+2400 + the code for C0, U+2421 for DEL.
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return text;
}

qint64 WallClockMs(traffic::Stamp at)
{
    // Built once per process: wall-clock nanoseconds minus Now() at the first call.
    static const qint64 offsetNs = [] {
        const qint64 wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        return wallNs - Now();
    }();
    // Stamps are nanoseconds. The division truncates to whole milliseconds.
    return (at + offsetNs) / 1'000'000;
}

QString TimeColumn(traffic::Stamp at)
{
    return QDateTime::fromMSecsSinceEpoch(WallClockMs(at)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString CsvTimeColumn(traffic::Stamp at)
{
    return QDateTime::fromMSecsSinceEpoch(WallClockMs(at)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString RelativeMsColumn(const TrafficRow& row)
{
    if (row.openedAt == kNotOpened)
        return {};
    // The nanosecond difference is shown in milliseconds, so 1 234 567 ns gives "1.235".
    return QString::number(double(row.at - row.openedAt) / 1e6, 'f', 3);
}

}  // namespace trafficlog
