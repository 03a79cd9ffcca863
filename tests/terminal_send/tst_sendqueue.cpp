// The send queue as a user meets it: a send bigger than the queue's cap goes out whole, a send
// the queue cannot take says so, and cyclic sending into a stalled line stays bounded.

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "DialogHarness.h"
#include "TestProgram.h"
#include "WireFrames.h"

using platform::SerialKit;

namespace {
const QString kQueueFull = QStringLiteral("发送队列已满，本次数据未发送，请稍后再试。");

// Numbered text lines with CR LF line ends, at least `size` bytes.
QString TextLines(int size)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("%1 the quick brown fox jumps over the lazy dog\r\n").arg(line, 6, 10, QLatin1Char('0'));
    return text;
}

// The other end of a slow line: reads the pty's master side on a thread of its own at a steady
// rate, so that the window's thread is left to the console.
class SlowLine {
public:
    SlowLine(int masterFd, qint64 bytesPerSecond)
        : m_thread([this, masterFd, bytesPerSecond] { run(masterFd, bytesPerSecond); })
    {
    }
    ~SlowLine()
    {
        m_stop = true;
        m_thread.join();
    }

    qint64 received() const { return m_received; }
    QByteArray data() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }

private:
    void run(int fd, qint64 bytesPerSecond)
    {
        QElapsedTimer clock;
        clock.start();
        char buffer[1024];
        while (!m_stop) {
            const qint64 allowed = bytesPerSecond * clock.nsecsElapsed() / 1'000'000'000 - m_received;
            if (allowed <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, size_t(std::min<qint64>(allowed, sizeof buffer)));
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_data.append(buffer, n);
            m_received += n;
        }
    }

    mutable std::mutex m_mutex;
    QByteArray m_data;
    std::atomic<qint64> m_received{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // last: it starts reading at once
};
}  // namespace

class TestSendQueue : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_h = std::make_unique<DialogHarness>();
        QVERIFY(m_h->pty.isValid());
        QVERIFY(m_h->openPort());
    }
    void cleanup() { m_h.reset(); }

    void largeSendGoesOutWholeWhileTheWindowRuns();
    void refusedSendSaysSoAndLosesNothing();
    void cyclicSendingIntoAStalledLineStaysBounded();

private:
    std::unique_ptr<DialogHarness> m_h;
};

// 300 KB of text, more than four times the send queue's cap, sent with one click into a line
// that takes 64 KB a second: it all arrives, in order, while the window goes on working.
void TestSendQueue::largeSendGoesOutWholeWhileTheWindowRuns()
{
    const QString text = TextLines(300 * 1024);
    const QByteArray expected = text.toLatin1();
    QVERIFY(expected.size() > 4 * SerialKit::kMaxQueuedBytes);
    m_h->setChecked(IDC_HEX_SEND, false);
    m_h->setText(IDC_SEND_BOX, text);

    int beats = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, this, [&beats] { ++beats; });
    heartbeat.start(10);
    SlowLine line(m_h->pty.masterFd(), 64 * 1024);
    m_h->click(IDC_SEND);
    QVERIFY(line.received() < expected.size());  // the click did not wait for the line
    const int beatsAtClick = beats;
    QTRY_VERIFY_WITH_TIMEOUT(line.received() >= expected.size(), 60000);
    QVERIFY(beats - beatsAtClick >= 10);  // the window's timers kept firing meanwhile

    const QByteArray received = line.data();
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QVERIFY(m_h->boxes.boxes.isEmpty());
    QCOMPARE(m_h->port().QueuedBytes(), std::int64_t(0));
}

// While a large send waits for a line nobody reads, a click on "发送" and a command button find
// the queue over its cap: each says so, and the send before them still goes out whole.
void TestSendQueue::refusedSendSaysSoAndLosesNothing()
{
    const QString first = TextLines(200 * 1024);
    m_h->setChecked(IDC_HEX_SEND, false);
    m_h->setText(IDC_SEND_BOX, first);
    m_h->click(IDC_SEND);
    QVERIFY(m_h->boxes.boxes.isEmpty());
    QVERIFY(m_h->port().QueuedBytes() > SerialKit::kMaxQueuedBytes);

    m_h->setText(IDC_SEND_BOX, QStringLiteral("second"));
    m_h->click(IDC_SEND);
    m_h->click(IDC_CONNECT_DEVICE);
    QCOMPARE(m_h->boxes.boxes.size(), 2);
    for (const RecordedBox& box : m_h->boxes.boxes) {
        QCOMPARE(box.text, kQueueFull);
        QCOMPARE(box.title, DialogHarness::appName());
        QCOMPARE(box.buttons, platform::MbButtons::Ok);
        QCOMPARE(box.icon, platform::MbIcon::Warning);
    }
    QCOMPARE(m_h->text(IDC_SEND_BOX), kFrameText);  // the refused frame stays to send by hand

    const QByteArray expected = first.toLatin1();
    const QByteArray received = m_h->pty.readExactly(expected.size(), 30000);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QCOMPARE(m_h->port().QueuedBytes(), std::int64_t(0));
    QVERIFY(m_h->nothingElseSent());
}

// 1000 bytes every millisecond into a line nobody reads: the queue never passes its cap, the
// ticks it cannot take are skipped and counted without a box, and what reaches the line is whole
// texts in order.
void TestSendQueue::cyclicSendingIntoAStalledLineStaysBounded()
{
    QString text = QStringLiteral("<") + QString(998, QLatin1Char('c')) + QStringLiteral(">");
    m_h->setChecked(IDC_HEX_SEND, false);
    m_h->setText(IDC_SEND_BOX, text);
    m_h->setText(IDC_INTERVAL, QStringLiteral("1"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->sendsCyclically(), 1);
    QCOMPARE(m_h->caption(IDC_SEND), QStringLiteral("停止发送"));

    const traffic::PortSession& kit = m_h->port();
    std::int64_t largest = 0;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 largest = std::max(largest, kit.QueuedBytes());
                                 return kit.RefusedWrites() >= 500;
                             }()),
                             30000);
    QVERIFY(largest <= SerialKit::kMaxQueuedBytes);
    QVERIFY(largest > SerialKit::kMaxQueuedBytes - text.size());
    QVERIFY(m_h->boxes.boxes.isEmpty());
    m_h->click(IDC_SEND);  // "停止发送"
    QCOMPARE(m_h->sendsCyclically(), 0);
    QCOMPARE(m_h->caption(IDC_SEND), QStringLiteral("发送"));

    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 received += m_h->pty.readAvailable();
                                 return kit.QueuedBytes() == 0;
                             }()),
                             30000);
    const QByteArray end("#end");
    QCOMPARE(m_h->port().WriteString(end), platform::SerialError::Ok);
    QTRY_VERIFY(([&] {
        received += m_h->pty.readAvailable();
        return received.endsWith(end);
    }()));
    received.chop(end.size());
    const QByteArray one = text.toLatin1();
    QCOMPARE(received.size() % one.size(), 0);
    QVERIFY(received == one.repeated(received.size() / one.size()));
}

CORVANE_TEST_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"
