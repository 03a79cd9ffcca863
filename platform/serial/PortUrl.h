#pragma once
// Addresses of ports across the network, as typed into the port box:
//   rfc2217://HOST:PORT   a serial port behind a device server speaking RFC 2217 (line settings
//                         travel with the connection)
//   socket://HOST:PORT    the bytes of a serial port as a plain TCP stream (no line settings)
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is 1 to 65535.

#include <QString>

#include <cstdint>
#include <optional>

namespace platform::serial {

struct PortUrl {
    enum class Scheme { Rfc2217, Socket };
    Scheme scheme = Scheme::Rfc2217;
    QString host;  // without brackets
    std::uint16_t port = 0;

    // The canonical form: lower-case scheme, IPv6 hosts in brackets.
    QString toString() const;
    // HOST:PORT, for messages.
    QString endpoint() const;
    bool operator==(const PortUrl&) const = default;
};

// True when `text` names a network port (starts with one of the schemes above), whether or not the
// rest parses: such a name belongs to the remote port, and a fault in it is reported by parsing.
bool IsRemotePortName(const QString& text);

// The address in `text`, or nothing with the reason in words in *reason.
std::optional<PortUrl> ParsePortUrl(const QString& text, QString* reason = nullptr);

}  // namespace platform::serial
