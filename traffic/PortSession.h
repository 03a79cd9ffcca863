#pragma once
// One port session: everything that belongs to the port the console talks through, in one object
// that a window, the traffic log, the measurement window or a headless mode holds.
//
// It makes the port from the port box's text (PortFactory: a local tty, a port across the
// network, the simulated device) and offers the serial kit's operations with the kit's answers
// (Open, Setup, Close, Write, WriteString), so the window drives it as it drove the kit. What the
// port does not do is done here, once for every byte:
//  - opening a port across the network goes on in the background: Open() answers
//    SerialError::Pending, then connectDone() or connectFailed(reason) follows, unless
//    CancelOpen() came first; the window never waits for the network. What the far end says of
//    the line comes as lineNotice();
//  - every write the port accepts is counted, offered to the reply check as a request and
//    announced as sent();
//  - when bytes arrive, everything waiting is read at once (in a flood, what the port hands out
//    for one turn of the event loop), stored once among the received bytes, counted, announced
//    as received() with where it is stored, and fed to the reply check; one signal per read, in
//    order; portEvent() follows the last read of a wake-up;
//  - opening (with the line settings of the first Setup), a change of the line settings and
//    closing (by the user, or the port lost, with the reason) are announced;
//  - a lost port is opened again about once a second, when asked (SetReconnectOnLoss), with the
//    name and line settings it had, until it is back or StopReconnecting();
//  - exchange(): requests that wait for their answer, one line turn at a time (traffic/Exchange.h).
// Every announcement carries a monotonic time stamp taken when the bytes were read or accepted.
// Listeners read nothing from the port themselves.
//
// The byte counters count what crossed the line since the port was opened or the user set them
// to zero. Closing discards what the line had not taken yet (ours and the driver's queue): those
// bytes are taken back from the sent counter, since they never left.

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/serial/LineSettings.h"
#include "platform/serial/Port.h"
#include "protocol/DeviceCommands.h"
#include "terminal/store/ReceivedBytes.h"
#include "traffic/PortFactory.h"
#include "traffic/Stamp.h"

class ReplyMonitor;

namespace platform::serial {
class Reconnector;
}  // namespace platform::serial

namespace simulator {
class PtyDevice;
}  // namespace simulator

namespace traffic {

class Exchange;

enum class CloseReason { ByUser, Lost };

class PortSession : public QObject {
    Q_OBJECT
public:
    using Span = terminal::ReceivedBytes::Span;

    explicit PortSession(QObject* parent = nullptr);
    ~PortSession() override;

    // The port box's name of the simulated device: "模拟设备".
    static QString SimulatedDeviceName() { return PortFactory::SimulatedDeviceName(); }

    // ---- the kit's operations, with its answers ----------------------------------------------
    // `name` is a port name as listed, a device path, an address, or SimulatedDeviceName().
    // A reconnection keeps the counters running, so that they show the gap instead of restarting.
    enum class OpenKind { Fresh, Reconnect };
    platform::SerialError Open(const QString& name, OpenKind kind = OpenKind::Fresh);
    bool IsConnecting() const;
    void CancelOpen();
    platform::SerialError Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode);
    platform::SerialError Setup(const platform::LineSettings& line);
    platform::SerialError Close();
    platform::SerialError Write(const void* data, std::int64_t size);
    platform::SerialError WriteString(const QByteArray& bytes);

    // Whether a wake-up that read `bytes`, `sinceLastRead` after the last one that read any, is
    // part of a trickle: less than 2 KiB (half what a tty hands out in one read), less than 20 ms
    // after the last, at less than 1 MB/s. Bytes that follow a trickle are let gather for 10 ms.
    static bool IsTrickle(std::int64_t bytes, Stamp sinceLastRead);
    // Whether a trickle of received bytes is being let gather before the next read (see
    // Port::GatherReads): never while a reply is awaited.
    bool ReadsGathering() const { return m_port && m_port->IsGathering(); }
    bool IsOpen() const { return m_port && m_port->IsOpen(); }
    QString PortName() const { return m_portName; }      // as it was opened, empty when closed
    QString DevicePath() const;                           // of the open port
    std::int64_t QueuedBytes() const { return m_port ? m_port->QueuedBytes() : 0; }
    std::uint64_t RefusedWrites() const;
    platform::Port::Settings RequestedSettings() const;
    platform::LineSettings lineSettings() const { return m_line; }

    // ---- what the session keeps -----------------------------------------------------------------
    // The interface mode the reply check follows; a change forgets what the check held.
    void SetMode(protocol::InterfaceMode mode);
    protocol::InterfaceMode Mode() const;
    ReplyMonitor* replyMonitor() const { return m_replyMonitor; }
    Exchange& exchange() const { return *m_exchange; }

    // Every byte read, stored once: the receive box and the traffic log refer to it there.
    terminal::ReceivedBytes& receivedStore() { return m_store; }

