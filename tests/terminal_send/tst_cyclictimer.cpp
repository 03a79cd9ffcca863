// The timer of cyclic sending: its schedule on a simulated clock (catching up late ticks, dropping
// missed ones after a stall, never firing early), and the live timer's start, stop and limits.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <limits>

#include "terminal/CyclicTimer.h"
#include "TestProgram.h"

using terminal::CyclicSchedule;
using terminal::CyclicTimer;

namespace {
// Nanoseconds in a millisecond. The schedule's times and intervals are in nanoseconds, while
// delayMs answers in whole milliseconds.
constexpr qint64 kMs = 1'000'000;
}

class TestCyclicTimer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void scheduleAfterALateTick_data();
    void scheduleAfterALateTick();
    void delayIsRoundedUp_data();
    void delayIsRoundedUp();
    void keepsTheRateDespiteLateWakeUps_data();
    void keepsTheRateDespiteLateWakeUps();
    void ticksUntilStopped();
    void slotMayStopTheTimer();
    void longestIntervalIsWaited();
};

// Runs before each test function. The pattern matches every message, so any warning fails
// whichever test caused it; longestIntervalIsWaited depends on this.
void TestCyclicTimer::init()
{
    // QTimer complains (and does not run) when given an interval it cannot take.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Each row starts a schedule at 0, delivers tick 1 at deliveredAt, and expects the next tick, its
// due time nextTick * interval, and the wait from deliveredAt. The rows expect the latest tick
// already due, but at least tick 2: at 10 ms, 17 ms gives tick 2 (due 20, wait 3), 29 ms still
// gives tick 2 (overdue, wait 0), and 30 ms reaches tick 3, so tick 2 is skipped.
void TestCyclicTimer::scheduleAfterALateTick_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<qint64>("deliveredAt");  // of tick 1, due at `interval`
    QTest::addColumn<qint64>("nextTick");
    QTest::addColumn<int>("delay");

    QTest::newRow("on time: next one interval on")
        << 10 * kMs << 10 * kMs + 100'000 << qint64(2) << 10;
    QTest::newRow("late: next still due on the schedule, not after the late one")
        << 10 * kMs << 17 * kMs << qint64(2) << 3;
    QTest::newRow("almost two intervals late: next is caught up at once")
        << 10 * kMs << 29 * kMs << qint64(2) << 0;
    QTest::newRow("two intervals late: the missed tick is dropped")
        << 10 * kMs << 30 * kMs << qint64(3) << 0;
    // At 1 ms, 1000.5 ms lies past ticks 2 to 999, so the schedule jumps to tick 1000, due at 1000
    // ms and already overdue, rather than delivering 998 late ticks in a row.
    QTest::newRow("a stall of a second at 1 ms: back on the schedule, no burst")
        << 1 * kMs << 1000 * kMs + 500'000 << qint64(1000) << 0;
}

void TestCyclicTimer::scheduleAfterALateTick()
{
    QFETCH(qint64, interval);
    QFETCH(qint64, deliveredAt);
    QFETCH(qint64, nextTick);
    QFETCH(int, delay);
    CyclicSchedule s;
    s.start(0, interval);
    QCOMPARE(s.nextDue(), interval);
    s.advance(deliveredAt);
    QCOMPARE(s.tick(), nextTick);
    QCOMPARE(s.nextDue(), nextTick * interval);
    // A cap of int max leaves the plain rounded-up wait: 20 ms − 10.1 ms = 9.9 ms gives 10.
    QCOMPARE(s.delayMs(deliveredAt, std::numeric_limits<int>::max()), delay);
}

void TestCyclicTimer::delayIsRoundedUp_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("delay");
    QTest::newRow("due now") << qint64(0) << 1000 << 0;
    QTest::newRow("overdue") << -5 * kMs << 1000 << 0;
    // Rounding is up to the next whole ms: 1 ns and exactly 1 ms both wait 1, and one ns more
    // waits 2. A due or overdue time waits 0, never less.
    QTest::newRow("1 ns") << qint64(1) << 1000 << 1;
    QTest::newRow("exactly 1 ms") << kMs << 1000 << 1;
    QTest::newRow("1 ms and 1 ns") << kMs + 1 << 1000 << 2;
    QTest::newRow("capped") << 5000 * kMs << 1000 << 1000;
    QTest::newRow("2^32 - 1 ms, capped to what QTimer takes")
        << qint64(0xFFFFFFFFu) * kMs << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
}

