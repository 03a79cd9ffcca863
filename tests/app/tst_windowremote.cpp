// Ports across the network through the real window: a pseudo-terminal served by ser2net, reached
// as rfc2217:// and socket:// from the port box, used as a local port is; the focus leaving the
// port box that names the open port; a connection that cannot be made; a server that goes away
// and comes back with "断线自动重连"; what a close discards, taken back from the counters.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "DialogHarness.h"
#include "Ser2Net.h"
#include "app/StatusLine.h"
#include "terminal/ReceiveView.h"
#include "TestProgram.h"

class TestWindowRemote : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void remotePortWorksAsALocalOne_data();
    void remotePortWorksAsALocalOne();
    void leavingThePortBoxKeepsThePortOpen_data();
    void leavingThePortBoxKeepsThePortOpen();
    void closeTakesBackWhatNeverLeft();
    void connectionThatCannotBeMadeSaysWhyOnce();
    void lostServerComesBackWithReconnect();
    void reconnectBringsBackTheLostPortWithoutAsking();

private:
    void typePort(const QString& name);
    std::unique_ptr<DialogHarness> h;
};

void TestWindowRemote::init()
{
    if (!Ser2Net::IsInstalled())
        QSKIP("ser2net is not installed (scripts/deps.sh)");
    h = std::make_unique<DialogHarness>();
}

void TestWindowRemote::cleanup()
{
    h.reset();
}

void TestWindowRemote::typePort(const QString& name)
{
    h->portBox()->setEditText(name);
    h->click(IDC_OPEN_PORT);
}

void TestWindowRemote::remotePortWorksAsALocalOne_data()
{
    QTest::addColumn<Ser2Net::Kind>("kind");
    QTest::newRow("rfc2217") << Ser2Net::Kind::Rfc2217;
    QTest::newRow("socket") << Ser2Net::Kind::RawTcp;
}

