// The pure parts of remote ports: addresses typed into the port box, and the Telnet/RFC 2217
// client layer fed every possible split of its input.

#include <QTest>

#include "WireFrames.h"
#include "platform/serial/PortUrl.h"
#include "platform/serial/TelnetCodec.h"
#include "TestProgram.h"

using platform::serial::ParsePortUrl;
using platform::serial::PortUrl;
using platform::serial::TelnetCodec;

// Registering these enums lets them serve as QTest data columns and be read with QFETCH.
Q_DECLARE_METATYPE(PortUrl::Scheme)
Q_DECLARE_METATYPE(TelnetCodec::ComPortState)

namespace {

// Our opening requests: WILL COM-PORT-OPTION, WILL BINARY, WILL SGA, DO BINARY, DO SGA.
const QByteArray kStart = FromHex("ff fb 2c ff fb 00 ff fb 03 ff fd 00 ff fd 03");

// Collects everything one run of the codec produced, so each split of an input can be compared
// field by field.
struct Decoded {
    QByteArray data;
    QByteArray reply;
    QStringList comPort;  // each reply as hex: command, value
    // The codec's COM-PORT-OPTION state after the last piece has been fed.
    TelnetCodec::ComPortState state;
};

// Uses a fresh codec and calls start() first, so it is in the Asked state as after a real opening.
// The pieces are fed in order into one shared Output, so results accumulate across pieces. Each
// COM-PORT reply becomes hex with the command byte first; command 0x6b with value 00 gives "6b
// 00".
Decoded Decode(const QList<QByteArray>& pieces)
{
    TelnetCodec codec;
    codec.start();
    TelnetCodec::Output out;
    for (const QByteArray& piece : pieces)
        codec.feed(piece, out);
    Decoded d{out.data, out.reply, {}, codec.comPortState()};
    for (const auto& r : out.comPort)
        d.comPort << (QByteArray(1, char(r.command)) + r.value).toHex(' ');
    return d;
}

}  // namespace

// Covers the pure parts with no sockets: URL parsing, remote-name detection, Telnet decoding and
// encoding, limits on hostile input, and wire-byte accounting.
class TestRemoteCodec : public QObject {
    Q_OBJECT
private slots:
    void portUrl_data();
    void portUrl();
    void remotePortName_data();
    void remotePortName();
    void opensWithOurRequests();
    void decodesAnySplit_data();
    void decodesAnySplit();
    void encodes_data();
    void encodes();
    void subnegotiationIsBounded_data();
    void subnegotiationIsBounded();
    void toggledOptionIsAnsweredBoundedly_data();
    void toggledOptionIsAnsweredBoundedly();
    void queuedDataCountsDataBytes_data();
    void queuedDataCountsDataBytes();
};

