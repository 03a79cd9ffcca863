#pragma once
// A serial port across the network, with a local port's calls (Read, Write, Setup, Close, ...)
// so that it can stand where a local port stands. Two kinds, chosen by the address (PortUrl.h):
// rfc2217:// speaks Telnet with RFC 2217's COM-PORT-OPTION, so the line settings reach the far
// port; socket:// passes bytes as they are and has no line settings.
//
// How it works: one QTcpSocket on the owner's thread; nothing ever waits for the network.
// - Opening is asynchronous: open() returns at once; then either connected() or openFailed(reason)
//   follows, once, from the event loop (a bad address too), unless cancelOpen() or Close() came
//   first, after which nothing follows. A connection not made within the time given fails.
// - rfc2217: once TCP is up the port asks for its options and is still connecting until the
//   server answers for COM-PORT-OPTION (within the same time limit). When it agrees, the port
//   purges the server's buffers (PURGE-DATA both), asks for line-state notifications of errors
//   only, and is open once the server has confirmed the purge (or, should it never, at the time
//   limit); when it refuses, the port is open for data and notice() says that the line settings
//   cannot be applied. Setup() sends SET-BAUDRATE, SET-DATASIZE, SET-PARITY,
//   SET-STOPSIZE and SET-CONTROL (no flow control) and returns; the server's confirmations are
//   compared with what was asked, and settingsReport() lists what the server did not apply (empty
//   when all was), after the last confirmation or kSettingsTimeoutMs. A Setup() made before the
//   previous one was confirmed replaces it: one report, for the last. The port stays open either
//   way, as a local port does when the driver refuses a setting.
// - socket://: notice() says once, after connected(), that the line settings cannot be applied;
//   Setup() records what was asked and sends nothing.
// - Receiving: decoded bytes wait in a buffer for Read(); portEvent(kEventReceived) says there are
//   some. The buffer takes at most kMaxReceiveBuffer bytes: beyond that the port stops reading the
//   socket and TCP's flow control holds the server back, so a flood costs bounded memory and
//   loses nothing.
// - Sending: every port's queue rule (Port.h): a write on an empty queue goes out whole;
//   with a backlog it is refused whole past kMaxQueuedBytes. Both count data bytes as given to
//   Write(), not the wire's (IAC doubled, Telnet commands): QueuedBytes().
// - Losing the connection (the server closes, a network error, a server that breaks the protocol):
//   what was received is reported by portEvent() first, then the port closes and portLost(reason)
//   is emitted once.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "platform/serial/SerialError.h"
#include "platform/serial/PortUrl.h"

class QTcpSocket;
class QTimer;

namespace platform::serial {

class TelnetCodec;
class WireDataCount;

// Line-state bits of NOTIFY-LINESTATE (RFC 2217), the errors lineErrors() reports.
inline constexpr std::uint32_t kLineOverrun = 0x02;
inline constexpr std::uint32_t kLineParity = 0x04;
inline constexpr std::uint32_t kLineFraming = 0x08;
inline constexpr std::uint32_t kLineBreak = 0x10;

class RemotePort : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kMaxQueuedBytes = platform::kMaxQueuedBytes;
    static constexpr std::int64_t kMaxReceiveBuffer = 1024 * 1024;
    static constexpr int kDefaultOpenTimeoutMs = 3000;
    static constexpr int kSettingsTimeoutMs = 2000;

    enum class State { Closed, Connecting, Open };

    struct LineErrorCounts {
        std::uint64_t overrun = 0;
        std::uint64_t parity = 0;
        std::uint64_t framing = 0;
        std::uint64_t breaks = 0;
        bool operator==(const LineErrorCounts&) const = default;
    };

    explicit RemotePort(QObject* parent = nullptr);
    ~RemotePort() override;

    // Starts connecting to `url` (rfc2217://HOST:PORT or socket://HOST:PORT); a port open or
    // connecting is closed first. The answer is connected() or openFailed().
    void open(const QString& url, int timeoutMs = kDefaultOpenTimeoutMs);
    // Stops connecting; nothing is emitted for that attempt. No effect unless connecting.
    void cancelOpen();