void TestWindowRemote::remotePortWorksAsALocalOne()
{
    QFETCH(Ser2Net::Kind, kind);
    Ser2Net server(h->pty.slavePath(), kind);
    QVERIFY2(server.start(), server.output().constData());
    typePort(server.url());
    QCOMPARE(h->isPortOpen(), 0);  // connecting in the background
    QCOMPARE(h->statusLine().verdict(), QStringLiteral("正在连接…"));
    QTRY_VERIFY(h->showsPortOpen());
    QCOMPARE(h->caption(IDC_OPEN_PORT), QStringLiteral("断开连接"));

    if (kind == Ser2Net::Kind::Rfc2217) {
        h->choose(IDC_BAUD, h->baudBox()->findText(QStringLiteral("19200")));
        QTRY_COMPARE(h->pty.line().baudRate, 19200);  // the far port follows the baud box
    }

    // A MODBUS request typed as hex, 0xFF bytes both ways, and the reply judged on the line.
    h->clickRadio(IDC_MODE_MODBUS);
    h->setChecked(IDC_HEX_SEND, true);
    h->setText(IDC_SEND_BOX, QStringLiteral("01 03 00 00 00 01 84 0A"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(8), QByteArray::fromHex("010300000001840A"));
    QVERIFY(h->pty.write(QByteArray::fromHex("01030200FFF804")));
    QTRY_VERIFY(h->receiveView()->toPlainText().contains(QStringLiteral("01 03 02 00 FF F8 04 ")));
    QTRY_VERIFY2(h->statusLine().verdict().contains(QStringLiteral("CRC正确")),
                 qPrintable(h->statusLine().verdict()));
    QCOMPARE(h->port().SentBytes(), qint64(8));
    QCOMPARE(h->port().ReceivedBytes(), qint64(7));

    // Used once, the address is listed after the simulated device.
    const int simulated = h->portBox()->findText(DialogHarness::simulatedDevicePortName());
    QCOMPARE(h->portBox()->itemText(simulated + 1), server.url());
    h->click(IDC_OPEN_PORT);
    QVERIFY(h->showsPortClosed());
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowRemote::leavingThePortBoxKeepsThePortOpen_data()
{
    remotePortWorksAsALocalOne_data();
}

void TestWindowRemote::leavingThePortBoxKeepsThePortOpen()
{
    QFETCH(Ser2Net::Kind, kind);
    Ser2Net server(h->pty.slavePath(), kind);
    QVERIFY2(server.start(), server.output().constData());
    h->window().show();
    h->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h->window()));

    // Typed into the box and connected; typed again and the next control clicked: the typed text,
    // now listed, is matched against the list as the box loses the focus.
    for (int typing = 0; typing < 2; ++typing) {
        h->portBox()->setFocus();
        h->portBox()->lineEdit()->selectAll();
        QTest::keyClicks(h->portBox()->lineEdit(), server.url());
        if (typing == 0) {
            h->click(IDC_OPEN_PORT);
            QTRY_VERIFY(h->showsPortOpen());
        }
    }
    QTest::mouseClick(h->baudBox(), Qt::LeftButton);
    h->baudBox()->hidePopup();
    QVERIFY(h->baudBox()->hasFocus());
    QVERIFY(h->isPortOpen());
    QVERIFY(h->showsPortOpen());
    h->setChecked(IDC_HEX_SEND, false);
    h->setText(IDC_SEND_BOX, QStringLiteral("still"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(5), QByteArray("still"));

    // Another port chosen closes it, and the line no longer calls it connected.
    h->choose(IDC_PORT, h->portBox()->findText(DialogHarness::simulatedDevicePortName()));
    QVERIFY(h->showsPortClosed());
    QCOMPARE(h->isPortOpen(), 0);
    QVERIFY2(!h->statusLine().verdict().startsWith(QStringLiteral("已连接")), qPrintable(h->statusLine().verdict()));
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowRemote::closeTakesBackWhatNeverLeft()
{
    // A server that agrees to RFC 2217 and reads only when the test looks.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    typePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.serverPort()));
    QTRY_VERIFY(listener.hasPendingConnections());
    QTcpSocket* client = listener.nextPendingConnection();
    QByteArray received;
    const auto receivedEndsWith = [&](const QByteArray& tail) {
        received += client->readAll();
        return received.endsWith(tail);
    };
    client->write(QByteArray::fromHex("fffd2c"));
    QTRY_VERIFY((received += client->readAll()).contains(QByteArray::fromHex("fffa2c0c03fff0")));
    client->write(QByteArray::fromHex("fffa2c7003fff0"));  // the purge confirmed
    QTRY_VERIFY(h->showsPortOpen());

    h->setChecked(IDC_HEX_SEND, true);
    h->setText(IDC_SEND_BOX, QStringLiteral("41 42"));
    h->click(IDC_SEND);
    QTRY_VERIFY(receivedEndsWith("AB"));
    // Three IACs given, six bytes on the wire: none has left when the port closes.
    h->setText(IDC_SEND_BOX, QStringLiteral("FF FF FF"));
    h->click(IDC_SEND);
    QCOMPARE(h->port().SentBytes(), qint64(5));
    h->click(IDC_OPEN_PORT);
    QVERIFY(h->showsPortClosed());
    QCOMPARE(h->port().SentBytes(), qint64(2));
}

void TestWindowRemote::connectionThatCannotBeMadeSaysWhyOnce()
{
    // Nobody listens on the port a stopped server had.
    std::uint16_t freePort = 0;
    {
        Ser2Net server(h->pty.slavePath(), Ser2Net::Kind::Rfc2217);
        QVERIFY(server.start());
        freePort = server.port();
    }
    typePort(QStringLiteral("rfc2217://127.0.0.1:%1").arg(freePort));
    QTRY_COMPARE(h->boxes.boxes.size(), 1);
    QVERIFY(!h->boxes.boxes[0].text.isEmpty());
    QCOMPARE(h->boxes.boxes[0].title, QStringLiteral("连接"));
    QVERIFY(h->showsPortClosed());
    QCOMPARE(h->isPortOpen(), 0);

    // An address that does not parse is refused the same way.
    typePort(QStringLiteral("rfc2217://127.0.0.1:99999"));
    QTRY_COMPARE(h->boxes.boxes.size(), 2);
    QVERIFY(h->showsPortClosed());
}

void TestWindowRemote::lostServerComesBackWithReconnect()
{
    Ser2Net server(h->pty.slavePath(), Ser2Net::Kind::Rfc2217);
    QVERIFY(server.start());
    h->statusLine().reconnectAction()->setChecked(true);
    typePort(server.url());
    QTRY_VERIFY(h->showsPortOpen());
    h->setChecked(IDC_HEX_SEND, false);
    h->setText(IDC_SEND_BOX, QStringLiteral("before"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(6), QByteArray("before"));

    server.stop();
    QTRY_VERIFY(h->showsPortClosed());
    QTRY_VERIFY(h->statusLine().verdict().startsWith(QStringLiteral("正在重连…")));
    QVERIFY(h->boxes.boxes.isEmpty());  // a lost port is told on the line, not in boxes
    QVERIFY(server.start());
    QTRY_VERIFY_WITH_TIMEOUT(h->showsPortOpen(), 10000);
    QCOMPARE(h->statusLine().verdict(), QStringLiteral("已重新连接"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(6), QByteArray("before"));
    QCOMPARE(h->port().SentBytes(), qint64(12));  // the counters ran on across the gap
}

void TestWindowRemote::reconnectBringsBackTheLostPortWithoutAsking()
{
    // The port box holds other text by the time the port is lost, and the interval box is empty:
    // the lost port comes back all the same, and nothing asks about the interval.
    Ser2Net server(h->pty.slavePath(), Ser2Net::Kind::Rfc2217);
    QVERIFY(server.start());
    h->statusLine().reconnectAction()->setChecked(true);
    typePort(server.url());
    QTRY_VERIFY(h->showsPortOpen());
    const QString opened = h->port().PortName();
    h->portBox()->setEditText(QStringLiteral("/dev/ttyS-typed-but-not-opened"));
    h->click(IDC_CLEAR_RECEIVE);  // reads the controls, the port box's text too
    h->setText(IDC_INTERVAL, QString());

    server.stop();
    QTRY_VERIFY(h->statusLine().verdict().startsWith(QStringLiteral("正在重连…")));
    QVERIFY(server.start());
    QTRY_VERIFY_WITH_TIMEOUT(h->showsPortOpen(), 10000);
    QCOMPARE(h->statusLine().verdict(), QStringLiteral("已重新连接"));
    QCOMPARE(h->port().PortName(), opened);
    QVERIFY(h->boxes.boxes.isEmpty());
}

CORVANE_TEST_MAIN(TestWindowRemote)
#include "tst_windowremote.moc"
