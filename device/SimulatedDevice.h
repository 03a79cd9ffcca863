#pragma once
// The simulated QLR7305 measuring device: bytes heard on the line in, bytes it sends out.
//
// The layouts below are this simulator's own. What a real device answers is not known here, and
// nothing in this model describes one; it speaks the console's command frames (protocol/) and
// answers in layouts of its own, written down here and in docs/simulated-device.md.
//
// No I/O, no clock, no Qt: the caller passes the time (microseconds on a monotonic clock, never
// going back) and the line settings the bytes were heard at, so the same calls give the same
// bytes. A runner (simulator/PtyDevice) connects it to a pseudo-terminal.
//
// State: address (1..247; default: the last two digits of the factory number plus one), factory
// number, baud-rate code (1 = 115200, 2 = 57600, 3 = 38400, 4 = 19200, 5 = 9600; a new code is
// stored at once and put in force on the line by the next restart), sampling-rate code (1, 2, 3 =
// 3, 6, 12 samples a second), decimal-point code (1..4 = the number of decimals shown), device
// category 01 and range code 03 (the range is 0 to 3 units), the measured value (Measurement.h),
// and whether the measurement stream runs.
//
// The line. The device hears only bytes sent at its own baud rate; bytes heard at another rate
// are noise: they and the frame in progress are dropped, and nothing is answered. Parity and stop
// bits only set the length of a character (for the silence below); they are not checked.
//
// Framing by silence (SilenceFramer.h): a TS frame is complete at its length, a MODBUS request
// of function 03 or 06 at 8 bytes, any other at the next silence of 3.5 characters; a frame still
// short of its length at a silence is dropped, and so is one of unknown length past 256 bytes. A
// frame is answered the moment it is complete.
//
// The jobs are split: SilenceFramer finds the frames, TsResponder answers TS frames,
// ModbusRegisters answers RTU requests, MeasurementStream samples and streams; DeviceState is
// what they share.
//
// TS frames: AA 55 | payload | 16-bit sum of the payload, high byte first. C is the command, A
// the address, v a value:
//   without address ("TTL - RS232"):   02 C        03 C v
//   with address ("TS - RS485"):       04 C A 80   05 C A 80 v     (only A = own address)
// Commands: F1 starts the measurement stream and F2 stops it (without address only: a stream
// would jam a bus); F4 information; FE scan; FA v the address (1..100); F8 v the sampling-rate
// code (1..3); F7 v the decimal-point code (1..4); F9 v the baud-rate code (1..5).
// A wrong sum, another address, an unknown command, a missing or extra value byte, or a value
// outside its range: no answer, nothing changes.
//
// Acknowledgement of every command taken: the request payload with F3 put before the command
// byte and the length one larger, so F3 is always followed by the command it acknowledges:
//   02 F4 -> 03 F3 F4          03 F8 02 -> 04 F3 F8 02
//   04 F4 A 80 -> 05 F3 F4 A 80          05 FA A 80 N -> 06 F3 FA A 80 N   (A: the old address)
// Data reply, right after the acknowledgement of F4 and FE: the request payload with the data
// appended and the length adjusted:
//   F4: 0A F4 I1..I8       0C F4 A 80 I1..I8     I1..I8 = information words 1 to 4, high byte first
//   FE: 04 FE M1 M2        06 FE A 80 M1 M2      M1 M2 = the measurement word, high byte first
//
// Measurement stream: from F1 until F2 or a restart, each sample as one line of GBK text,
// "测量值=" then the value with the decimals of the decimal-point code, then CR LF.
//
// MODBUS RTU: address, function, data, CRC-16/MODBUS low byte first. Requests to another address
// or with a wrong CRC: no answer. Address 0 is a broadcast: a write is applied and nothing is
// answered (neither an echo nor an exception); a read is ignored.
//   03 (read holding registers): start S, count Q; answer: A 03 2Q words..., high byte first.
//      register 0x0000 the measurement word: the value in counts of its last decimal, signed
//      0x0001 information word 1: device category (high byte), range code (low byte)
//      0x0002 information word 2: the factory number
//      0x0003 information word 3: address (high byte), stored baud-rate code (low byte)
//      0x0004 information word 4: sampling-rate code (high byte), decimal-point code (low byte)
//   06 (write single register): register R, value V; answer: the request echoed.
//      0x0000 the address (1..247), 0x0001 the baud-rate code (1..5), 0x0003 the sampling-rate
//      code (1..3), 0x0005 the decimal-point code (1..4).
//   Exceptions, answered as A (function | 0x80) code:
//      01 any other function;
//      02 a read reaching past 0x0004, a write to a register not listed;
//      03 a read of 0 or more than 125 registers, a write of a value outside its range.
//
// Settings act as on a device: a new address answers from the next request on (the
// acknowledgement or echo of the change itself still carries the old one); a new baud-rate code
// waits for the next restart ("重启后生效"); a new sampling-rate code restarts the sampling
// clock; a new decimal-point code changes every following value.