// Valid rows give the expected scheme, host, port and canonical text. Invalid rows give only a
// fragment that the reason must contain.
void TestRemoteCodec::portUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<PortUrl::Scheme>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("canonicalOrReason");  // the canonical form, or words of the reason

    const auto rfc = PortUrl::Scheme::Rfc2217;
    const auto raw = PortUrl::Scheme::Socket;
    QTest::newRow("rfc2217 name") << "rfc2217://plant-gw.local:2217" << true << rfc << "plant-gw.local" << 2217
                                  << "rfc2217://plant-gw.local:2217";
    QTest::newRow("socket IPv4") << "socket://192.168.1.20:4001" << true << raw << "192.168.1.20" << 4001
                                 << "socket://192.168.1.20:4001";
    QTest::newRow("IPv6 in brackets") << "rfc2217://[fe80::1]:7000" << true << rfc << "fe80::1" << 7000
                                      << "rfc2217://[fe80::1]:7000";
    // The canonical form lowercases the scheme and drops the surrounding spaces, but keeps the
    // host's capitals.
    QTest::newRow("scheme in capitals, spaces") << "  RFC2217://Host:1  " << true << rfc << "Host" << 1
                                                << "rfc2217://Host:1";
    QTest::newRow("highest port") << "socket://h:65535" << true << raw << "h" << 65535 << "socket://h:65535";

    // From here on, the scheme, host and port columns are placeholders that portUrl() never
    // fetches.
    QTest::newRow("not remote") << "/dev/ttyUSB0" << false << rfc << "" << 0 << "不是网络端口地址";
    QTest::newRow("nothing after scheme") << "rfc2217://" << false << rfc << "" << 0 << "缺少主机名和端口号";
    QTest::newRow("no port") << "rfc2217://host" << false << rfc << "" << 0 << "缺少端口号";
    QTest::newRow("empty port") << "socket://host:" << false << rfc << "" << 0 << "缺少端口号";
    QTest::newRow("no host") << "socket://:4001" << false << rfc << "" << 0 << "缺少主机名";
    QTest::newRow("port 0") << "socket://h:0" << false << rfc << "" << 0 << "1 到 65535";
    QTest::newRow("port too big") << "socket://h:65536" << false << rfc << "" << 0 << "1 到 65535";
    QTest::newRow("port with letters") << "socket://h:40a1" << false << rfc << "" << 0 << "不是数字";
    QTest::newRow("negative port") << "socket://h:-1" << false << rfc << "" << 0 << "不是数字";
    QTest::newRow("bare IPv6") << "socket://fe80::1:7000" << false << rfc << "" << 0 << "方括号";
    QTest::newRow("unclosed bracket") << "socket://[fe80::1:7000" << false << rfc << "" << 0 << "右方括号";
    QTest::newRow("bad IPv6") << "socket://[fe80::zz]:7000" << false << rfc << "" << 0 << "IPv6";
    QTest::newRow("IPv4 in brackets") << "socket://[10.0.0.1]:7000" << false << rfc << "" << 0 << "IPv6";
    QTest::newRow("bracket without port") << "socket://[::1]" << false << rfc << "" << 0 << "缺少端口号";
    QTest::newRow("bad IPv4") << "socket://300.1.1.1:7000" << false << rfc << "" << 0 << "IPv4";
    QTest::newRow("short IPv4") << "socket://10.1:7000" << false << rfc << "" << 0 << "IPv4";
    QTest::newRow("space in host") << "socket://my host:7000" << false << rfc << "" << 0 << "无效字符";
    QTest::newRow("path after port") << "rfc2217://h:7000/?ign_set_control" << false << rfc << "" << 0 << "路径";
}

// Scheme, host and port are fetched only for valid rows, since invalid rows leave them unset.
void TestRemoteCodec::portUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonicalOrReason);
    QString reason;
    const std::optional<PortUrl> url = ParsePortUrl(text, &reason);
    QCOMPARE(url.has_value(), valid);
    if (!valid) {
        QVERIFY2(reason.contains(canonicalOrReason), qPrintable(reason));
        return;
    }
    QFETCH(PortUrl::Scheme, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(url->scheme, scheme);
    QCOMPARE(url->host, host);
    QCOMPARE(int(url->port), port);
    QCOMPARE(url->toString(), canonicalOrReason);
    // Comparing the two optionals means a failed reparse would also show up as a mismatch.
    QCOMPARE(ParsePortUrl(url->toString()), url);  // the canonical form reads back the same
}

void TestRemoteCodec::remotePortName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("remote");
    QTest::newRow("rfc2217") << "rfc2217://h:1" << true;
    QTest::newRow("socket, unparsable rest") << "socket://" << true;
    QTest::newRow("capitals and spaces") << " Socket://x" << true;
    QTest::newRow("device path") << "/dev/pts/3" << false;
    QTest::newRow("port name") << "ttyUSB0" << false;
    QTest::newRow("simulated device") << "模拟设备" << false;
    QTest::newRow("other scheme") << "tcp://h:1" << false;
}

void TestRemoteCodec::remotePortName()
{
    QFETCH(QString, text);
    QFETCH(bool, remote);
    QCOMPARE(platform::serial::IsRemotePortName(text), remote);
}

// The opening requests come out of the first start() only, and they move the state to Asked.
void TestRemoteCodec::opensWithOurRequests()
{
    TelnetCodec codec;
    QCOMPARE(codec.start(), kStart);
    QCOMPARE(codec.start(), QByteArray());  // asked once
    QCOMPARE(codec.comPortState(), TelnetCodec::ComPortState::Asked);
}

