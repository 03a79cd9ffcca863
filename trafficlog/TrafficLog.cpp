/*
 * Turns a port session's signals into rows of a TrafficStore. Writes and events each become a
 * whole row. Reads are merged into the newest received row while they come less than kPauseMs
 * apart and the row has room. Reply verdicts are appended to the description of a still-open row.
 * m_receiveOpen and m_lastReadAt carry the merging state from one read to the next, and every
 * addRow clears it, so any write or event closes the received row. follow() connects the slots,
 * and clear() empties the store and tells views through cleared().
 */
#include "trafficlog/TrafficLog.h"

#include <algorithm>

#include "traffic/PortSession.h"
#include "traffic/ReplyWords.h"
#include "trafficlog/TrafficWords.h"

namespace trafficlog {

namespace {

// Stamps count nanoseconds, so this turns kPauseMs into the stamps' unit.
constexpr traffic::Stamp kNsPerMs = 1'000'000;

}  // namespace

TrafficLog::TrafficLog(QObject* parent) : QObject(parent) {}

TrafficLog::TrafficLog(QString directory, std::uint32_t blockSize, QObject* parent)
    : QObject(parent), m_store(std::move(directory), blockSize)
{
}

void TrafficLog::clear()
{
    m_store.clear();
    // Without this reset, the next read could try to extend a row the emptied store no longer has.
    m_receiveOpen = false;
    emit cleared();
}

void TrafficLog::addRow(traffic::Stamp at, Direction direction, EventKind event, const QByteArray& bytes,
                        const QString& description, const terminal::ReceivedBytes::Span* stored)
{
    TrafficRow row;
    row.at = at;
    // Each row carries the stamp of the latest open, or kNotOpened before any open.
    row.openedAt = m_openedAt;
    row.direction = direction;
    row.event = event;
    row.bytes = bytes;
    row.description = description;
    m_store.append(row, stored);
    m_receiveOpen = false;
}

void TrafficLog::addEvent(traffic::Stamp at, EventKind event, const QString& description)
{
    addRow(at, Direction::Event, event, {}, description);
}

void TrafficLog::onSent(traffic::Stamp at, const QByteArray& bytes)
{
    addRow(at, Direction::Sent, EventKind::None, bytes, DescribeWrite(m_mode, bytes));
}

void TrafficLog::onReceived(traffic::Stamp at, const QByteArray& bytes)
{
    receive(at, bytes, nullptr);
}

void TrafficLog::onReceivedIn(traffic::Stamp at, const QByteArray& bytes, const terminal::ReceivedBytes::Span& stored)
{
    // The stored span is used only when it covers exactly these bytes; otherwise the read is
    // recorded as if unstored.
    receive(at, bytes, stored.size == bytes.size() ? &stored : nullptr);
}

void TrafficLog::receive(traffic::Stamp at, const QByteArray& bytes, const terminal::ReceivedBytes::Span* stored)
{
    if (bytes.isEmpty())
        return;
    // Bytes [from, from + n) of the read, not copied (the store copies what it keeps, at once),
    // and where they are stored, if they are.
    const auto part = [&](qsizetype from, qsizetype n) {
        return QByteArray::fromRawData(bytes.constData() + from, n);
    };
    terminal::ReceivedBytes::Span partStored;
    // partStored is shared, so each returned pointer holds only until the next call; each one is
    // handed straight to the store.
    const auto storedPart = [&](qsizetype from, qsizetype n) -> const terminal::ReceivedBytes::Span* {
        if (!stored)
            return nullptr;
        partStored = {stored->pool, stored->at + from, n};
        return &partStored;
    };
    qsizetype from = 0;
    // The open row is extended only when this read comes under kPauseMs after the previous one.
    // For example, reads at 0 and 30 ms join, while a read at 80 ms (50 ms after 30 ms) starts a
    // new row.
    if (m_receiveOpen && at - m_lastReadAt < kPauseMs * kNsPerMs) {
        // For example, with 1,000 bytes already in the row, a 100-byte read puts 24 bytes here and
        // leaves 76 for the loop below.
        const qsizetype room = qsizetype(kMaxRowBytes - m_store.lastByteCount());
        const qsizetype n = std::min(room, bytes.size());
        m_store.extendLast(part(0, n), storedPart(0, n));
        from = n;
    }
    // What does not fit starts new rows, stamped with this read.
    while (from < bytes.size()) {
        // With no open row, a 2,500-byte read makes rows of 1,024, 1,024 and 452 bytes.
        const qsizetype n = std::min(qsizetype(kMaxRowBytes), bytes.size() - from);
        addRow(at, Direction::Received, EventKind::None, part(from, n), {}, storedPart(from, n));
        from += n;
    }
    // This is set even when the read went entirely into new rows: the last of them keeps taking
    // bytes.
    m_receiveOpen = true;
    m_lastReadAt = at;
}

void TrafficLog::onOpened(traffic::Stamp at, const QString& port, const platform::LineSettings& line)
{
    // The port name is kept for the closing row's words.
    m_port = port;
    m_openedAt = at;
    addEvent(at, EventKind::Opened, OpenedWords(port, line));
}

void TrafficLog::onLineSettingsChanged(traffic::Stamp at, const platform::LineSettings& line)
{
    addEvent(at, EventKind::LineSettingsChanged, LineSettingsChangedWords(line));
}

void TrafficLog::onClosed(traffic::Stamp at, traffic::CloseReason reason, const QString& why)
{
    // The traffic path declares CloseReason { ByUser, Lost }: anything but the first is a loss.
    const bool lost = static_cast<int>(reason) != 0;
    addEvent(at, lost ? EventKind::Lost : EventKind::Closed, ClosedWords(m_port, lost, why));
}

void TrafficLog::onReplyJudged(traffic::Stamp at, const QString& words, bool noReply)
{
    // findOpen returns a negative index when no open row fits. A broadcast verdict looks for the
    // Sent row; any other verdict looks for a Received row that has bytes.
    if (!noReply) {
        // A broadcast is judged right after its write was announced, before any byte can come.
        const bool broadcast = words == DescribeBroadcast();
        const std::int64_t row = m_store.findOpen([broadcast](const RowRecord& r) {
            return broadcast ? r.direction == Direction::Sent : r.direction == Direction::Received && r.byteCount > 0;
        });
        if (row >= 0) {
            const QString& before = m_store.description(row);
            // A second verdict on the same row is joined with a full-width semicolon, so "A" then
            // "B" gives "A；B".
            m_store.setDescription(row, before.isEmpty() ? words : before + QStringLiteral("；") + words);
            return;
        }
    }
    // "无应答", or a verdict whose row is long written: a row of its own.
    addRow(at, Direction::Received, EventKind::None, {}, words);
}

void TrafficLog::setMode(protocol::InterfaceMode mode)
{
    m_mode = mode;
}

void TrafficLog::follow(traffic::PortSession& session)
{
    using traffic::PortSession;
    // The mode is read once here and kept in step by modeChanged, so each write is described in
    // the mode in force when it was sent.
    setMode(session.Mode());
    connect(&session, &PortSession::sent, this, &TrafficLog::onSent);
    // Reads arrive with their storage span, so rows can refer to the session's bytes instead of
    // copying them.
    connect(&session, &PortSession::received, this, &TrafficLog::onReceivedIn);
    connect(&session, &PortSession::opened, this, &TrafficLog::onOpened);
    connect(&session, &PortSession::lineSettingsChanged, this, &TrafficLog::onLineSettingsChanged);
    connect(&session, &PortSession::closed, this, &TrafficLog::onClosed);
    connect(&session, &PortSession::replyJudged, this, &TrafficLog::onReplyJudged);
    connect(&session, &PortSession::modeChanged, this, &TrafficLog::setMode);
}

}  // namespace trafficlog

#include "moc_TrafficLog.cpp"
