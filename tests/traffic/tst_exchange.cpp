// exchange() on a real pseudo-terminal, the test playing the device: which answer a request gets
// for what comes back, that a late answer to an earlier request is never taken for the next one,
// and that requests and the user's own sends take turns on the line.

#include <QSignalSpy>
#include <QTest>

#include "PtyPair.h"
#include "SerialErrorText.h"
#include "TestProgram.h"
#include "WireFrames.h"
#include "traffic/Exchange.h"
#include "traffic/PortSession.h"

using traffic::Answer;
using traffic::Expectation;
using Outcome = traffic::Answer::Outcome;

// Lets the Outcome enum travel in a QTest data column and come back out through QFETCH in
// answerOf.
Q_DECLARE_METATYPE(traffic::Answer::Outcome)

namespace {

// A session on the pty's slave at 115200 8N1 in `mode`.
struct Console {
    // Sets the mode before opening, and calls Setup even when Open failed; opened alone records
    // whether Open returned Ok, so each test checks it before using the session.
    explicit Console(PtyPair& pty, protocol::InterfaceMode mode)
    {
        session.SetMode(mode);
        opened = session.Open(pty.slavePath()) == platform::SerialError::Ok;
        // Setup follows Open because, as tst_portsession shows, the session announces its opening
        // only once it has line settings.
        session.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne);
    }
    // Asks and waits for the answer.
    Answer ask(const QByteArray& request, Expectation expect, int timeoutMs, QObject* owner)
    {
        // The callback fills this through a reference, so it must outlive the wait, which gives up
        // after 5000 ms.
        std::optional<Answer> got;
        traffic::Request r;
        r.bytes = request;
        r.expect = std::move(expect);
        r.timeoutMs = timeoutMs;
        // Nothing here reads the line, so the request's bytes stay unread on the pty's master; a
        // caller that also talks through the pty must read them itself.
        session.exchange().ask(owner, r, [&got](const Answer& a) { got = a; });
        (void)QTest::qWaitFor([&] { return got.has_value(); }, 5000);
        // An answer that never came within 5 s gives a default-constructed Answer, so the caller's
        // comparisons fail rather than the helper.
        return got.value_or(Answer{});
    }
    traffic::PortSession session;
    bool opened = false;
};

}  // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs answerOf once for each row that answerOf_data adds, each time on a fresh pty and
    // session.
    void answerOf_data();
    void answerOf();
    void aLateAnswerIsNotTheNextRequests();
    void aRequestWaitsForTheUsersRequestAndTheUsersSendForIt();
    void patternAndNothing();
};

void TestExchange::answerOf_data()
{
    // The mode travels as an int and is cast back to InterfaceMode in answerOf.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Outcome>("outcome");
    const int rtu = int(protocol::InterfaceMode::ModbusRtu);
    const int ts485 = int(protocol::InterfaceMode::TsRs485);
    // A Modbus RTU read: address 1, function 03, start register 0x0000, count 1.
    const QByteArray read = Rtu("01 03 00 00 00 01");
    // Byte count 2 and one register, 0x05DD: a reply that fits the request.
    QTest::newRow("read answered") << rtu << read << Rtu("01 03 02 05 DD") << Outcome::Reply;
    // Function 0x83 is 0x03 with the exception bit set, which gives Outcome::Exception rather than
    // a plain reply.
    QTest::newRow("exception") << rtu << read << Rtu("01 83 02") << Outcome::Exception;
    // A frame from the right address with function 04 parses, but it does not answer a 03 request:
    // WrongReply, not NoReply.
    QTest::newRow("04 answering 03") << rtu << read << Rtu("01 04 02 05 DD") << Outcome::WrongReply;
    // One register needs a byte count of 2; a count of 4 carrying two registers does not fit the
    // request.
    QTest::newRow("another byte count") << rtu << read << Rtu("01 03 04 00 01 00 02") << Outcome::WrongReply;
    // A frame from address 2 is not taken as an answer at all, so the wait runs out and the
    // outcome is NoReply.
    QTest::newRow("another address") << rtu << read << Rtu("02 03 02 05 DD") << Outcome::NoReply;
    QByteArray damaged = Rtu("01 03 02 05 DD");
    // Flips bit 0 of the last byte; a frame that no longer checks counts as nothing received,
    // hence NoReply.
    damaged[damaged.size() - 1] = char(damaged.back() ^ 0x01);
    QTest::newRow("wrong CRC") << rtu << read << damaged << Outcome::NoReply;
    // A 06 write is answered by an echo of itself; an echo carrying 8 for the 7 written is a
    // WrongReply.
    QTest::newRow("write echoing other values") << rtu << Rtu("01 06 00 10 00 07") << Rtu("01 06 00 10 00 08")
                                                << Outcome::WrongReply;
    // "TS - RS485": the information request to address 4; frames carrying an address must carry 4.
    const QByteArray info = FromHex("AA 55 04 F4 04 80 01 7C");
    QTest::newRow("TS frame of the address") << ts485 << info << FromHex("AA 55 05 F4 04 80 07 01 84") << Outcome::Reply;
    // A TS frame that carries no address is still accepted as the answer.
    QTest::newRow("TS frame without an address") << ts485 << info << FromHex("AA 55 05 F3 F4 04 80 02 70")
                                                 << Outcome::Reply;
    // As with Modbus, a frame for another address is no answer: the wait runs out with NoReply.
    QTest::newRow("TS frame of another address") << ts485 << info << FromHex("AA 55 05 F4 05 80 07 01 85")
                                                 << Outcome::NoReply;
}

