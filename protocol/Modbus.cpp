#include "protocol/Modbus.h"

namespace protocol {

// Casting the raw byte lets any value reach the switch; a code with no enumerator, such as 0x07 or
// 0x09, matches no case and gets the empty view.
std::string_view ExceptionWords(std::uint8_t code)
{
    switch (static_cast<ExceptionCode>(code)) {
    case ExceptionCode::IllegalFunction: return "非法功能";
    case ExceptionCode::IllegalDataAddress: return "非法数据地址";
    case ExceptionCode::IllegalDataValue: return "非法数据值";
    case ExceptionCode::ServerDeviceFailure: return "从站设备故障";
    case ExceptionCode::Acknowledge: return "确认";
    case ExceptionCode::ServerDeviceBusy: return "从站设备忙";
    case ExceptionCode::MemoryParityError: return "存储奇偶性差错";
    case ExceptionCode::GatewayPathUnavailable: return "不可用网关路径";
    case ExceptionCode::GatewayTargetFailedToRespond: return "网关目标设备响应失败";
    }
    return {};
}

// Classifies function codes, names exception codes and derives reply lengths. ReplyLength tests
// the exception bit before classifying, so a refused read such as 0x83 gets the fixed five-byte
// length, not a read's.
FunctionClass ClassOf(std::uint8_t function)
{
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: return FunctionClass::Read;
    case 0x05:
    case 0x06: return FunctionClass::WriteSingle;
    case 0x0F:
    case 0x10: return FunctionClass::WriteMultiple;
    default: return FunctionClass::Other;
    }
}

// Function 0x01 with 10 coils gives (10 + 7) / 8 = 2 bytes; function 0x03 with 3 registers gives
// 6.
std::optional<std::size_t> ReadByteCount(std::uint8_t function, unsigned quantity)
{
    if (ClassOf(function) != FunctionClass::Read) {
        return std::nullopt;
    }
    // Coils and inputs come 8 to a byte, registers 2 bytes each.
    return function <= 0x02 ? (std::size_t{quantity} + 7) / 8 : 2 * std::size_t{quantity};
}

std::optional<std::size_t> ReplyLength(std::uint8_t function, std::uint8_t byteCount)
{
    if (IsException(function)) {
        return kExceptionReplyLength;
    }
    switch (ClassOf(function)) {
    // With byteCount 6: address, function and count, then 6 data bytes and 2 CRC bytes, 11 in all.
    case FunctionClass::Read: return 3 + std::size_t{byteCount} + 2;
    case FunctionClass::WriteSingle:
    case FunctionClass::WriteMultiple: return kWriteReplyLength;
    case FunctionClass::Other: break;
    }
    return std::nullopt;
}

Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, ExceptionCode code)
{
    return {address, static_cast<std::uint8_t>(function | kExceptionBit), static_cast<std::uint8_t>(code)};
}

}  // namespace protocol
