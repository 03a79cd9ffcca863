#pragma once
// Polling MODBUS registers over the port, whatever interface mode the console is in.
//
// How it works: one read request (03 or 04) is outstanding at a time. It goes out through the
// traffic path's write (so the receive box and the status line see it as any request); its reply
// is found in the received chunks by a ReplyScanner in MODBUS mode, which knows the address,
// function and byte count to expect. The poll waits for that reply or for the status line's wait
// (the longest reply's line time plus kReplyMarginMs, from the request's last byte), then the
// next one goes out one interval after the previous one went, or at once when that is past,
// always after the 3.5-character silence that ends a frame. A write the user makes meanwhile
// takes the line first (LineTurns); the poll follows once that request's reply has come or its
// wait has run out.
//
// What counts: 已发送, every request the port accepted; 有效应答, a reply with a right CRC;
// 异常应答, an exception reply with a right CRC; 无应答, no right reply within the wait (a reply
// with a wrong CRC counts here too). 用时 is from the request's last byte to the arrival of the
// reply's last byte, as the status line measures it.
// Each decoded value is a sample stamped with the arrival of the chunk that completed the reply.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

#include "measure/LineTiming.h"
#include "measure/LineTurns.h"
#include "platform/serial/SerialKit.h"
#include "protocol/RegisterValues.h"
#include "protocol/ReplyScanner.h"

namespace measure {

struct PollSettings {
    int slave = 1;           // 1 to 247
    int function = 0x03;     // 0x03 or 0x04
    int startRegister = 0;   // 0 to 65535
    int count = 1;           // 1 to 125
    protocol::RegisterType type = protocol::RegisterType::Int16;
    protocol::ByteOrder order = protocol::ByteOrder::ABCD;
    int decimals = 0;        // 0 to 6
    int intervalMs = 1000;
    bool operator==(const PollSettings&) const = default;
};

struct PollStats {
    qint64 sent = 0;
    qint64 valid = 0;
    qint64 exceptions = 0;
    qint64 noReply = 0;
    qint64 timed = 0;       // replies timed (valid and exception)
    double minMs = 0;
    double maxMs = 0;
    double sumMs = 0;
    double averageMs() const { return timed ? sumMs / double(timed) : 0; }
};

class ModbusPoller : public QObject {
    Q_OBJECT
public:
    explicit ModbusPoller(Writer write, QObject* parent = nullptr);

    void setLineSettings(const platform::LineSettings& line);
    // The mode of the console's traffic, for judging the user's own requests.
    void setTrafficMode(protocol::InterfaceMode mode) { m_turns.setMode(mode); }

    // The shortest interval the line allows: the request's and the longest reply's line time.
    static int MinimumIntervalMs(const PollSettings& settings, const platform::LineSettings& line);
    // Empty when the settings can be polled, else what is wrong (in the window's words).
    static QString Problem(const PollSettings& settings);
    // One series name per decoded value: the slave and the value's first register.
    static QStringList SeriesNames(const PollSettings& settings);

    // Starts polling (statistics start from zero); the interval is raised to the minimum. False
    // when the settings are wrong.
    bool start(const PollSettings& settings);
    void stop();
    bool isRunning() const { return m_running; }
    const PollSettings& settings() const { return m_settings; }
    const PollStats& stats() const { return m_stats; }

public slots:
    void onSent(qint64 at, const QByteArray& bytes);
    void onReceived(qint64 at, const QByteArray& bytes);

signals:
    // The values one right reply held, in register order.
    void samples(qint64 at, const QVector<double>& values);
    void statsChanged();
    // A write the port refused; NotOpen stops the polling.
    void writeFailed(platform::SerialError error);
    void runningChanged(bool running);

private:
    enum class State { Idle, Due, Waiting };
    void sendWhenDue();
    void onTimer();
    void finishPoll(Stamp at);
    void noteTime(Stamp at);

    Writer m_write;
    platform::LineSettings m_line = DefaultLine();
    PollSettings m_settings;
    PollStats m_stats;
    LineTurns m_turns;
    protocol::ReplyScanner m_scanner{protocol::InterfaceMode::ModbusRtu};
    QByteArray m_request;
    QTimer m_timer;
    State m_state = State::Idle;
    bool m_running = false;
    Stamp m_nextDue = 0;
    Stamp m_requestEnd = 0;
    Stamp m_deadline = 0;
};

}  // namespace measure
