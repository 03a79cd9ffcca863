// The MODBUS poller on a real pseudo-terminal: a test slave on the other side answers known
// values, stays silent or answers with exceptions; counts, samples and the order of requests are
// checked.

#include <QSignalSpy>
#include <QTest>

#include "ConsoleSide.h"
#include "ModbusPeer.h"
#include "measure/ModbusPoller.h"
#include "TestProgram.h"

using measure::ModbusPoller;
using measure::PollSettings;
using protocol::ByteOrder;
using protocol::RegisterType;

namespace {

struct Collected {
    QVector<double> values;
    QVector<qint64> stamps;
};

}  // namespace

class TestModbusPoller : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void countsAnswersExceptionsAndSilence();
    void oneReplyGivesEveryValue();
    void onePollOutstandingAtATime();
    void userRequestGoesFirst();
    void intervalRaisedToTheLine();
    void closedPortStopsPolling();
    void sharesTheLineWithCyclicSending();
    void aReplyThatDoesNotFitIsNoValidAnswer();

private:
    void wire(ModbusPoller& poller, Collected& collected);

    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<ConsoleSide> m_console;
    std::unique_ptr<ModbusPeer> m_peer;
};

void TestModbusPoller::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    m_console = std::make_unique<ConsoleSide>(*m_pty);
    QCOMPARE(m_console->openError(), platform::SerialError::Ok);
    m_peer = std::make_unique<ModbusPeer>(*m_pty);
}

void TestModbusPoller::cleanup()
{
    m_peer.reset();
    m_console.reset();
    m_pty.reset();
}

void TestModbusPoller::wire(ModbusPoller& poller, Collected& collected)
{
    poller.setLineSettings({115200, 8, platform::kParityNone, platform::kStopBitsOne});
    connect(&poller, &ModbusPoller::samples, this, [&collected](qint64 at, const QVector<double>& values) {
        collected.values += values;
        collected.stamps += at;
    });
}

void TestModbusPoller::countsAnswersExceptionsAndSilence()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    m_peer->script({ModbusPeer::Answer({1501}), ModbusPeer::Silent(), ModbusPeer::Exception(2),
                    ModbusPeer::Answer({0xFFFF}), ModbusPeer::Exception(4)});

    const qint64 before = measure::Now();
    PollSettings settings;
    settings.slave = 1;
    settings.decimals = 3;
    settings.intervalMs = 1;
    QVERIFY(poller.start(settings));
    const auto answered = [&poller] {
        const auto& s = poller.stats();
        return s.valid + s.exceptions + s.noReply;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answered(), 5, 10000);
    poller.stop();

    const measure::PollStats& stats = poller.stats();
    QCOMPARE(stats.valid, 2);
    QCOMPARE(stats.exceptions, 2);
    QCOMPARE(stats.noReply, 1);
    // A sixth request may have gone before stop(); every request sent reached the slave.
    QVERIFY(stats.sent >= 5);
    QCOMPARE(stats.sent, m_peer->requests());
    QCOMPARE(stats.timed, 4);
    QVERIFY(stats.minMs <= stats.averageMs() && stats.averageMs() <= stats.maxMs);
    QCOMPARE(collected.values, (QVector<double>{1.501, -0.001}));
    QVERIFY(collected.stamps[0] > before && collected.stamps[1] > collected.stamps[0]);
    QVERIFY(collected.stamps[1] <= measure::Now());
    // Every request was the configured read.
    for (const QString& line : m_peer->log()) {
        if (line.startsWith(QLatin1String("request"))) {
            QCOMPARE(line, QStringLiteral("request 1 0"));
        }
    }
}

void TestModbusPoller::oneReplyGivesEveryValue()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    // 1.5f and -2.25f with the low word first (CDAB), and one register left over.
    m_peer->script({ModbusPeer::Answer({0x0000, 0x3FC0, 0x0000, 0xC010, 0x7777})});
    PollSettings settings;
    settings.startRegister = 0x10;
    settings.count = 5;
    settings.type = RegisterType::Float32;
    settings.order = ByteOrder::CDAB;
    settings.intervalMs = 5000;
    QVERIFY(poller.start(settings));
    QTRY_COMPARE(collected.values.size(), 2);
    poller.stop();
    QCOMPARE(collected.values, (QVector<double>{1.5, -2.25}));
    QCOMPARE(ModbusPoller::SeriesNames(settings), (QStringList{"01:0x0010", "01:0x0012"}));
    QCOMPARE(m_peer->log().first(), QStringLiteral("request 1 16"));
}

void TestModbusPoller::onePollOutstandingAtATime()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    // Replies far slower than the interval.
    m_peer->script({ModbusPeer::Answer({1}, 150), ModbusPeer::Answer({2}, 150), ModbusPeer::Answer({3}, 150)});
    PollSettings settings;
    settings.intervalMs = 1;
    QVERIFY(poller.start(settings));
    QTRY_COMPARE(collected.values.size(), 3);
    poller.stop();
    QCOMPARE(collected.values, (QVector<double>{1, 2, 3}));
    QCOMPARE(m_peer->maxOutstanding(), 1);
    QCOMPARE(m_peer->log().mid(0, 6), (QStringList{"request 1 0", "answer 1 0", "request 1 0", "answer 1 0",
                                                   "request 1 0", "answer 1 0"}));
}