#include <cstdint>
#include <optional>
#include <span>

#include "device/DeviceState.h"
#include "device/Measurement.h"
#include "device/SilenceFramer.h"
#include "protocol/DeviceCommands.h"
#include "protocol/HexText.h"

namespace device {

using protocol::Bytes;

// How the line runs where the bytes were heard.
struct Line {
    std::int32_t baudRate = 9600;
    int bitsPerCharacter = 10;  // start bit, data bits, parity bit, stop bits
    bool operator==(const Line&) const = default;
};

using protocol::BaudRateOfCode;

class SimulatedDevice {
public:
    static constexpr std::uint8_t kCategory = DeviceState::kCategory;
    static constexpr std::uint8_t kRangeCode = DeviceState::kRangeCode;

    // Switched on at time 0 with the defaults: address from the factory number, baud-rate code
    // 05 (9600), sampling-rate code 01, decimal-point code 03, no stream.
    explicit SimulatedDevice(const Identity& identity = {});

    // Bytes heard at `now` on `line`. Returns what the device sends from then on without waiting:
    // what fell due before `now` (see poll) followed by the answers to the frames these bytes
    // complete; often nothing.
    Bytes receive(std::span<const std::uint8_t> bytes, Micros now, const Line& line);
    // When something falls due without more bytes: the silence that ends the frame in progress,
    // or the next line of the measurement stream. nullopt when nothing will.
    std::optional<Micros> nextDue() const;
    // What falls due up to and including `now`, in time order: the answer to a frame ended by a
    // silence, the stream's lines.
    Bytes poll(Micros now);
    // Power off and on at `now`: the stored baud-rate code goes on the line, the stream stops, a
    // frame in progress is lost, the sampling clock starts again. Every setting is kept.
    void restart(Micros now);

    // Factory settings, for a simulator started with options: take effect at once, the baud-rate
    // code on the line too. False for a value outside its range (address 1..247, code 1..5).
    bool setAddress(std::uint8_t address);
    bool setBaudCode(std::uint8_t code);

    std::uint16_t factoryNumber() const { return m_state.identity.factoryNumber; }
    std::uint8_t address() const { return m_state.address; }
    std::uint8_t storedBaudCode() const { return m_state.storedBaudCode; }
    std::int32_t lineBaudRate() const { return BaudRateOfCode(m_state.lineBaudCode); }
    std::uint8_t sampleRateCode() const { return m_state.sampling.sampleRateCode(); }
    std::uint8_t decimalCode() const { return m_state.decimalCode; }
    bool isStreaming() const { return m_state.sampling.isStreaming(); }
    // The latest sample at `now`, in counts of its last decimal (the measurement word).
    std::int64_t measurementCounts(Micros now) const { return m_state.measurementCounts(now); }
    // Information words 1 to 4 (registers 0x0001 to 0x0004).
    std::uint16_t informationWord(int number) const { return m_state.informationWord(number); }

private:
    void answer(std::span<const std::uint8_t> frame, Micros now, Bytes& out);

    DeviceState m_state;
    SilenceFramer m_framer;
};

}  // namespace device