// Each row gives the whole input, the data that must pass through, the bytes the codec must send
// back, the COM-PORT subnegotiations as hex, and the final state.
void TestRemoteCodec::decodesAnySplit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("comPort");
    QTest::addColumn<TelnetCodec::ComPortState>("state");

    using S = TelnetCodec::ComPortState;
    QTest::newRow("plain data") << FromHex("41 42 00 0d 0a 80 fe") << FromHex("41 42 00 0d 0a 80 fe") << QByteArray()
                                << QStringList() << S::Asked;
    // Each doubled IAC yields one 0xff. For example, "41 ff ff 42 ff ff ff ff" gives "41 ff 42 ff
    // ff".
    QTest::newRow("doubled IAC in data") << FromHex("41 ff ff 42 ff ff ff ff") << FromHex("41 ff 42 ff ff")
                                         << QByteArray() << QStringList() << S::Asked;
    QTest::newRow("server agrees to all we asked")
        << FromHex("ff fd 2c ff fd 00 ff fb 00 ff fd 03 ff fb 03") << QByteArray() << QByteArray() << QStringList()
        << S::Agreed;
    QTest::newRow("ser2net's opening: echo refused, modem state")
        << FromHex("ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c ff fa 2c 6b 00 ff f0")
        << QByteArray() << FromHex("ff fe 01") << QStringList{"6b 00"} << S::Agreed;
    // Five requests draw three refusals, because a repeated request for the same option gets no
    // second answer.
    QTest::newRow("other options refused, once each")
        << FromHex("ff fd 18 ff fd 18 ff fb 05 ff fb 05 ff fd 01") << QByteArray()
        << FromHex("ff fc 18 ff fe 05 ff fc 01") << QStringList() << S::Asked;
    QTest::newRow("server answers our requests with WONT and DONT")
        << FromHex("ff fc 00 ff fe 00 ff fc 03 41") << FromHex("41") << QByteArray() << QStringList() << S::Asked;
    QTest::newRow("server refuses COM-PORT-OPTION") << FromHex("ff fe 2c") << QByteArray() << QByteArray()
                                                    << QStringList() << S::Refused;
    // Only the first switch-off of an option we agreed to is answered; the repeat gets nothing.
    QTest::newRow("agreed option switched off is acknowledged")
        << FromHex("ff fd 00 ff fe 00 ff fe 00") << QByteArray() << FromHex("ff fc 00") << QStringList() << S::Asked;
    // Text before and after the negotiation is joined in the data, with the commands cut out.
    QTest::newRow("banner around the negotiation")
        << QByteArray("Welcome to port 1\r\n") + FromHex("ff fd 2c") + "> "
        << QByteArray("Welcome to port 1\r\n> ") << QByteArray() << QStringList() << S::Agreed;
    QTest::newRow("confirmation with doubled IAC in its value")
        << FromHex("ff fa 2c 65 00 00 ff ff ff ff ff f0 41") << FromHex("41") << QByteArray()
        << QStringList{"65 00 00 ff ff"} << S::Asked;
    QTest::newRow("line-state notification") << FromHex("ff fa 2c 6a 0a ff f0") << QByteArray() << QByteArray()
                                             << QStringList{"6a 0a"} << S::Asked;
    QTest::newRow("other option's subnegotiation ignored")
        << FromHex("ff fa 18 01 ff f0 41") << FromHex("41") << QByteArray() << QStringList() << S::Asked;
    QTest::newRow("NOP, GA and a stray SE ignored")
        << FromHex("ff f1 41 ff f9 42 ff f0") << FromHex("41 42") << QByteArray() << QStringList() << S::Asked;
    // Traced: "0d 00" gives 0d; "0d 0a" is kept; "0d 0d 00" gives "0d 0d"; "00 00" is kept. A NOP
    // between CR and NUL breaks the pair, so "0d ff f1 00" gives "0d 00".
    QTest::newRow("CR NUL is a bare CR in text") << FromHex("0d 00 41 0d 0a 0d 0d 00 00 00 0d ff f1 00")
                                                 << FromHex("0d 41 0d 0a 0d 0d 00 00 0d 00") << QByteArray()
                                                 << QStringList() << S::Asked;
    QTest::newRow("CR NUL kept while the server sends binary")
        << FromHex("ff fb 00 0d 00") << FromHex("0d 00") << QByteArray() << QStringList() << S::Asked;
    // While the server sends binary, CR NUL is kept whole; after it stops, the pair is folded
    // again, and the stop is acknowledged in the reply.
    QTest::newRow("CR NUL folded again once binary ends")
        << FromHex("ff fb 00 0d 00 ff fc 00 0d 00") << FromHex("0d 00 0d") << FromHex("ff fe 00") << QStringList()
        << S::Asked;
    // The unfinished subnegotiation is dropped with no COM-PORT entry, the command that
    // interrupted it is answered, and data resumes.
    QTest::newRow("subnegotiation broken off by a command")
        << FromHex("ff fa 2c 65 00 ff fd 05 41") << FromHex("41") << FromHex("ff fc 05") << QStringList() << S::Asked;
}

