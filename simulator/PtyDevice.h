#pragma once
// The simulated device on a pseudo-terminal: the model (device/SimulatedDevice.h) behind a real
// kernel tty that any program opens like a serial port.
//
// How it works: start() opens a pseudo-terminal pair and keeps only its master side; the slave
// path (portPath) is what a console opens. Everything runs on the thread that called start(),
// driven by its event loop, and nothing blocks it: the master is non-blocking and watched through
// an edge-triggered epoll set behind one QSocketNotifier.
//  - Hearing: bytes from the master go to the model with the time and the line settings the
//    other side gave the tty (tcgetattr on the master reads the slave's: baud rate, and data bits,
//    parity and stop bits for the length of a character). A timer wakes the model when something
//    falls due without input: the silence that ends a MODBUS request, the measurement stream.
//  - Speaking: the model's bytes leave at the line's character rate, as a UART would send them;
//    the device never waits for the receiver: what the other side has no room for is lost, as in
//    a receiver overrun. While the other side's baud rate differs from the device's, what the
//    device sends cannot be decoded there and nothing is delivered.
//  - Restart: when the last program holding the slave closes it, the device takes that as being
//    switched off: it drops what it had still to send and restarts (SimulatedDevice::restart): a
//    new baud-rate code goes on the line, other settings stay. Opens and closes of the slave are
//    followed with inotify, which queues them in order: a program that closes the line and opens
//    it again at once is still seen to have closed it, before anything it sends after. The slave
//    path stays valid until stop(), so the same path opens it again.
//
// Linux only: it relies on epoll, inotify on /dev/pts, and a pty master that reads the slave's
// settings and hangs up while no slave is open.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "device/SimulatedDevice.h"

class QSocketNotifier;

namespace simulator {

class PtyDevice : public QObject {
    Q_OBJECT
public:
    explicit PtyDevice(const device::Identity& identity = {}, QObject* parent = nullptr);
    ~PtyDevice() override;
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Opens the pseudo-terminal and serves on this thread's event loop; the device (re)starts.
    // False, with the reason in *error (when given), if the system has no pseudo-terminal to give.
    // Starting a running device is no error and changes nothing.
    bool start(QString* error = nullptr);
    // Closes the master: a program holding the slave sees the line hang up. The model keeps its
    // state; a later start() is a restart on a new path.
    void stop();
    bool isRunning() const { return m_master >= 0; }
    // The slave's path (/dev/pts/N) while running, else empty.
    QString portPath() const { return m_portPath; }

    // The device itself: its settings and state, readable and settable between events.
    device::SimulatedDevice& model() { return m_model; }
    const device::SimulatedDevice& model() const { return m_model; }

    // Counts since construction: bytes read from the other side (at any baud rate), bytes the
    // device sent and the other side took, and bytes lost because it had no room, listened at
    // another baud rate or hung up first.
    std::int64_t bytesHeard() const { return m_heard; }
    std::int64_t bytesDelivered() const { return m_delivered; }
    std::int64_t bytesLost() const { return m_lost; }

signals:
    // The other side closed the line and the device restarted.
    void restarted();

private:
    void onMasterEvent();
    void followLine();
    void readMaster();
    void lineClosed();
    void serveDue();
    void armDueTimer();
    void enqueue(const device::Bytes& bytes);
    void transmit();
    device::Line currentLine() const;
    device::Micros now() const;

    device::SimulatedDevice m_model;
    int m_master = -1;
    int m_epoll = -1;
    int m_inotify = -1;
    QSocketNotifier* m_masterNotifier = nullptr;
    QSocketNotifier* m_lineNotifier = nullptr;
    int m_holders = 0;  // open descriptions of the slave, other than ours
    QString m_portPath;
    QElapsedTimer m_clock;
    QTimer m_dueTimer;  // the model's next due time
    QTimer m_txTimer;   // the next character's end on the line

    QByteArray m_tx;                  // bytes still to go out, in order
    std::int64_t m_txStartNs = 0;     // when the first of them starts on the line
    std::int64_t m_lineFreeNs = 0;    // when the last character sent so far ends
    std::int64_t m_heard = 0;
    std::int64_t m_delivered = 0;
    std::int64_t m_lost = 0;
};

}  // namespace simulator