void TestModbusPoller::userRequestGoesFirst()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    // The poll is answered at once; the user's request (register 1) only after 200 ms, far past
    // the poll's interval. The next poll must wait for that answer.
    m_peer->script({ModbusPeer::Answer({10}), ModbusPeer::Answer({99}, 200), ModbusPeer::Answer({11})});
    PollSettings settings;
    settings.intervalMs = 50;
    QVERIFY(poller.start(settings));
    QTRY_COMPARE(collected.values.size(), 1);
    QCOMPARE(m_console->write(Rtu("01 03 00 01 00 01")), platform::SerialError::Ok);
    QTRY_COMPARE(collected.values.size(), 2);
    poller.stop();
    QCOMPARE(collected.values, (QVector<double>{10, 11}));
    QCOMPARE(m_peer->log().mid(0, 6), (QStringList{"request 1 0", "answer 1 0", "request 1 1", "answer 1 1",
                                                   "request 1 0", "answer 1 0"}));
    QCOMPARE(poller.stats().sent, 2);
}

void TestModbusPoller::intervalRaisedToTheLine()
{
    const platform::LineSettings slow{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    PollSettings settings;
    settings.count = 10;
    // 8 request bytes and 25 reply bytes of 10 bits at 9600 bit/s: 34.4 ms.
    QCOMPARE(ModbusPoller::MinimumIntervalMs(settings, slow), 35);
    traffic::Exchange exchange([](const QByteArray&) { return platform::SerialError::Ok; }, {});
    ModbusPoller poller(exchange);
    poller.setLineSettings(slow);
    settings.intervalMs = 10;
    QVERIFY(poller.start(settings));
    QCOMPARE(poller.settings().intervalMs, 35);
    poller.stop();
    settings.count = 1;
    settings.type = RegisterType::Int32;
    QVERIFY(!poller.start(settings));
    QVERIFY(!ModbusPoller::Problem(settings).isEmpty());
}

void TestModbusPoller::closedPortStopsPolling()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    m_console->session().Close();
    QSignalSpy failed(&poller, &ModbusPoller::writeFailed);
    QVERIFY(poller.start(PollSettings{}));
    QVERIFY(!poller.isRunning());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().value<platform::SerialError>(), platform::SerialError::NotOpen);
    QCOMPARE(poller.stats().sent, 0);
}

void TestModbusPoller::sharesTheLineWithCyclicSending()
{
    // The user sends a read of register 1 every 10 ms (cyclic sending's path) while the poll of
    // register 0 runs at its fastest; the slave takes 2 ms to answer each.
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    m_peer->answerWithStart(100, 2);
    int userSends = 0;
    QTimer cyclic;
    cyclic.setTimerType(Qt::PreciseTimer);
    connect(&cyclic, &QTimer::timeout, this, [this, &userSends] {
        if (m_console->write(Rtu("01 03 00 01 00 01")) == platform::SerialError::Ok)
            ++userSends;
    });
    cyclic.start(10);
    PollSettings settings;
    settings.intervalMs = 1;
    QVERIFY(poller.start(settings));
    QTest::qWait(1500);
    poller.stop();
    cyclic.stop();
    QTest::qWait(100);

    // Every request arrived whole, and none while another waited for its answer.
    QCOMPARE(m_peer->badRequests(), 0);
    QCOMPARE(m_peer->maxOutstanding(), 1);
    const QStringList log = m_peer->log();
    QVERIFY(log.size() >= 2);
    for (const QString& line : log)
        QVERIFY2(line.endsWith(QLatin1String(" 1 0")) || line.endsWith(QLatin1String(" 1 1")), qPrintable(line));
    // Both senders got turns, and every poll took the answer to its own request.
    QVERIFY2(userSends >= 10 && poller.stats().valid >= 10,
             qPrintable(QStringLiteral("%1 user sends, %2 polls answered").arg(userSends).arg(poller.stats().valid)));
    QCOMPARE(collected.values, QVector<double>(collected.values.size(), 100.0));
    QCOMPARE(poller.stats().noReply, 0);
}

void TestModbusPoller::aReplyThatDoesNotFitIsNoValidAnswer()
{
    ModbusPoller poller(m_console->exchange());
    Collected collected;
    wire(poller, collected);
    m_peer.reset();  // the test answers by hand
    PollSettings settings;
    settings.intervalMs = 5000;
    QVERIFY(poller.start(settings));
    QCOMPARE(m_pty->readExactly(8), Rtu("01 03 00 00 00 01"));
    // A reply to function 04, from the polled address, with a right CRC.
    QVERIFY(m_pty->write(Rtu("01 04 02 00 07")));
    QTRY_COMPARE(poller.stats().noReply, 1);
    poller.stop();
    QCOMPARE(poller.stats().valid, 0);
    QVERIFY(collected.values.isEmpty());
}

CORVANE_TEST_MAIN(TestModbusPoller)
#include "tst_modbuspoller.moc"
