/*
 * Turns what the reply scanner found into the one-line Chinese words the status line shows.
 * DescribeReply picks TsWords or ModbusWords by the frame's alternative, and those build the line
 * from the hex helpers and the name tables below. A name table returns an empty string for a code
 * it does not know, and each caller then falls back to the bare hex code. The sum or CRC verdict
 * always ends the frame's words, and the reply time, when given, comes after it.
 */
#include "traffic/ReplyWords.h"

#include <QStringList>

#include "protocol/DeviceCommands.h"
#include "protocol/Modbus.h"

namespace {

// Register values shown in one verdict; the rest are counted.
constexpr std::size_t kMaxShownRegisters = 8;

// Two upper-case hex digits, zero-padded: 10 gives "0A"; the width is only a minimum, so a value
// above 0xFF gives more digits.
QString Hex2(unsigned value) { return QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper(); }
// Only the digits are upper-cased, so the prefix stays a lower-case "0x": 250 gives "0x00FA".
QString Hex4(unsigned value) { return QStringLiteral("0x%1").arg(QStringLiteral("%1").arg(value, 4, 16, QChar('0')).toUpper()); }
// "0x00FA(250)"
QString HexAndDecimal(std::uint16_t value) { return QStringLiteral("%1(%2)").arg(Hex4(value)).arg(value); }

// The bytes from index `from` on, separated by spaces; an empty string when `from` is at or past
// the end.
QString HexBytes(const protocol::Bytes& bytes, std::size_t from)
{
    QStringList parts;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        parts << Hex2(bytes[i]);
    }
    return parts.join(' ');
}

// "F4 获取信息", or "命令 5A" for a code the console does not send.
QString TsCommandWords(std::uint8_t code)
{
    const QString name = TsCommandName(code);
    // An unknown code comes out as "命令 5A"; a known one as its hex code and then its name.
    return name.isEmpty() ? QStringLiteral("命令 %1").arg(Hex2(code)) : Hex2(code) + ' ' + name;
}

QString TsWords(const protocol::TsReply& ts)
{
    QString words = QStringLiteral("TS帧 ") + TsCommandWords(ts.command());
    // An acknowledgement frame also names the command it acknowledges, after its own command.
    if (const auto acknowledged = ts.acknowledged()) {
        words += ' ' + TsCommandWords(*acknowledged);
    }
    words += ts.sumOk ? QStringLiteral("，校验和正确") : QStringLiteral("，校验和错误");
    return words;
}

QString FunctionWords(std::uint8_t function)
{
    const QString name = ModbusFunctionName(function);
    return QStringLiteral("功能 ") + Hex2(function) + (name.isEmpty() ? QString() : ' ' + name);
}

QString ReadWords(const protocol::ModbusReply& reply)
{
    const std::vector<std::uint16_t> registers = reply.registers();
    if (registers.empty()) {
        // Coils and inputs: the status bytes as they came, 8 to a byte, lowest first.
        return QStringLiteral("：状态 ") + HexBytes(reply.data, 1);
    }
    QStringList values;
    // At most kMaxShownRegisters values are shown. The count then gives the total, not the
    // remainder: 10 registers show 8 values and then " …共 10 个".
    for (std::size_t i = 0; i < registers.size() && i < kMaxShownRegisters; ++i) {
        values << HexAndDecimal(registers[i]);
    }
    QString words = QStringLiteral("：") + values.join(' ');
    if (registers.size() > kMaxShownRegisters) {
        words += QStringLiteral(" …共 %1 个").arg(registers.size());
    }
    return words;
}

