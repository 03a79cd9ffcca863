#pragma once
// How long a character takes on an asynchronous serial line.

namespace protocol {

// Bits one character takes: the start bit, the data bits, a parity bit when there is parity, and
// the stop bits.
constexpr int BitsPerCharacter(int dataBits, bool parity, int stopBits)
{
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

}  // namespace protocol