void TestCyclicTimer::delayIsRoundedUp()
{
    QFETCH(qint64, remaining);
    QFETCH(int, maxMs);
    QFETCH(int, delay);
    CyclicSchedule s;
    // An interval of 2^32 − 1 ms puts nextDue far enough out that each row's now (nextDue minus
    // remaining) stays at or above 0; the largest row puts now at exactly 0.
    s.start(0, 0xFFFFFFFFll * kMs);
    const qint64 now = s.nextDue() - remaining;
    QCOMPARE(s.delayMs(now, maxMs), delay);
}

void TestCyclicTimer::keepsTheRateDespiteLateWakeUps_data()
{
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<qint64>("wakeUpLatency");  // each timer fires this long after it was due
    QTest::addColumn<qint64>("ticksIn10s");
    QTest::newRow("1 ms, wakes 0.2 ms late") << kMs << 200'000ll << 10'000ll;
    QTest::newRow("1 ms, wakes 0.9 ms late") << kMs << 900'000ll << 10'000ll;
    QTest::newRow("10 ms, wakes 3 ms late") << 10 * kMs << 3 * kMs << 1000ll;
    QTest::newRow("100 ms, wakes 1 ms late") << 100 * kMs << kMs << 100ll;
}

void TestCyclicTimer::keepsTheRateDespiteLateWakeUps()
{
    // The event loop is simulated: a timer armed for d ms at t fires at t + d ms + latency, and
    // a delivery takes 50 us. A timer that re-armed after each late tick would lose ticks here.
    QFETCH(qint64, interval);
    QFETCH(qint64, wakeUpLatency);
    QFETCH(qint64, ticksIn10s);
    CyclicSchedule s;
    s.start(0, interval);
    qint64 now = 0;
    qint64 delivered = 0;
    const qint64 end = 10'000 * kMs;
    while (true) {
        // Arms for the rounded-up wait and wakes late by the latency. At 10 ms with 3 ms latency,
        // tick 1 lands at 13 ms. Tick 2, due at 20, is armed for ceil(6.95) = 7 ms from 13.05 and
        // lands at 23.05. Each tick stays about 3 ms late, yet one comes every 10 ms; re-arming 10
        // ms after each late tick would take about 13 ms a tick.
        now += s.delayMs(now, std::numeric_limits<int>::max()) * kMs + wakeUpLatency;
        if (now < s.nextDue())
            continue;
        // Checked only after a wake-up, so the tick due exactly at 10 s still counts: ticks due at
        // 1..10000 ms give 10000 at 1 ms, and 1000 at 10 ms.
        if (s.nextDue() > end)
            break;
        QVERIFY(now >= s.nextDue());  // never before its due time
        ++delivered;
        s.advance(now);
        now += 50'000;
    }
    QCOMPARE(delivered, ticksIn10s);
}

void TestCyclicTimer::ticksUntilStopped()
{
    CyclicTimer timer;
    QSignalSpy ticks(&timer, &CyclicTimer::timeout);
    timer.start(5);
    QVERIFY(timer.isActive());
    // interval() reports the milliseconds as an unsigned value, hence 5u.
    QCOMPARE(timer.interval(), 5u);
    QTRY_VERIFY(ticks.count() >= 3);
    timer.stop();
    QVERIFY(!timer.isActive());
    const auto seen = ticks.count();
    // Six intervals with no new tick show that stop() also ended the ticks.
    QTest::qWait(30);
    QCOMPARE(ticks.count(), seen);
}

void TestCyclicTimer::slotMayStopTheTimer()
{
    CyclicTimer timer;
    QSignalSpy ticks(&timer, &CyclicTimer::timeout);
    // The spy connects first, so it records the tick before stop() runs in the same emission. At 1
    // ms, 20 ms of waiting would bring many more ticks if the stop did not hold.
    connect(&timer, &CyclicTimer::timeout, &timer, &CyclicTimer::stop);
    timer.start(1);
    QTRY_COMPARE(ticks.count(), 1);
    QTest::qWait(20);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(!timer.isActive());
}

void TestCyclicTimer::longestIntervalIsWaited()
{
    CyclicTimer timer;
    QSignalSpy ticks(&timer, &CyclicTimer::timeout);
    // Above the int range QTimer takes. init turns any QTimer warning about it into a failure, and
    // interval() must still report the full value.
    timer.start(0xFFFFFFFFu);  // about 49.7 days
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 0xFFFFFFFFu);
    QTest::qWait(20);
    QCOMPARE(ticks.count(), 0);
    timer.stop();
}

CORVANE_TEST_GUILESS_MAIN(TestCyclicTimer)
#include "tst_cyclictimer.moc"