void TestExchange::answerOf()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(Outcome, outcome);
    PtyPair pty;
    Console console(pty, protocol::InterfaceMode(mode));
    QVERIFY(console.opened);
    std::optional<Answer> got;
    traffic::Request r;
    r.bytes = request;
    r.expect = Expectation::FrameIn(protocol::InterfaceMode(mode));
    // The 150 ms wait ends the NoReply rows soon after the reply is written, well inside
    // QTRY_VERIFY's default 5 s.
    r.timeoutMs = 150;
    console.session.exchange().ask(this, r, [&got](const Answer& a) { got = a; });
    // Reading the request off the master first proves it left before the reply is written, so no
    // reply can arrive ahead of its request.
    QCOMPARE(pty.readExactly(int(request.size())), request);
    QVERIFY(pty.write(reply));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->outcome, outcome);
    // Every outcome, NoReply included, carries words.
    QVERIFY(!got->words.isEmpty());
    // Only outcomes that came with a frame carry one and a latency; for NoReply neither is
    // checked.
    if (outcome != Outcome::NoReply) {
        QVERIFY(got->frame.has_value());
        QVERIFY(got->latencyMs >= 0);
    }
}

void TestExchange::aLateAnswerIsNotTheNextRequests()
{
    // Each mode gets its own pty and session, so nothing from the first pass is left on the line.
    for (const auto mode : {protocol::InterfaceMode::ModbusRtu, protocol::InterfaceMode::TsRs485}) {
        PtyPair pty;
        Console console(pty, mode);
        QVERIFY(console.opened);
        const bool rtu = mode == protocol::InterfaceMode::ModbusRtu;
        const QByteArray ask1 = rtu ? Rtu("01 03 00 00 00 01") : FromHex("AA 55 04 F4 01 80 01 79");
        const QByteArray ask2 = rtu ? Rtu("02 03 00 00 00 01") : FromHex("AA 55 04 F4 02 80 01 7A");
        const QByteArray lateFrom1 = rtu ? Rtu("01 03 02 00 2A") : FromHex("AA 55 05 F4 01 80 07 01 81");
        // Address 1 stays silent past its wait; its answer comes while address 2 is asked.
        const Answer first = console.ask(ask1, Expectation::FrameIn(mode), 30, this);
        // No reply is written within the 30 ms wait, and ask1's bytes are left unread on the
        // master for now.
        QCOMPARE(first.outcome, Outcome::NoReply);
        std::optional<Answer> second;
        traffic::Request r;
        r.bytes = ask2;
        r.expect = Expectation::FrameIn(mode);
        r.timeoutMs = 150;
        console.session.exchange().ask(this, r, [&second](const Answer& a) { second = a; });
        // Both requests are read together, ask1 first: ask2 went out only after ask1's turn had
        // ended.
        QCOMPARE(pty.readExactly(int(ask1.size() + ask2.size())), ask1 + ask2);
        // The reply to ask1 arrives inside ask2's 150 ms wait; it must not become ask2's answer.
        QVERIFY(pty.write(lateFrom1));
        QTRY_VERIFY(second.has_value());
        // ask2 ends as though nothing came, although a well-formed frame arrived during its wait.
        QCOMPARE(second->outcome, Outcome::NoReply);
    }
}

