#pragma once
// The serial layer's one vocabulary, shared by every kind of port: what an operation answers
// (SerialError), the event bits, the parity and stop-bit codes of Setup(), the settings a port was
// asked for, and the cap of a port's send queue.

#include <cstdint>

namespace platform {

// The values are the system error codes the console's serial kit has always reported.
enum class SerialError : int {
    Ok = 0,
    NotOpen = 6,          // the port is not open
    OpenFailed = 2,       // no such device, or it could not be opened
    AccessDenied = 5,     // held by another program (or by us), or no permission
    SetupFailed = 87,     // a line setting the driver refused
    WriteFailed = 29,
    QueueFull = 1450,     // the write found a backlog and would take the queue over its cap
    ReadFailed = 30,
    Pending = 997,        // the open goes on in the background (a port across the network)
};

// A short English text for a SerialError, for logs and test failures.
const char* SerialErrorText(SerialError error);

// Event bits of portEvent(). Qt Serial Port reports neither breaks nor line errors, so received
// bytes are the one event there is.
inline constexpr std::uint32_t kEventReceived = 0x0001;

// Parity codes of Setup().
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = 2;
// Stop-bit codes of Setup().
inline constexpr int kStopBitsOne = 0;
inline constexpr int kStopBitsTwo = 2;

// The settings last asked of a port's Setup() since it opened, for checks: the driver (or a far
// server) may refuse some.
struct RequestedLine {
    std::int32_t baudRate = 0;
    int dataBits = 0;
    int parityCode = 0;
    int stopBitCode = 0;
    bool operator==(const RequestedLine&) const = default;
};

// Most bytes a write that finds a backlog may bring a port's send queue to: a write on an empty
// queue is taken whole, whatever its size.
inline constexpr std::int64_t kMaxQueuedBytes = 64 * 1024;

}  // namespace platform