// Runs the input whole, split at every point into two pieces, and byte by byte. All of them must
// give the same result, which shows the codec keeps its parse state between feeds. A 7-byte input
// therefore gives 8 runs.
void TestRemoteCodec::decodesAnySplit()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, comPort);
    QFETCH(TelnetCodec::ComPortState, state);

    QList<QList<QByteArray>> splits{{input}};
    for (qsizetype at = 1; at < input.size(); ++at)
        splits.append({input.left(at), input.mid(at)});
    QList<QByteArray> bytes;
    for (char c : input)
        bytes.append(QByteArray(1, c));
    splits.append(bytes);

    for (const QList<QByteArray>& pieces : std::as_const(splits)) {
        const Decoded d = Decode(pieces);
        // Names the split in failure messages, since one row covers many runs.
        const QByteArray where = "split into " + QByteArray::number(pieces.size()) + " pieces, first of " +
                                 QByteArray::number(pieces.front().size());
        QVERIFY2(d.data == data, where + ": data " + d.data.toHex(' '));
        QVERIFY2(d.reply == reply, where + ": reply " + d.reply.toHex(' '));
        QVERIFY2(d.comPort == comPort, where + ": " + d.comPort.join(u'|').toLatin1());
        QVERIFY2(d.state == state, where);
    }
}

// Plain data goes through escape(). Other rows go through comPortCommand(), which wraps the value
// in a subnegotiation and doubles any IAC inside it. 00 01 c2 00 is 0x1c200, which is 115200
// big-endian.
void TestRemoteCodec::encodes_data()
{
    QTest::addColumn<int>("command");  // -1: plain data
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("data without IAC") << -1 << FromHex("00 41 fe") << FromHex("00 41 fe");
    QTest::newRow("data with IAC") << -1 << FromHex("ff 41 ff ff") << FromHex("ff ff 41 ff ff ff ff");
    QTest::newRow("SET-BAUDRATE 115200") << 1 << FromHex("00 01 c2 00") << FromHex("ff fa 2c 01 00 01 c2 00 ff f0");
    QTest::newRow("SET-BAUDRATE with IAC in the value")
        << 1 << FromHex("00 00 ff ff") << FromHex("ff fa 2c 01 00 00 ff ff ff ff ff f0");
    QTest::newRow("PURGE-DATA both") << 12 << FromHex("03") << FromHex("ff fa 2c 0c 03 ff f0");
}

void TestRemoteCodec::encodes()
{
    QFETCH(int, command);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, wire);
    QCOMPARE(command < 0 ? TelnetCodec::escape(value) : TelnetCodec::comPortCommand(std::uint8_t(command), value), wire);
}

// The limit counts decoded bytes. 2*max bytes of 0xff decode to max bytes, so they stay within it.
// The last row never sends the terminator at all.
void TestRemoteCodec::subnegotiationIsBounded_data()
{
    QTest::addColumn<QByteArray>("body");  // between IAC SB 44 and the end
    QTest::addColumn<bool>("ends");        // IAC SE follows
    QTest::addColumn<bool>("fails");
    const int max = TelnetCodec::kMaxSubnegotiation;
    QTest::newRow("longest allowed") << QByteArray(max, 'x') << true << false;
    QTest::newRow("one byte over") << QByteArray(max + 1, 'x') << true << true;
    QTest::newRow("doubled IACs count once each") << QByteArray(max * 2, char(0xff)) << true << false;
    QTest::newRow("never ends") << QByteArray(100000, 'x') << false << true;
}

// The "after" suffix tells the two outcomes apart. On failure it must not appear as data; on
// success it arrives as data after one COM-PORT entry.
void TestRemoteCodec::subnegotiationIsBounded()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ends);
    QFETCH(bool, fails);
    TelnetCodec codec;
    codec.start();
    TelnetCodec::Output out;
    codec.feed(FromHex("ff fa 2c") + body + (ends ? FromHex("ff f0") : QByteArray()) + "after", out);
    QCOMPARE(codec.failed(), fails);
    if (fails) {
        QVERIFY2(codec.failure().contains(QStringLiteral("子协商")), qPrintable(codec.failure()));
        QVERIFY(out.data.isEmpty());  // nothing after giving up is taken as data
        QVERIFY(out.comPort.isEmpty());
    } else {
        QCOMPARE(out.data, QByteArray("after"));
        QCOMPARE(out.comPort.size(), 1);
    }
}