void TestExchange::aRequestWaitsForTheUsersRequestAndTheUsersSendForIt()
{
    PtyPair pty;
    Console console(pty, protocol::InterfaceMode::ModbusRtu);
    QVERIFY(console.opened);
    // The user's own request has the line until its reply came: the exchange's waits.
    const QByteArray user = Rtu("01 03 00 01 00 01");
    // Written straight through the session, not through exchange().
    QCOMPARE(console.session.WriteString(user), platform::SerialError::Ok);
    std::optional<Answer> got;
    traffic::Request r;
    r.bytes = Rtu("01 03 00 00 00 01");
    r.expect = Expectation::FrameIn(protocol::InterfaceMode::ModbusRtu);
    // Queued behind the user's request; the callback records whichever answer this request gets.
    console.session.exchange().ask(this, r, [&got](const Answer& a) { got = a; });
    QCOMPARE(pty.readExactly(int(user.size())), user);
    QTest::qWait(50);
    // After 50 ms only the user's request has reached the master.
    QVERIFY(pty.readAvailable().isEmpty());
    // This reply, register value 1, ends the user's turn and lets the queued request out.
    QVERIFY(pty.write(Rtu("01 03 02 00 01")));
    QCOMPARE(pty.readExactly(int(r.bytes.size())), r.bytes);
    // While it waits for its answer, a send of the user's waits for the end of its turn.
    QCOMPARE(console.session.WriteString("text"), platform::SerialError::Ok);
    QTest::qWait(30);
    // WriteString returned Ok above, yet 30 ms later "text" is still not on the line.
    QVERIFY(pty.readAvailable().isEmpty());
    QVERIFY(pty.write(Rtu("01 03 02 00 02")));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->outcome, Outcome::Reply);
    // The register is 2, so the answer taken is the reply written after the request, not the
    // user's earlier reply of 1.
    QCOMPARE(std::get<protocol::ModbusReply>(got->frame->frame).registers(), (std::vector<std::uint16_t>{2}));
    // With the turn over, the held user send reaches the line.
    QCOMPARE(pty.readExactly(4), QByteArray("text"));
}

void TestExchange::patternAndNothing()
{
    PtyPair pty;
    Console console(pty, protocol::InterfaceMode::TtlRs232);
    QVERIFY(console.opened);
    std::optional<Answer> got;
    traffic::Request r;
    // In TtlRs232 mode the request is plain bytes, and its answer is found by a pattern.
    r.bytes = "READ?\r\n";
    // The pattern needs the whole line, line ending included, so a partial line gives no answer
    // yet.
    r.expect = Expectation::Matching(QRegularExpression(QStringLiteral("值=(\\d+)\r\n")));
    r.timeoutMs = 2000;
    console.session.exchange().ask(this, r, [&got](const Answer& a) { got = a; });
    QCOMPARE(pty.readExactly(7), QByteArray("READ?\r\n"));
    QVERIFY(pty.write(QByteArray("\xD6\xB5=4")));  // GBK 值, split from the rest
    QTest::qWait(20);
    // After the first part alone the pattern cannot match, so there is still no answer 20 ms
    // later.
    QVERIFY(!got.has_value());
    QVERIFY(pty.write("2\r\n"));
    QTRY_VERIFY(got.has_value());
    QCOMPARE(got->outcome, Outcome::Reply);
    // The text is decoded from GBK and equals the full line received, line ending included.
    QCOMPARE(got->text, QStringLiteral("值=42\r\n"));

    // Nothing awaited: the turn ends once the request is on the line; a refused one says why.
    const Answer none = console.ask("bye", Expectation::Nothing(), 0, this);
    // With Nothing() and a timeout of 0, the request ends as soon as it is written, and the
    // outcome reads NoReply.
    QCOMPARE(none.outcome, Outcome::NoReply);
    // Closing first means the next request cannot be written.
    console.session.Close();
    const Answer closed = console.ask("again", Expectation::Nothing(), 0, this);
    // NotSent marks a request that never reached the line, and error carries the port's own
    // result.
    QCOMPARE(closed.outcome, Outcome::NotSent);
    QCOMPARE(closed.error, platform::SerialError::NotOpen);
}

CORVANE_TEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
