// What every kind of port promises (platform/serial/Port.h), one table of cases run against each
// port the factory makes: a local tty (a pseudo-terminal), the simulated device, a port on
// ser2net (RFC 2217) and a raw TCP port on the test's own server.

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "PtyPair.h"
#include "Ser2Net.h"
#include "SerialErrorText.h"
#include "TestProgram.h"
#include "simulator/PtyDevice.h"
#include "traffic/PortFactory.h"

using platform::Port;
using platform::SerialError;

namespace {

// The far end of one port under test: what the factory is given, how to take the far end away,
// and where the line settings show.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual QString name() const = 0;
    virtual bool ready() { return true; }
    // Takes the far end away, as an unplug or a server gone would.
    virtual void goAway() = 0;
    // The baud rate the far end's line ended up with; 0 where it cannot tell.
    virtual int baudRate() const { return 0; }
};

class LocalTty : public FarEnd {
public:
    QString name() const override { return pty.slavePath(); }
    bool ready() override { return pty.isValid(); }
    void goAway() override { pty.closeMaster(); }
    int baudRate() const override { return pty.line().baudRate; }
    PtyPair pty;
};

class Simulated : public FarEnd {
public:
    explicit Simulated(traffic::PortFactory& factory) : m_factory(factory) {}
    QString name() const override { return traffic::PortFactory::SimulatedDeviceName(); }
    void goAway() override { m_factory.simulatedDevice()->stop(); }

private:
    traffic::PortFactory& m_factory;
};

class OnSer2Net : public FarEnd {
public:
    OnSer2Net() : server(pty.slavePath(), Ser2Net::Kind::Rfc2217) {}
    QString name() const override { return server.url(); }
    bool ready() override { return Ser2Net::IsInstalled() && pty.isValid() && server.start(); }
    void goAway() override { server.stop(); }
    int baudRate() const override { return pty.line().baudRate; }
    PtyPair pty;
    Ser2Net server;
};

// A raw TCP server of the test's own: takes one client, never reads what it sends.
class OwnServer : public FarEnd {
public:
    OwnServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_client = m_server.nextPendingConnection();
            // A receive buffer that fills at once, so the client's queue backs up.
            m_client->setReadBufferSize(1);
        });
    }
    QString name() const override { return QStringLiteral("socket://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool ready() override { return m_server.isListening(); }
    void goAway() override
    {
        if (m_client)
            m_client->abort();
        m_server.close();
    }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
};

}  // namespace

class TestPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closedPortAnswersNotOpen_data() { transports(); }
    void closedPortAnswersNotOpen();
    void sendQueueIsCapped_data() { transports(); }
    void sendQueueIsCapped();
    void closingDropsTheQueueAndOpensAgain_data() { transports(); }
    void closingDropsTheQueueAndOpensAgain();
    void lossIsReportedOnceWithItsReason_data() { transports(); }
    void lossIsReportedOnceWithItsReason();
    void settingsApplyWhileOpen_data() { transports(); }
    void settingsApplyWhileOpen();

private:
    static void transports();
    // The far end named by the row, the port to it, opened (waiting for a connection).
    bool openRow();

    std::unique_ptr<traffic::PortFactory> m_factory;
    std::unique_ptr<FarEnd> m_far;
    std::unique_ptr<Port> m_port;
};

void TestPort::transports()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"local tty", "simulated device", "rfc2217 on ser2net", "socket on own server"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestPort::init()
{
    m_factory = std::make_unique<traffic::PortFactory>();
    const QString kind = QTest::currentDataTag();
    if (kind == QLatin1String("local tty"))
        m_far = std::make_unique<LocalTty>();
    else if (kind == QLatin1String("simulated device"))
        m_far = std::make_unique<Simulated>(*m_factory);
    else if (kind == QLatin1String("rfc2217 on ser2net"))
        m_far = std::make_unique<OnSer2Net>();
    else
        m_far = std::make_unique<OwnServer>();
    if (!m_far->ready())
        QSKIP("this kind of far end cannot be made here");
    m_port = m_factory->make(m_far->name());
    QVERIFY(m_port);
    QCOMPARE(m_port->name(), m_far->name());
}

