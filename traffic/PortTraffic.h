#pragma once
// The port as the console sees it: the one path for everything that crosses the line.
//
// It owns the serial kit and a remote port, and offers the kit's operations with the kit's
// answers (Open, Setup, Close, Write, WriteString), so the window drives it exactly as it drove
// the kit. What the kit does not do is done here, once for every byte:
//  - opening "模拟设备" starts the simulated device (kept, with its settings, while this object
//    lives) and opens its pseudo-terminal;
//  - opening rfc2217://HOST:PORT or socket://HOST:PORT (platform/serial/PortUrl.h) connects in the
//    background: Open() answers SerialError::Pending, then connectDone() or connectFailed(reason)
//    follows, unless CancelOpen() came first; the window never waits for the network. What the
//    server says of the line (settings it did not apply, line errors) comes as lineNotice();
//  - every write the kit accepts is counted, offered to the reply check as a request and
//    announced as sent();
//  - when bytes arrive, everything waiting is read at once (in a flood, what the kit hands out
//    for one turn of the event loop), counted, fed to the reply check and announced as
//    received(), one signal per read, in order; portEvent() follows the last read of a wake-up;
//  - opening (with the line settings of the first Setup), a change of the line settings and
//    closing (by the user, or the port lost, with the reason) are announced.
// Every announcement carries a monotonic time stamp taken when the bytes were read or accepted.
// Listeners (the receive box, the status line, the traffic log, the measurement window) read
// nothing from the kit themselves.
//
// The byte counters count what crossed the line since the port was opened or the user set them
// to zero. Closing discards what the line had not taken yet (ours and the driver's queue): those
// bytes are taken back from the sent counter, since they never left.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/serial/LineSettings.h"
#include "platform/serial/RemotePort.h"
#include "platform/serial/SerialKit.h"
#include "protocol/DeviceCommands.h"
#include "traffic/Stamp.h"

class ReplyMonitor;

namespace simulator {
class PtyDevice;
}  // namespace simulator

namespace traffic {

enum class CloseReason { ByUser, Lost };

class PortTraffic : public QObject {
    Q_OBJECT
public:
    explicit PortTraffic(QObject* parent = nullptr);
    ~PortTraffic() override;

    // The port box's name of the simulated device: "模拟设备".
    static QString SimulatedDeviceName();

    // ---- the kit's operations, with its answers ----------------------------------------------
    // `name` is a port name as listed, a device path, or SimulatedDeviceName().
    // A reconnection keeps the counters running, so that they show the gap instead of restarting.
    enum class OpenKind { Fresh, Reconnect };
    platform::SerialError Open(const QString& name, OpenKind kind = OpenKind::Fresh);
    bool IsConnecting() const;
    void CancelOpen();
    static bool IsRemoteName(const QString& name);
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
    // SerialKit::GatherReads): never while a reply is awaited.
    bool ReadsGathering() const { return !m_remoteInUse && m_kit.IsGathering(); }
    bool IsOpen() const;
    QString PortName() const { return m_portName; }      // as it was opened, empty when closed
    QString DevicePath() const;                           // of the open port
    std::int64_t QueuedBytes() const;
    std::uint64_t RefusedWrites() const;
    platform::SerialKit::Settings RequestedSettings() const;
    platform::LineSettings lineSettings() const { return m_line; }

    // ---- what the path keeps ------------------------------------------------------------------
    // The interface mode the reply check follows; a change forgets what the check held.
    void SetMode(protocol::InterfaceMode mode);
    protocol::InterfaceMode Mode() const;
    ReplyMonitor* replyMonitor() const { return m_replyMonitor; }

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

    // The simulated device behind SimulatedDeviceName(); null until it is first opened.
    simulator::PtyDevice* SimulatedDevice() const { return m_simulatedDevice; }

signals:
    void sent(traffic::Stamp at, const QByteArray& bytes);
    void received(traffic::Stamp at, const QByteArray& bytes);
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

private:
    QString StartSimulatedDevice();
    void startOpen(const QString& name, OpenKind kind);
    void onRemoteConnected();
    void onRemoteLineErrors();
    void onLost(const QString& reason);
    platform::SerialError readOnce(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead);
    void announceOpenIfPending();
    void onKitEvent(std::uint32_t eventBits);
    void readWaiting();

    platform::SerialKit m_kit;
    platform::serial::RemotePort m_remote;
    bool m_remoteInUse = false;  // the open (or opening) port is m_remote
    QString m_connectingName;
    OpenKind m_connectingKind = OpenKind::Fresh;
    ReplyMonitor* m_replyMonitor = nullptr;
    simulator::PtyDevice* m_simulatedDevice = nullptr;
    QStringDecoder m_decoder{"GBK"};
    bool m_decoderIdle = true;
    QString m_portName;
    platform::LineSettings m_line{};
    bool m_openPending = false;  // opened, not yet announced: waits for the first Setup
    std::int64_t m_receivedBytes = 0;
    Stamp m_lastReadAt = 0;  // of the last wake-up that read anything, to tell a trickle from a flood
    std::int64_t m_sentBytes = 0;
    std::vector<char> m_readBuffer;
};

}  // namespace traffic
