#pragma once
// The traffic log: every write, read and port event of the session as rows, from the traffic
// path's signals, kept whether or not its window was ever opened.
//
// Rows:
//   - a write is one "发送" row with every byte the serial kit accepted for it; when it is one
//     whole frame of the interface mode in use, its description says what it asks;
//   - reads make "接收" rows: a row takes the bytes read until a pause of kPauseMs between two
//     reads (the receive box's line-break rule, judged from the stamps) or kMaxRowBytes,
//     whichever comes first; a write or an event ends it too;
//   - opening, a change of line settings and closing (by the user, or lost with the reason) are
//     "事件" rows;
//   - the status line's verdict on a reply goes into the description of the newest received
//     row (the one whose bytes completed the reply); a reply that never came is a "接收" row of
//     its own, without bytes, that says "无应答". The verdict on a broadcast, which no device
//     answers, is given as the request goes out: it goes into the broadcast's own "发送" row.
//
// follow() wires it to a port session; the slots take the session's signals' parameter lists.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "protocol/DeviceCommands.h"
#include "platform/serial/LineSettings.h"
#include "trafficlog/TrafficStore.h"
#include "trafficlog/TrafficTypes.h"

namespace traffic {
class PortSession;
}  // namespace traffic

namespace trafficlog {

class TrafficLog : public QObject {
    Q_OBJECT
public:
    static constexpr traffic::Stamp kPauseMs = 50;
    static constexpr std::uint32_t kMaxRowBytes = 1024;

    // `directory` and `blockSize` as for TrafficStore.
    explicit TrafficLog(QObject* parent = nullptr);
    TrafficLog(QString directory, std::uint32_t blockSize, QObject* parent = nullptr);

    const TrafficStore& store() const { return m_store; }
    protocol::InterfaceMode mode() const { return m_mode; }
    // Empties the log; what comes next is recorded as before.
    void clear();
    // Records everything `session` announces from now on, its reads where the session stored
    // them, with the session's interface mode.
    void follow(traffic::PortSession& session);

public slots:
    void onSent(traffic::Stamp at, const QByteArray& bytes);
    void onReceived(traffic::Stamp at, const QByteArray& bytes);
    // A read whose bytes are stored among the received bytes at `stored`: its rows refer to
    // them there instead of copying them.
    void onReceivedIn(traffic::Stamp at, const QByteArray& bytes, const terminal::ReceivedBytes::Span& stored);
    void onOpened(traffic::Stamp at, const QString& port, const platform::LineSettings& line);
    void onLineSettingsChanged(traffic::Stamp at, const platform::LineSettings& line);
    void onClosed(traffic::Stamp at, traffic::CloseReason reason, const QString& why);
    void onReplyJudged(traffic::Stamp at, const QString& words, bool noReply);
    // The interface mode in use, for describing writes.
    void setMode(protocol::InterfaceMode mode);

signals:
    // The log was emptied.
    void cleared();

private:
    void addRow(traffic::Stamp at, Direction direction, EventKind event, const QByteArray& bytes,
                const QString& description, const terminal::ReceivedBytes::Span* stored = nullptr);
    void receive(traffic::Stamp at, const QByteArray& bytes, const terminal::ReceivedBytes::Span* stored);
    void addEvent(traffic::Stamp at, EventKind event, const QString& description);

    TrafficStore m_store;
    protocol::InterfaceMode m_mode = protocol::InterfaceMode::TtlRs232;
    QString m_port;
    traffic::Stamp m_openedAt = kNotOpened;
    bool m_receiveOpen = false;          // the last row is a received row still taking bytes
    traffic::Stamp m_lastReadAt = 0;     // of the last read added to it
};

}  // namespace trafficlog
