/*
 * Answers RTU requests by reading and writing DeviceState. AnswerRtuFrame checks the CRC and the
 * address, strips the CRC and dispatches on the function to ReadRegisters, to WriteRegister or to
 * an IllegalFunction exception. It then appends a new CRC and the reply to `out`, unless the
 * request was a broadcast. Register 0 is the measurement word at `now`; registers 1 to 4 are the
 * information words.
 */
#include "device/ModbusRegisters.h"

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/Modbus.h"
#include "device/Words.h"

namespace device {

namespace {

using protocol::Bytes;
using protocol::ExceptionCode;
using protocol::ExceptionReply;
using protocol::kModbusReadHolding;
using protocol::kModbusWriteSingle;

constexpr std::uint8_t kBroadcast = 0x00;
constexpr unsigned kReadableRegisters = 5;

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // High byte first, as MODBUS sends data words.
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

Bytes ReadRegisters(const DeviceState& device, std::span<const std::uint8_t> request, Micros now)
{
    const unsigned start = Word(request, 2);
    const unsigned count = Word(request, 4);
    // The count is checked before the address, so a request that fails both gets IllegalDataValue.
    if (!InRange(count, 1, protocol::kMaxReadRegisters)) {
        return ExceptionReply(request[0], kModbusReadHolding, ExceptionCode::IllegalDataValue);
    }
    // Start 4 with count 1 reads the last register; start 4 with count 2 gives 6 > 5, which is
    // IllegalDataAddress.
    if (start + count > kReadableRegisters) {
        return ExceptionReply(request[0], kModbusReadHolding, ExceptionCode::IllegalDataAddress);
    }
    // The count is at most kMaxReadRegisters here, so its byte count fits in the single byte.
    Bytes reply{request[0], kModbusReadHolding, static_cast<std::uint8_t>(2 * count)};
    for (unsigned reg = start; reg < start + count; ++reg) {
        // The measurement word is signed: two's complement in 16 bits.
        AppendWord(reply, reg == 0 ? static_cast<std::uint16_t>(device.measurementCounts(now))
                                   : device.informationWord(static_cast<int>(reg)));
    }
    return reply;
}

Bytes WriteRegister(DeviceState& device, std::span<const std::uint8_t> request, Micros now)
{
    const std::uint16_t reg = Word(request, 2);
    const std::uint16_t value = Word(request, 4);
    // This first switch only picks the upper bound. Any register not listed, 0x0002 and 0x0004
    // included, is rejected before its value is looked at.
    unsigned highest = 0;
    switch (reg) {
    case protocol::kRegAddress: highest = protocol::kMaxModbusAddress; break;
    case protocol::kRegBaudRate: highest = protocol::kMaxBaudCode; break;
    case protocol::kRegSampleRate: highest = MeasurementStream::kMaxSampleRateCode; break;
    case protocol::kRegDecimalPlace: highest = DeviceState::kMaxDecimalCode; break;
    default: return ExceptionReply(request[0], kModbusWriteSingle, ExceptionCode::IllegalDataAddress);
    }
    // The lower bound is 1 for every register, so a value of 0 is always refused.
    if (!InRange(value, 1, highest)) {
        return ExceptionReply(request[0], kModbusWriteSingle, ExceptionCode::IllegalDataValue);
    }
    const auto code = static_cast<std::uint8_t>(value);
    // Here default stands for kRegDecimalPlace, because the first switch has already returned for
    // every other register.
    switch (reg) {
    // The new address applies from the next frame; the echo still carries request[0], the old
    // address.
    case protocol::kRegAddress: device.address = code; break;
    // Only the stored code changes; the line keeps lineBaudCode until a restart.
    case protocol::kRegBaudRate: device.storedBaudCode = code; break;
    // This restarts the sampling clock at `now`.
    case protocol::kRegSampleRate: device.sampling.setSampleRateCode(code, now); break;
    default: device.decimalCode = code; break;
    }
    // The echo is the request without its CRC; AnswerRtuFrame adds the CRC again.
    return Bytes(request.begin(), request.end());
}

}  // namespace

void AnswerRtuFrame(DeviceState& device, std::span<const std::uint8_t> frame, Micros now, Bytes& out)
{
    // A bad CRC gets no reply and changes nothing.
    if (!protocol::RtuCrcOk(frame)) {
        return;
    }
    const std::uint8_t address = frame[0];
    if (address != kBroadcast && address != device.address) {
        return;
    }
    // The helpers index only the address, function and data words.
    const std::span<const std::uint8_t> message = frame.first(frame.size() - 2);
    const std::uint8_t function = frame[1];
    Bytes reply;
    if (function == kModbusReadHolding) {
        reply = ReadRegisters(device, message, now);
    } else if (function == kModbusWriteSingle) {
        reply = WriteRegister(device, message, now);
    } else {
        // A broadcast of an unknown function also reaches this point; its reply is dropped below.
        reply = ExceptionReply(address, function, ExceptionCode::IllegalFunction);
    }
    // A broadcast write has already been applied; only its reply is dropped.
    if (address == kBroadcast) {
        return;
    }
    protocol::AppendModbusCrc(reply);
    out.insert(out.end(), reply.begin(), reply.end());
}

}  // namespace device