QString ModbusWords(const protocol::ModbusReply& reply)
{
    using Kind = protocol::ModbusReply::Kind;
    QString words = QStringLiteral("MODBUS 地址 %1 ").arg(Hex2(reply.address));
    switch (reply.kind) {
    case Kind::Read:
        words += FunctionWords(reply.function) + ReadWords(reply);
        break;
    case Kind::WriteSingle:
        words += FunctionWords(reply.function) +
                 QStringLiteral("：%1 写入 %2").arg(Hex4(reply.word(0)), HexAndDecimal(reply.word(2)));
        break;
    case Kind::WriteMultiple:
        words += FunctionWords(reply.function) +
                 QStringLiteral("：起始 %1，数量 %2").arg(Hex4(reply.word(0))).arg(reply.word(2));
        break;
    case Kind::Exception:
        // The exception bit is cleared so that the function is named as it was requested, not by
        // the code the device answered with.
        words += FunctionWords(static_cast<std::uint8_t>(reply.function & ~protocol::kExceptionBit)) + QStringLiteral(" 异常：") +
                 ModbusExceptionWords(reply.exceptionCode());
        break;
    case Kind::Other:
        words += FunctionWords(reply.function) + QStringLiteral("：%1 字节数据").arg(reply.data.size());
        break;
    }
    // The request notes come after the contents and before the CRC verdict, so the check is always
    // the last thing said about the frame.
    if (!reply.matchesRequest) {
        words += QStringLiteral("，回显与请求不符");
    }
    switch (reply.mismatch) {
    case protocol::ModbusReply::Mismatch::None: break;
    case protocol::ModbusReply::Mismatch::ByteCount: words += QStringLiteral("，字节数与请求不符"); break;
    case protocol::ModbusReply::Mismatch::Function: words += QStringLiteral("，功能码不符"); break;
    }
    words += reply.crcOk ? QStringLiteral("，CRC正确") : QStringLiteral("，CRC错误");
    return words;
}

}  // namespace

QString TsCommandName(std::uint8_t code)
{
    // Keyed on the protocol's own command constants; any other code gives an empty name, which
    // TsCommandWords turns into "命令 XX".
    switch (code) {
    case protocol::kCmdConnect: return QStringLiteral("连接设备");
    case protocol::kCmdDisconnect: return QStringLiteral("断开设备");
    case protocol::kCmdGetInfo: return QStringLiteral("获取信息");
    case protocol::kCmdScanData: return QStringLiteral("扫描数据");
    case protocol::kCmdChangeAddress: return QStringLiteral("修改地址");
    case protocol::kCmdSampleRate: return QStringLiteral("采样率");
    case protocol::kCmdDecimalPlace: return QStringLiteral("小数点");
    case protocol::kCmdBaudRate: return QStringLiteral("波特率");
    case protocol::kCmdAcknowledge: return QStringLiteral("确认");
    default: return {};
    }
}

QString ModbusFunctionName(std::uint8_t function)
{
    // The standard MODBUS function codes the console knows; any other code gives an empty name.
    switch (function) {
    case 0x01: return QStringLiteral("读线圈");
    case 0x02: return QStringLiteral("读离散输入");
    case 0x03: return QStringLiteral("读保持寄存器");
    case 0x04: return QStringLiteral("读输入寄存器");
    case 0x05: return QStringLiteral("写单个线圈");
    case 0x06: return QStringLiteral("写单个寄存器");
    case 0x0F: return QStringLiteral("写多个线圈");
    case 0x10: return QStringLiteral("写多个寄存器");
    default: return {};
    }
}

QString ModbusExceptionWords(std::uint8_t code)
{
    // The protocol layer's name is UTF-8; an empty one means the code has no name, and the line
    // reads "异常码 XX".
    const std::string_view name = protocol::ExceptionWords(code);
    if (name.empty()) {
        return QStringLiteral("异常码 ") + Hex2(code);
    }
    return Hex2(code) + ' ' + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString DescribeReply(const protocol::Reply& reply, std::optional<qint64> elapsedMs)
{
    QString words;
    // A frame that is not a TS frame is taken as a MODBUS reply.
    if (const auto* ts = std::get_if<protocol::TsReply>(&reply.frame)) {
        words = TsWords(*ts);
    } else {
        words = ModbusWords(std::get<protocol::ModbusReply>(reply.frame));
    }
    // A time is added whenever one is given, including 0 ms, which a pseudo-terminal can produce.
    if (elapsedMs) {
        words += QStringLiteral("，用时 %1 ms").arg(*elapsedMs);
    }
    return words;
}

QString DescribeNoReply(qint64 waitedMs)
{
    return QStringLiteral("无应答（已等待 %1 ms）").arg(waitedMs);
}

QString DescribeBroadcast()
{
    return QStringLiteral("广播请求：从站不应答");
}

QString DescribeHexSendStop(qsizetype characterNumber, qint64 bytesSent)
{
    return QStringLiteral("十六进制文本在第 %1 个字符处停止解析，只发送了前 %2 字节").arg(characterNumber).arg(bytesSent);
}
