#pragma once
// The live reply check: watches what the console sends and receives and says, for the status
// line, what the last reply was, or that none came.
//
// How it works: the window tells it of every request it writes and hands it every chunk it
// receives (the chunk is only read). A ReplyScanner finds the frames; each verdict() is the
// words of the last frame a chunk completed. After a request that can be answered, a single-shot
// timer waits for a reply whose check is right; when it runs out, what the scanner still holds is
// decided, and "无应答" is said unless a damaged reply came: its words ("校验和错误", "CRC错误")
// then stay, as they tell why no right reply came.
//
// Timing: a write only queues the request, so the moment its last byte leaves is estimated as
// the write's time plus the time on the line of everything queued ahead of it (in the program's
// queue and in the driver's) and of the request itself (bits per character / baud rate). The
// reply time is taken from that moment to the receipt of the chunk that held the reply's last
// byte, even when the reply is decided later (a damaged frame is confirmed only by the bytes
// after it, or when the wait runs out); on a pseudo-terminal, which has no line speed, a reply
// can come before the estimate, and then reads 0 ms.
// The wait for a reply, from the request's last byte: the time the longest possible reply takes
// on the line (what a MODBUS read asks for, 8 bytes for a write, else the largest frame of the
// mode) plus kReplyMarginMs for the device's turnaround and both systems' latency.
// A request sent while an earlier one still waits (cyclic sending faster than the device
// answers) keeps the earlier one's deadline: "无应答" comes once the oldest unanswered one has
// waited its full time. A reply is timed from the request it answers: in MODBUS the scanner
// says which (a reply from another address may answer a later request), elsewhere the oldest.
// Frames that end within the wait are timed, even after the first right one (the device answers
// "获取信息" with an acknowledgement and then its data); frames outside it are shown untimed.

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/DeviceCommands.h"
#include "protocol/ReplyScanner.h"
#include "platform/serial/LineSettings.h"

class ReplyMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kReplyMarginMs = 500;  // traffic::kReplyMarginMs

    explicit ReplyMonitor(QObject* parent = nullptr);

    // The interface mode in use; a change forgets the request and what was held.
    void setMode(protocol::InterfaceMode mode);
    protocol::InterfaceMode mode() const { return m_scanner.Mode(); }

    // `request` was just written whole, with `bytesQueuedAhead` bytes still waiting to go out
    // before it (the serial kit's queue and the driver's output queue together), on a line with
    // the settings `line`.
    void requestSent(QByteArrayView request, const platform::LineSettings& line, qint64 bytesQueuedAhead);
    // A chunk of received bytes, in order.
    void received(QByteArrayView chunk);
    // The port closed: no reply is awaited and nothing is held. The last words stay.
    void reset();

    bool isWaiting() const { return m_noReplyTimer.isActive(); }
    QString lastWords() const { return m_lastWords; }
    // Whether the last words said that no reply came in time.
    bool saidNoReply() const { return m_saidNoReply; }

    // Time of one character on the line: start bit, data bits, parity bit, stop bits.
    static double CharacterTimeMs(const platform::LineSettings& line);
    // How long to wait, from the request's last byte, for a reply of at most `longestReply` bytes.
    static int ReplyTimeoutMs(std::size_t longestReply, const platform::LineSettings& line);

signals:
    void verdict(const QString& words);

private:
    // Where a chunk ended in the stream of received bytes, and when it came.
    struct Chunk {
        std::uint64_t end;
        qint64 atNs;
    };

    void onNoReply();
    void report(const std::vector<protocol::Reply>& replies);
    qint64 receivedAtNs(const protocol::Reply& reply) const;
    void say(const QString& words, bool noReply = false);
    std::optional<qint64> elapsedMs(qint64 nowNs) const;
    // From the request `reply` answers to the chunk that completed it; none outside its wait.
    std::optional<qint64> elapsedMs(const protocol::Reply& reply) const;
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    protocol::ReplyScanner m_scanner;
    QElapsedTimer m_clock;
    QTimer m_noReplyTimer;
    bool m_timing = false;        // a request was sent and its wait has not run out
    qint64 m_requestEndNs = 0;    // estimated moment its last byte left
    qint64 m_deadlineNs = 0;      // end of its wait
    std::deque<Chunk> m_chunks;   // the chunks that may still hold the end of a reply to come
    // MODBUS requests awaited while timing, by the scanner's number: when each one's last byte
    // left and the end of its own wait.
    struct Sent {
        std::uint64_t number;
        qint64 endNs;
        qint64 deadlineNs;
    };
    std::deque<Sent> m_sent;
    int m_timeoutMs = 0;
    bool m_damagedReplyCame = false;  // during the wait, only replies with a wrong check
    QString m_lastWords;
    bool m_saidNoReply = false;
};
