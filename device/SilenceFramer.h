#pragma once
// Framing by silence: where one frame heard on the line ends and the next begins.
//
// A frame starts at the first byte after a silence or right after the previous frame:
//   AA 55 N ...          a TS frame, complete at N + 4 bytes;
//   A 03 ... / A 06 ...  a MODBUS request of a known length, complete at 8 bytes;
//   anything else        a MODBUS request of another function, complete at the next silence; one
//                        that grows past 256 bytes (the largest RTU frame) is dropped with every
//                        byte up to the next silence.
// A silence of 3.5 characters at the line's rate (1750 us above 19200 bit/s, as the MODBUS
// serial-line guide fixes it) ends the frame in progress: a frame still short of its length is
// dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/Measurement.h"
#include "protocol/HexText.h"

namespace device {

class SilenceFramer {
public:
    // Bytes heard at `now` on a line of `baudRate` with characters of `bitsPerCharacter` bits.
    // Returns the frames they complete by their length, in order.
    std::vector<protocol::Bytes> hear(std::span<const std::uint8_t> bytes, Micros now, std::int32_t baudRate,
                                      int bitsPerCharacter);
    // When the line's silence ends the frame in progress; nullopt when there is none.
    std::optional<Micros> silenceEnd() const;
    // The silence has come: the frame of unknown length it completes, if any. Nothing is held
    // afterwards.
    std::optional<protocol::Bytes> endBySilence();
    // Drops the frame in progress (noise on the line, the power going off).
    void clear();

private:
    Micros silenceAfterLastByte() const;

    protocol::Bytes m_frame;    // bytes of the frame in progress
    Micros m_lastByteAt = 0;    // when the last of them was heard
    std::int32_t m_baudRate = 9600;
    int m_bitsPerCharacter = 10;
    bool m_overlong = false;    // bytes of a frame past 256 bytes are dropped until a silence
};

}  // namespace device
