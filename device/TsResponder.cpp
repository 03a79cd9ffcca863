/*
 * Turns one received TS frame into the simulated device's answer. AnswerTsFrame checks the frame
 * and splits its payload into one of two forms: plain (length, command, optional value) or
 * addressed (length, command, bus address, marker, optional value). It then hands the command and
 * value to ApplyTsCommand, which changes the DeviceState only when it accepts them. Only an
 * accepted command is answered: an acknowledgement frame first, then a data reply for the info and
 * scan commands, both appended to `out` in that order.
 */
#include "device/TsResponder.h"

#include <optional>

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "device/Words.h"

namespace device {

namespace {

using protocol::kMaxBaudCode;
using protocol::kMaxBusAddress;
using protocol::kMinBaudCode;

enum class TsForm { Plain, Addressed };

void AppendTsFrame(protocol::Bytes& out, const protocol::Bytes& payload)
{
    const std::optional<protocol::Bytes> frame = protocol::BuildTsFrame(payload);
    out.insert(out.end(), frame->begin(), frame->end());
}

// Acts on a TS command; false when it is not one the device takes in this form.
bool ApplyTsCommand(DeviceState& device, std::uint8_t command, std::optional<std::uint8_t> value, Micros now)
{
    switch (command) {
    case protocol::kCmdConnect:
        if (value) {
            return false;
        }
        device.sampling.start(now);
        return true;
    case protocol::kCmdDisconnect:
        if (value) {
            return false;
        }
        device.sampling.stop();
        return true;
    case protocol::kCmdGetInfo:
    case protocol::kCmdScanData:
        return !value;
    case protocol::kCmdChangeAddress:
        // Address 0 is refused, as is any value above kMaxBusAddress; the device then keeps its
        // old address.
        if (!value || !InRange(*value, 1, kMaxBusAddress)) {
            return false;
        }
        device.address = *value;
        return true;
    case protocol::kCmdSampleRate:
        if (!value || !InRange(*value, 1, MeasurementStream::kMaxSampleRateCode)) {
            return false;
        }
        device.sampling.setSampleRateCode(*value, now);
        return true;
    case protocol::kCmdDecimalPlace:
        if (!value || !InRange(*value, 1, DeviceState::kMaxDecimalCode)) {
            return false;
        }
        device.decimalCode = *value;
        return true;
    case protocol::kCmdBaudRate:
        if (!value || !InRange(*value, kMinBaudCode, kMaxBaudCode)) {
            return false;
        }
        device.storedBaudCode = *value;
        return true;
    default:
        return false;
    }
}

}  // namespace

void AnswerTsFrame(DeviceState& device, std::span<const std::uint8_t> frame, Micros now, protocol::Bytes& out)
{
    const protocol::TsFrameRead read = protocol::ReadTsFrame(frame);
    // A length byte and a command byte must both be present, so payload[1] below exists.
    if (read.status != protocol::TsFrameRead::Status::Frame || !read.sumOk || read.payload.size() < 2) {
        return;
    }
    const std::span<const std::uint8_t> payload = read.payload;
    const std::size_t length = payload.size();

    TsForm form = TsForm::Plain;
    std::optional<std::uint8_t> value;
    if (length == 2 || length == 3) {
        if (length == 3) {
            value = payload[2];
        }
    } else if ((length == 4 || length == 5) && payload[3] == protocol::kTsBusMarker) {
        // A frame for another bus address is dropped unanswered, before any state changes.
        if (payload[2] != device.address) {
            return;
        }
        form = TsForm::Addressed;
        if (length == 5) {
            value = payload[4];
        }
    } else {
        return;
    }
    const std::uint8_t command = payload[1];
    // The stream would jam a bus: connect and disconnect are taken without an address only.
    const bool streamCommand = command == protocol::kCmdConnect || command == protocol::kCmdDisconnect;
    // The addressed-stream check comes first so that ApplyTsCommand, which starts or stops
    // sampling, is never reached for a refused connect or disconnect.
    if ((form == TsForm::Addressed && streamCommand) || !ApplyTsCommand(device, command, value, now)) {
        return;
    }

    // Puts everything after the length byte behind the acknowledge byte, so the result is one byte
    // longer: a plain payload 03 cmd v gives 04 ACK cmd v.
    protocol::Bytes acknowledgement{static_cast<std::uint8_t>(length + 1), protocol::kCmdAcknowledge};
    acknowledgement.insert(acknowledgement.end(), payload.begin() + 1, payload.end());
    AppendTsFrame(out, acknowledgement);

    protocol::Bytes data;
    if (command == protocol::kCmdGetInfo) {
        for (int word = 1; word <= 4; ++word) {
            AppendWord(data, device.informationWord(word));
        }
    } else if (command == protocol::kCmdScanData) {
        AppendWord(data, static_cast<std::uint16_t>(device.measurementCounts(now)));
    } else {
        return;
    }
    protocol::Bytes reply(payload.begin(), payload.end());
    reply.insert(reply.end(), data.begin(), data.end());
    // The first byte becomes the reply's full length: a plain 2-byte info request plus four words
    // (8 bytes) gives 10.
    reply[0] = static_cast<std::uint8_t>(reply.size());
    AppendTsFrame(out, reply);
}

}  // namespace device