void TestPort::cleanup()
{
    m_port.reset();
    m_far.reset();
    m_factory.reset();
}

bool TestPort::openRow()
{
    QSignalSpy done(m_port.get(), &Port::openDone);
    const SerialError result = m_port->Open();
    if (result == SerialError::Pending)
        return done.wait(5000) && m_port->IsOpen();
    return result == SerialError::Ok && m_port->IsOpen();
}

void TestPort::closedPortAnswersNotOpen()
{
    char buffer[16];
    std::int64_t got = -1;
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(m_port->Write("x", 1), SerialError::NotOpen);
        QCOMPARE(m_port->Read(buffer, sizeof buffer, &got), SerialError::NotOpen);
        QCOMPARE(got, std::int64_t(0));
        QCOMPARE(m_port->Setup({9600, 8, platform::kParityNone, platform::kStopBitsOne}), SerialError::NotOpen);
        QCOMPARE(m_port->QueuedBytes(), std::int64_t(0));
        QCOMPARE(m_port->Close(), SerialError::Ok);
        QVERIFY(!m_port->IsOpen());
        QVERIFY(m_port->DevicePath().isEmpty());
        if (round == 0) {
            QVERIFY(openRow());
            QCOMPARE(m_port->Close(), SerialError::Ok);
        }
    }
}

void TestPort::sendQueueIsCapped()
{
    QVERIFY(openRow());
    // A write on an empty queue is taken whole, whatever its size; with that backlog, a further
    // one is refused whole and counted.
    const QByteArray big(4 * 1024 * 1024, 'a');
    QCOMPARE(m_port->Write(big.constData(), big.size()), SerialError::Ok);
    QVERIFY(m_port->QueuedBytes() > Port::kMaxQueuedBytes);
    QCOMPARE(m_port->Write("b", 1), SerialError::QueueFull);
    QCOMPARE(m_port->RefusedWrites(), std::uint64_t(1));
    QVERIFY(m_port->QueuedBytes() <= big.size());
}

void TestPort::closingDropsTheQueueAndOpensAgain()
{
    QVERIFY(openRow());
    QSignalSpy lost(m_port.get(), &Port::lost);
    const QByteArray big(4 * 1024 * 1024, 'a');
    QCOMPARE(m_port->Write(big.constData(), big.size()), SerialError::Ok);
    QCOMPARE(m_port->Close(), SerialError::Ok);
    QVERIFY(!m_port->IsOpen());
    QCOMPARE(m_port->QueuedBytes(), std::int64_t(0));
    QTest::qWait(100);
    QCOMPARE(lost.size(), 0);  // a close is no loss
    QVERIFY(openRow());
    QCOMPARE(m_port->QueuedBytes(), std::int64_t(0));
    QCOMPARE(m_port->Write("c", 1), SerialError::Ok);
}

void TestPort::lossIsReportedOnceWithItsReason()
{
    QVERIFY(openRow());
    QSignalSpy lost(m_port.get(), &Port::lost);
    m_far->goAway();
    QVERIFY(lost.wait(5000));
    QVERIFY(!m_port->IsOpen());
    QVERIFY2(!lost.first().first().toString().isEmpty(), "a loss says why");
    QTest::qWait(200);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_port->Write("x", 1), SerialError::NotOpen);
}

void TestPort::settingsApplyWhileOpen()
{
    QVERIFY(openRow());
    const platform::LineSettings line{19200, 8, platform::kParityNone, platform::kStopBitsTwo};
    m_port->Setup(line);  // a refused setting is no failure of the port
    QVERIFY(m_port->IsOpen());
    QCOMPARE(m_port->RequestedSettings(), (Port::Settings{19200, 8, platform::kParityNone, platform::kStopBitsTwo}));
    if (m_far->baudRate() != 0 || QTest::currentDataTag() == QLatin1String("rfc2217 on ser2net"))
        QTRY_COMPARE(m_far->baudRate(), 19200);
    QCOMPARE(m_port->Write("ok", 2), SerialError::Ok);
}

CORVANE_TEST_GUILESS_MAIN(TestPort)
#include "tst_port.moc"
