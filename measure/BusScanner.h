#pragma once
// The bus scan ("搜索设备"): which addresses answer at the current line settings.
//
// How it works: one request per address, from the first to the last (address 0, the broadcast,
// is never asked), each asked through the port session's exchange(). In MODBUS RTU it is a read
// of one register at the configured start register (function 03 or 04): a reply with a right CRC
// from that address (a normal reply, an exception, or one that does not fit the request) means a
// device is there. In "TS - RS485" it is the mode's information request to the address: a TS
// frame with a right sum means a device, unless it carries another address. A late reply from an
// earlier address is never credited to the one asked now: the exchange looks for the answer to
// this request only. After the first right reply the exchange holds the line until it goes quiet
// (a device may answer in more than one frame) and collects what else comes; without a right reply
// the scan moves on when the per-address timeout, counted from the request's last byte, runs out.
// The user's own writes meanwhile take the line first. stop() ends the scan at once.

#include <QObject>
#include <QString>
#include <QTimer>

#include "measure/LineTiming.h"
#include "platform/serial/SerialError.h"
#include "traffic/Exchange.h"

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

    explicit BusScanner(traffic::Exchange& exchange, QObject* parent = nullptr);

    void setLineSettings(const platform::LineSettings& line) { m_line = line; }

    // The longest reply's line time plus kScanMarginMs.
    static int DefaultTimeoutMs(const ScanSettings& settings, const platform::LineSettings& line);
    // The request that asks `address`.
    static QByteArray Request(const ScanSettings& settings, int address);

    // False when the range is empty or outside 1 to 247, or the mode has no addresses.
    bool start(const ScanSettings& settings);
    void stop();
    bool isRunning() const { return m_running; }

signals:
    void progress(int done, int total);
    void found(const measure::ScanHit& hit);
    void finished(bool cancelled);
    void writeFailed(platform::SerialError error);

private:
    void ask(Stamp notBefore);
    void onAnswer(const traffic::Answer& answer);
    void finish(bool cancelled);
    static QString Describe(const protocol::Reply& reply);

    traffic::Exchange& m_exchange;
    platform::LineSettings m_line = DefaultLine();
    ScanSettings m_settings;
    bool m_running = false;
    int m_address = 0;
    int m_timeoutMs = 0;
    quint64 m_asked = 0;
};

}  // namespace measure