// The answers column is the total reply over all 1000 rounds. It must stay this short however
// often the server flips an option.
void TestRemoteCodec::toggledOptionIsAnsweredBoundedly_data()
{
    QTest::addColumn<QByteArray>("toggle");   // one round of a server switching an option
    QTest::addColumn<QByteArray>("answers");  // all we say to any number of rounds after the first two
    QTest::addColumn<TelnetCodec::ComPortState>("state");
    using S = TelnetCodec::ComPortState;
    // Switched on as we asked, off (acknowledged), then on again refused once.
    QTest::newRow("server's BINARY") << FromHex("ff fb 00 ff fc 00") << FromHex("ff fe 00 ff fe 00") << S::Asked;
    QTest::newRow("our BINARY") << FromHex("ff fd 00 ff fe 00") << FromHex("ff fc 00 ff fc 00") << S::Asked;
    QTest::newRow("our COM-PORT-OPTION") << FromHex("ff fd 2c ff fe 2c") << FromHex("ff fc 2c ff fc 2c")
                                         << S::Refused;
    QTest::newRow("refused before, then toggled")
        << FromHex("ff fc 03 ff fb 03") << FromHex("ff fd 03 ff fe 03 ff fe 03") << S::Asked;
    QTest::newRow("option we never take") << FromHex("ff fb 01 ff fc 01") << FromHex("ff fe 01") << S::Asked;
}

// A thousand rounds would show any reply that grows with each round, or any negotiation loop.
void TestRemoteCodec::toggledOptionIsAnsweredBoundedly()
{
    QFETCH(QByteArray, toggle);
    QFETCH(QByteArray, answers);
    QFETCH(TelnetCodec::ComPortState, state);
    TelnetCodec codec;
    codec.start();
    TelnetCodec::Output out;
    for (int round = 0; round < 1000; ++round)
        codec.feed(toggle, out);
    QCOMPARE(out.reply.toHex(' '), answers.toHex(' '));
    QCOMPARE(codec.comPortState(), state);
}

// WireDataCount pairs escaped wire bytes with the data bytes they carry. dataQueued(W) tells how
// many data bytes lie within the last W wire bytes still queued.
void TestRemoteCodec::queuedDataCountsDataBytes_data()
{
    // Steps: "data HEX" written as data, "other N" bytes of commands written, "ask W D": with the
    // last W wire bytes queued, D data bytes are.
    QTest::addColumn<QStringList>("steps");
    // "data ff41" queues ff ff 41, which is 3 wire bytes and 2 data bytes. Traced: with 8 bytes
    // left, half of that doubled IAC is still queued and still counts, giving 4. A doubled IAC
    // counts as one data byte while its second byte remains, so "ask 1 1" holds.
    QTest::newRow("IACs and a command, taken byte by byte")
        << QStringList{"data ff41", "other 3", "data 42ff", "ask 9 4", "ask 8 4", "ask 7 3", "ask 6 2",
                       "ask 5 2", "ask 4 2", "ask 3 2", "ask 2 1", "ask 1 1", "ask 0 0"};
    // After "ask 3 2", two data bytes are added on top of the 3 remaining wire bytes. That makes 5
    // wire bytes carrying 4 data bytes.
    QTest::newRow("taken in leaps, data added meanwhile")
        << QStringList{"other 15", "data ffffff", "ask 6 3", "ask 3 2", "data 0d0a", "ask 5 4", "ask 2 2",
                       "ask 1 1", "ask 0 0"};
    QTest::newRow("commands only") << QStringList{"other 7", "ask 7 0", "ask 0 0"};
    QTest::newRow("plain data, partly taken") << QStringList{"data 414243", "other 3", "ask 5 2", "ask 3 0"};
}

// Steps run in order against one counter, so each ask sees everything added before it.
void TestRemoteCodec::queuedDataCountsDataBytes()
{
    QFETCH(QStringList, steps);
    platform::serial::WireDataCount count;
    for (const QString& step : steps) {
        const QStringList words = step.split(u' ');
        if (words[0] == u"data") {
            const QByteArray data = QByteArray::fromHex(words[1].toLatin1());
            // The escaped bytes and the original size are passed together, so the counter knows
            // both the wire length and the data length.
            count.addData(TelnetCodec::escape(data), data.size());
        } else if (words[0] == u"other") {
            count.addOther(words[1].toLongLong());
        } else {
            QVERIFY2(count.dataQueued(words[1].toLongLong()) == words[2].toLongLong(), qPrintable(step));
        }
    }
}

CORVANE_TEST_GUILESS_MAIN(TestRemoteCodec)
#include "tst_remotecodec.moc"