    std::int64_t ReceivedBytes() const { return m_receivedBytes; }
    std::int64_t SentBytes() const { return m_sentBytes; }
    void ResetCounters();

    // Received text: one GBK decoder across reads, so a character split between two reads is
    // shown whole; RestartDecoder() forgets half a character (at "清除显示", at each opening,
    // after bytes not shown as text).
    QString DecodeText(QByteArrayView bytes)
    {
        if (!bytes.isEmpty())
            m_decoderIdle = std::uint8_t(bytes.back()) < 0x80;
        return m_decoder.decode(bytes);
    }
    void RestartDecoder()
    {
        m_decoder.resetState();
        m_decoderIdle = true;
    }
    // True when the decoder holds no part of a character, so that ASCII bytes decode to
    // themselves: it started afresh, or the last byte it took was below 0x80 (no GBK character
    // starts there, so nothing is left waiting for a second byte).
    bool DecoderIdle() const { return m_decoderIdle; }

    // Ports across the network opened in this run, in the order they were first opened.
    QStringList remotePortsUsed() const { return m_remotePortsUsed; }

    // ---- bringing a lost port back ------------------------------------------------------------
    void SetReconnectOnLoss(bool on) { m_reconnectOnLoss = on; }
    bool ReconnectOnLoss() const { return m_reconnectOnLoss; }
    bool IsReconnecting() const;
    // The name of the port being brought back.
    QString ReconnectingName() const { return m_lostName; }
    // Stops the attempts; reconnectStopped() follows when there were any.
    void StopReconnecting();

    // The simulated device behind SimulatedDeviceName(); null until it is first opened.
    simulator::PtyDevice* SimulatedDevice() const { return m_factory.simulatedDevice(); }

signals:
    void sent(traffic::Stamp at, const QByteArray& bytes);
    void received(traffic::Stamp at, const QByteArray& bytes, const traffic::PortSession::Span& stored);
    // After the last received() of one wake-up of the port (the kit's event bits).
    void portEvent(std::uint32_t eventBits);
    void opened(traffic::Stamp at, const QString& port, const platform::LineSettings& line);
    void lineSettingsChanged(traffic::Stamp at, const platform::LineSettings& line);
    void closed(traffic::Stamp at, traffic::CloseReason reason, const QString& why);
    // The port went away under us (after closed() with CloseReason::Lost).
    void portLost();
    void modeChanged(protocol::InterfaceMode mode);
    void countersChanged(qint64 receivedBytes, qint64 sentBytes);
    // The reply check's words; noReply when they say that no reply came in time.
    void replyJudged(traffic::Stamp at, const QString& words, bool noReply);
    // A port across the network: connected (the port is open now), or not, with the reason.
    void connectDone();
    void connectFailed(const QString& reason);
    // What the far end says of the line: settings it did not apply, line errors, a server that
    // carries no line settings. Once per report.
    void lineNotice(const QString& words);
    // The received bytes' file failed: what arrives from now on is kept in memory.
    void storageNotice(const terminal::ReceiveStorageNotice& notice);
    // Bringing a lost port back: the attempts start; attempt n begins; the port is open again
    // (its owner applies the line settings, as at any open); the attempts were stopped.
    void reconnectStarted();
    void reconnectAttempt(int attempt);
    void reconnected();
    void reconnectStopped();

private:
    void startOpen(const QString& name, OpenKind kind);
    void onConnected();
    void onConnectFailed(const QString& reason);
    void onLost(const QString& reason);
    void announceOpenIfPending();
    void onReadyRead();
    void readWaiting();
    // Writes now, counts, and announces: every write to the port passes here once.
    platform::SerialError writeNow(const void* data, std::int64_t size);
    void tryReopen();
    // The port's queue and the driver's: what a close would drop.
    std::int64_t UnsentBytes() const;

    PortFactory m_factory;
    std::unique_ptr<platform::Port> m_port;
    QString m_connectingName;
    OpenKind m_connectingKind = OpenKind::Fresh;
    ReplyMonitor* m_replyMonitor = nullptr;
    Exchange* m_exchange = nullptr;
    terminal::ReceivedBytes m_store;
    QStringDecoder m_decoder{"GBK"};
    bool m_decoderIdle = true;
    QString m_portName;
    QStringList m_remotePortsUsed;
    platform::LineSettings m_line{};
    bool m_openPending = false;  // opened, not yet announced: waits for the first Setup
    std::int64_t m_receivedBytes = 0;
    Stamp m_lastReadAt = 0;  // of the last wake-up that read anything, to tell a trickle from a flood
    std::int64_t m_sentBytes = 0;
    std::uint64_t m_refusedBefore = 0;  // writes refused by ports closed since
    std::vector<char> m_readBuffer;
    bool m_reconnectOnLoss = false;
    platform::serial::Reconnector* m_reconnector = nullptr;
    QString m_lostName;  // the port being brought back
};

}  // namespace traffic

Q_DECLARE_METATYPE(traffic::PortSession::Span)
