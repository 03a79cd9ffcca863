#pragma once
// The bus scan ("搜索设备"): which addresses answer at the current line settings.
//
// How it works: one request per address, from the first to the last (address 0, the broadcast,
// is never asked). In MODBUS RTU it is a read of one register at the configured start register
// (function 03 or 04): a normal reply or an exception reply, with a right CRC, from that address
// means a device is there. In "TS - RS485" it is the mode's information request to the address:
// any TS frame with a right sum means a device. After the first right reply the scan waits for the
// line to go quiet (a device may answer in more than one frame) and collects what else comes, so
// that no late frame is taken for the next address's answer; without a right reply it moves on
// when the per-address timeout, counted from the request's last byte, runs out. A write the user
// makes meanwhile takes the line first (LineTurns). stop() ends the scan at once.

#include <QObject>
#include <QString>
#include <QTimer>

#include "measure/LineTurns.h"
#include "measure/ModbusPoller.h"
#include "protocol/ReplyScanner.h"

namespace measure {

struct ScanSettings {
    protocol::InterfaceMode mode = protocol::InterfaceMode::ModbusRtu;  // ModbusRtu or TsRs485
    int first = 1;
    int last = 247;
    int timeoutMs = 0;  // 0: DefaultTimeoutMs
    int function = 0x03;
    int startRegister = 0;
};

struct ScanHit {
    int address = 0;
    QString reply;   // what answered, in words
    double elapsedMs = 0;
};

class BusScanner : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAddress = 247;
    // After a right reply, the line must be quiet this long before the next address is asked.
    static constexpr qint64 kQuietNs = 20 * kNsPerMs;

    explicit BusScanner(Writer write, QObject* parent = nullptr);

    void setLineSettings(const platform::LineSettings& line);
    void setTrafficMode(protocol::InterfaceMode mode) { m_turns.setMode(mode); }

    // The longest reply's line time plus kScanMarginMs.
    static int DefaultTimeoutMs(const ScanSettings& settings, const platform::LineSettings& line);
    // The request that asks `address`.
    static QByteArray Request(const ScanSettings& settings, int address);

    // False when the range is empty or outside 1 to 247, or the mode has no addresses.
    bool start(const ScanSettings& settings);
    void stop();
    bool isRunning() const { return m_running; }

public slots:
    void onSent(qint64 at, const QByteArray& bytes);
    void onReceived(qint64 at, const QByteArray& bytes);

signals:
    void progress(int done, int total);
    void found(const measure::ScanHit& hit);
    void finished(bool cancelled);
    void writeFailed(platform::SerialError error);

private:
    enum class State { Idle, Due, Waiting, Settling };
    void askWhenDue();
    void onTimer();
    void nextAddress(Stamp at);
    void finish(bool cancelled);
    QString Describe(const protocol::Reply& reply) const;

    Writer m_write;
    platform::LineSettings m_line = DefaultLine();
    ScanSettings m_settings;
    LineTurns m_turns;
    protocol::ReplyScanner m_scanner;
    QTimer m_timer;
    State m_state = State::Idle;
    bool m_running = false;
    int m_address = 0;
    int m_timeoutMs = 0;
    QByteArray m_request;
    Stamp m_requestEnd = 0;
    Stamp m_nextDue = 0;
    ScanHit m_hit;
};

// An exception code in words: "02 非法数据地址".
QString ModbusExceptionText(std::uint8_t code);

}  // namespace measure
