#pragma once
// A MODBUS slave for tests on the master side of a pseudo-terminal. It takes 8-byte requests
// (reads, the only requests the measurement window sends) and does, for each, the next step of
// its script: answer with given register values, answer with an exception, or stay silent.
// When the script is used up it stays silent. It logs what it heard and said, in order, so a test
// can check that requests never overlap.

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

#include "PtyPair.h"
#include "WireFrames.h"

class ModbusPeer : public QObject {
    Q_OBJECT
public:
    struct Step {
        enum Kind { Answer, Exception, Silent } kind = Silent;
        std::vector<std::uint16_t> words;  // Answer
        int exceptionCode = 0;             // Exception
        int delayMs = 0;                   // before answering
    };
    static Step Answer(std::vector<std::uint16_t> words, int delayMs = 0) { return {Step::Answer, std::move(words), 0, delayMs}; }
    static Step Exception(int code) { return {Step::Exception, {}, code, 0}; }
    static Step Silent() { return {}; }

    // Requests from addresses in `addresses` only (empty: any) are heard.
    explicit ModbusPeer(PtyPair& pty, std::vector<int> addresses = {})
        : m_pty(pty), m_addresses(std::move(addresses)), m_notifier(pty.masterFd(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }

    void script(std::vector<Step> steps) { m_script.assign(steps.begin(), steps.end()); }
    // Answers every request with these words once the script is used up.
    void answerAlways(std::vector<std::uint16_t> words) { m_always = std::move(words); }
    // Answers every request, once the script is used up, after `delayMs`, each word the request's
    // start register plus `offset`: a reply tells which request it answers.
    void answerWithStart(std::uint16_t offset, int delayMs)
    {
        m_startOffset = offset;
        m_startDelayMs = delayMs;
    }
    // Requests heard whose CRC was wrong: bytes of two requests mixed, or one cut.
    int badRequests() const { return m_badRequests; }

    const QStringList& log() const { return m_log; }
    int requests() const { return m_requests; }
    // Most requests heard and not yet answered (or passed over) at any moment.
    int maxOutstanding() const { return m_maxOutstanding; }

private:
    void onReadable()
    {
        m_buffer += m_pty.readAvailable();
        while (m_buffer.size() >= 8) {
            const QByteArray request = m_buffer.left(8);
            m_buffer.remove(0, 8);
            handle(request);
        }
    }

    void handle(const QByteArray& request)
    {
        const int address = std::uint8_t(request[0]);
        const int start = std::uint8_t(request[2]) << 8 | std::uint8_t(request[3]);
        const int count = std::uint8_t(request[4]) << 8 | std::uint8_t(request[5]);
        m_log << QStringLiteral("request %1 %2").arg(address).arg(start);
        if (Rtu(request.left(6).toHex(' ').constData()) != request)
            ++m_badRequests;
        if (!m_addresses.empty() && std::find(m_addresses.begin(), m_addresses.end(), address) == m_addresses.end()) {
            return;
        }
        ++m_requests;
        Step step;
        if (!m_script.empty()) {
            step = m_script.front();
            m_script.pop_front();
        } else if (!m_always.empty()) {
            step = Answer(m_always);
        } else if (m_startOffset) {
            step = Answer(std::vector<std::uint16_t>(std::size_t(count), std::uint16_t(start + *m_startOffset)), m_startDelayMs);
        }
        if (step.kind == Step::Silent) {
            return;
        }
        ++m_outstanding;
        m_maxOutstanding = std::max(m_maxOutstanding, m_outstanding);
        QByteArray reply;
        reply.append(char(address));
        if (step.kind == Step::Exception) {
            reply.append(char(request[1] | 0x80));
            reply.append(char(step.exceptionCode));
        } else {
            reply.append(request[1]);
            reply.append(char(2 * count));
            for (int i = 0; i < count; ++i) {
                const std::uint16_t word = i < int(step.words.size()) ? step.words[std::size_t(i)] : 0;
                reply.append(char(word >> 8));
                reply.append(char(word & 0xFF));
            }
        }
        const QByteArray frame = Rtu(reply.toHex(' ').constData());
        auto send = [this, frame, address, start] {
            m_log << QStringLiteral("answer %1 %2").arg(address).arg(start);
            --m_outstanding;
            m_pty.write(frame);
        };
        if (step.delayMs > 0) {
            QTimer::singleShot(step.delayMs, this, send);
        } else {
            send();
        }
    }

    PtyPair& m_pty;
    std::vector<int> m_addresses;
    QSocketNotifier m_notifier;
    std::deque<Step> m_script;
    std::vector<std::uint16_t> m_always;
    QByteArray m_buffer;
    QStringList m_log;
    int m_requests = 0;
    int m_outstanding = 0;
    int m_maxOutstanding = 0;
    int m_badRequests = 0;
    std::optional<std::uint16_t> m_startOffset;
    int m_startDelayMs = 0;
};