    // As a local port's: NotOpen unless open; SetupFailed for a value outside the codes; otherwise Ok
    // at once, the server's verdict following in settingsReport().
    SerialError Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode);
    // Closes at once, whatever the state, discarding what is queued either way. No signal follows.
    SerialError Close();
    SerialError Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead);
    SerialError Write(const void* data, std::int64_t size);
    SerialError WriteString(const QByteArray& bytes);

    State state() const { return m_state; }
    bool IsOpen() const { return m_state == State::Open; }
    bool IsConnecting() const { return m_state == State::Connecting; }
    // The address in its canonical form while connecting or open, empty when closed.
    QString DevicePath() const;
    // Bytes given to Write() and not yet taken by the network, counted as given (an IAC doubled
    // on the wire, the Telnet commands around them, are not counted): what a close discards.
    std::int64_t QueuedBytes() const;
    std::uint64_t RefusedWrites() const { return m_refusedWrites; }
    // Received bytes waiting for Read().
    std::int64_t BytesWaiting() const { return m_received.size(); }
    RequestedLine RequestedSettings() const { return m_requested; }
    // Line errors the server reported since open().
    LineErrorCounts LineErrors() const { return m_lineErrors; }

signals:
    void connected();
    void openFailed(const QString& reason);
    void portEvent(std::uint32_t eventBits);
    void portLost(const QString& reason);
    // After each Setup() on rfc2217://: the settings the server did not apply, in words, e.g.
    // "波特率 12345（服务器采用 9600）"; empty when all were applied.
    void settingsReport(const QStringList& unapplied);
    // Something the user should read once: socket:// cannot carry line settings; a server refused
    // RFC 2217.
    void notice(const QString& words);
    // One NOTIFY-LINESTATE with errors in it: the kLine* bits; LineErrors() has the counts.
    void lineErrors(std::uint32_t bits);

private:
    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onOpenTimeout();
    void onSettingsTimeout();
    // Moves bytes from the socket into the receive buffer (up to its cap unless `ignoreCap`).
    void pump(bool ignoreCap = false);
    void schedulePump();
    void handleComPortReply(std::uint8_t command, const QByteArray& value);
    void startPurge();
    void finishOpening();
    QString comPortRefusedWords() const;
    void sendCommand(std::uint8_t command, const QByteArray& value);
    // Writes bytes that are no serial data (negotiation, commands).
    void writeOther(const QByteArray& wire);
    void finishSettings();
    void lose(const QString& reason);
    void failOpen(const QString& reason);
    void resetConnection();
    bool isTelnet() const { return m_url.scheme == PortUrl::Scheme::Rfc2217; }

    QTcpSocket* m_socket = nullptr;
    QTimer* m_openTimer = nullptr;
    QTimer* m_settingsTimer = nullptr;
    std::unique_ptr<TelnetCodec> m_codec;
    // Which of the bytes the socket holds to send are data; QueuedBytes() advances it as it asks.
    std::unique_ptr<WireDataCount> m_wireData;
    State m_state = State::Closed;
    PortUrl m_url;
    int m_openTimeoutMs = kDefaultOpenTimeoutMs;
    std::uint64_t m_generation = 0;  // counts opens, so a late queued call cannot touch a newer one
    QByteArray m_received;
    bool m_awaitingPurge = false;  // connecting: the server agreed, the purge is not confirmed yet
    bool m_comPortRefusedNoticed = false;
    bool m_pumpScheduled = false;
    RequestedLine m_requested;
    QMap<std::uint8_t, QByteArray> m_pendingConfirmations;  // reply command -> value asked for
    QMap<std::uint8_t, int> m_staleReplies;  // reply command -> answers still due to a replaced Setup()
    QStringList m_unapplied;
    LineErrorCounts m_lineErrors;
    std::uint64_t m_refusedWrites = 0;
};

}  // namespace platform::serial
