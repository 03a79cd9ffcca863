// The simulated device on a real pseudo-terminal, reached through the console's serial kit as the
// window reaches any port: line settings, requests, paced replies, the restart when the line is
// closed and opened again.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "SerialErrorText.h"
#include "platform/serial/SerialKit.h"
#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "simulator/PtyDevice.h"
#include "TestProgram.h"
#include "WireFrames.h"

using platform::SerialKit;
using protocol::InterfaceMode;
using simulator::PtyDevice;

namespace {

constexpr int kReplyTimeoutMs = 3000;

// The console's side of the line: the serial kit and everything it received.
struct Console {
    SerialKit kit;
    QByteArray received;

    Console()
    {
        QObject::connect(&kit, &SerialKit::portEvent, &kit, [this](std::uint32_t) {
            char chunk[100];
            std::int64_t got = 0;
            while (kit.Read(chunk, sizeof chunk, &got) == platform::SerialError::Ok && got > 0) {
                received.append(chunk, got);
            }
        });
    }

    bool open(const QString& path, int baud)
    {
        return kit.Open(path) == platform::SerialError::Ok
            && kit.Setup(baud, 8, platform::kParityNone, platform::kStopBitsOne) == platform::SerialError::Ok;
    }

    bool send(const QByteArray& bytes) { return kit.Write(bytes.constData(), bytes.size()) == platform::SerialError::Ok; }
};

}  // namespace

class TestPtyDevice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersAtItsBaudRate_data();
    void answersAtItsBaudRate();
    void otherBaudRateGetsNoAnswer();
    void repliesTakeTheLineTime();
    void closingAndOpeningAgainIsARestart();
    void stopHangsUpTheLine();

private:
    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<Console> m_console;
};

void TestPtyDevice::init()
{
    m_device = std::make_unique<PtyDevice>();
    QString error;
    QVERIFY2(m_device->start(&error), qPrintable(error));
    QVERIFY(m_device->portPath().startsWith(QLatin1String("/dev/")));
    m_console = std::make_unique<Console>();
}

void TestPtyDevice::cleanup()
{
    m_console.reset();
    m_device.reset();
}

void TestPtyDevice::answersAtItsBaudRate_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("TTL - RS232") << Sent(protocol::GetInfo(InterfaceMode::TtlRs232, 1))
                                 << TsFrame("03 F3 F4") + TsFrame("0A F4 01 03 CC 4C 01 05 01 03");
    QTest::newRow("TS - RS485") << Sent(protocol::DecimalPlace(InterfaceMode::TsRs485, 1, 2))
                                << TsFrame("06 F3 F7 01 80 02");
    QTest::newRow("MODBUS - RTU") << Sent(protocol::GetInfo(InterfaceMode::ModbusRtu, 1))
                                  << Rtu("01 03 06 01 03 CC 4C 01 05");
    // Ended by the silence after it, which the runner's timer notices.
    QTest::newRow("MODBUS, other function") << Rtu("01 04 00 00 00 01") << FromHex("01 84 01 82 C0");
}

void TestPtyDevice::answersAtItsBaudRate()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    QVERIFY(m_console->open(m_device->portPath(), 9600));
    QVERIFY(m_console->send(request));
    QTRY_COMPARE_WITH_TIMEOUT(m_console->received.size(), reply.size(), kReplyTimeoutMs);
    QCOMPARE(m_console->received.toHex(' '), reply.toHex(' '));
}

// Heard at 19200 the request is noise. Had the device answered it, the answer would come before
// the one to the request sent again at 9600, or be counted as lost.
void TestPtyDevice::otherBaudRateGetsNoAnswer()
{
    const QByteArray request = Sent(protocol::GetInfo(InterfaceMode::TtlRs232, 1));
    QVERIFY(m_console->open(m_device->portPath(), 19200));
    QVERIFY(m_console->send(request));
    QTRY_COMPARE_WITH_TIMEOUT(m_device->bytesHeard(), request.size(), kReplyTimeoutMs);

    QCOMPARE(m_console->kit.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne), platform::SerialError::Ok);
    QVERIFY(m_console->send(request));
    const QByteArray reply = TsFrame("03 F3 F4") + TsFrame("0A F4 01 03 CC 4C 01 05 01 03");
    QTRY_COMPARE_WITH_TIMEOUT(m_console->received.size(), reply.size(), kReplyTimeoutMs);
    QCOMPARE(m_console->received.toHex(' '), reply.toHex(' '));
    QCOMPARE(m_device->bytesLost(), 0);
}

// 21 bytes at 9600 bit/s, 10 bits each, need 21.875 ms on a line; the device takes no less.
void TestPtyDevice::repliesTakeTheLineTime()
{
    QVERIFY(m_console->open(m_device->portPath(), 9600));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_console->send(Sent(protocol::GetInfo(InterfaceMode::TtlRs232, 1))));
    QTRY_COMPARE_WITH_TIMEOUT(m_console->received.size(), 21, kReplyTimeoutMs);
    QVERIFY2(clock.nsecsElapsed() >= 21'875'000, qPrintable(QString::number(clock.nsecsElapsed())));
}

// A new baud-rate code waits for the restart; closing the line is the restart, and it also ends
// the measurement stream.
void TestPtyDevice::closingAndOpeningAgainIsARestart()
{
    QSignalSpy restarts(m_device.get(), &PtyDevice::restarted);
    QVERIFY(m_console->open(m_device->portPath(), 9600));
    QVERIFY(m_console->send(Sent(protocol::ConnectDevice())));
    QVERIFY(m_console->send(Sent(protocol::BaudRate(InterfaceMode::TtlRs232, 1, protocol::BaudRateValue(1)))));
    QTRY_VERIFY_WITH_TIMEOUT(m_console->received.endsWith("\r\n"), kReplyTimeoutMs);
    QVERIFY(m_console->received.contains(TsFrame("04 F3 F9 04")));
    QCOMPARE(m_device->model().lineBaudRate(), 9600);
    QCOMPARE(restarts.count(), 0);

    m_console->kit.Close();
    QTRY_COMPARE_WITH_TIMEOUT(restarts.count(), 1, kReplyTimeoutMs);
    QCOMPARE(m_device->model().lineBaudRate(), 19200);
    QVERIFY(!m_device->model().isStreaming());

    m_console->received.clear();
    QVERIFY(m_console->open(m_device->portPath(), 19200));
    QVERIFY(m_console->send(Sent(protocol::GetInfo(InterfaceMode::TtlRs232, 1))));
    const QByteArray reply = TsFrame("03 F3 F4") + TsFrame("0A F4 01 03 CC 4C 01 04 01 03");
    QTRY_COMPARE_WITH_TIMEOUT(m_console->received.size(), reply.size(), kReplyTimeoutMs);
    QCOMPARE(m_console->received.toHex(' '), reply.toHex(' '));
}

void TestPtyDevice::stopHangsUpTheLine()
{
    QVERIFY(m_console->open(m_device->portPath(), 9600));
    QSignalSpy lost(&m_console->kit, &SerialKit::portLost);
    m_device->stop();
    QVERIFY(m_device->portPath().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kReplyTimeoutMs);
    QVERIFY(!m_console->kit.IsOpen());
}

CORVANE_TEST_GUILESS_MAIN(TestPtyDevice)
#include "tst_ptydevice.moc"
