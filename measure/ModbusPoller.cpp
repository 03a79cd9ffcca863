#include "measure/ModbusPoller.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/serial/AsBytes.h"

namespace measure {

namespace {

constexpr std::size_t kReadRequestBytes = 8;

// A read reply: address, function, byte count, the registers, CRC.
std::size_t LongestReadReply(int count)
{
    return 5 + 2 * static_cast<std::size_t>(count);
}

}  // namespace

ModbusPoller::ModbusPoller(Writer write, QObject* parent) : QObject(parent), m_write(std::move(write))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ModbusPoller::onTimer);
}

void ModbusPoller::setLineSettings(const platform::LineSettings& line)
{
    m_line = line;
    m_turns.setLine(line);
}

int ModbusPoller::MinimumIntervalMs(const PollSettings& settings, const platform::LineSettings& line)
{
    return static_cast<int>(std::ceil(LineTimeMs(kReadRequestBytes + LongestReadReply(settings.count), line)));
}

QString ModbusPoller::Problem(const PollSettings& s)
{
    if (s.slave < 1 || s.slave > 247) {
        return QStringLiteral("从站地址应在 1 到 247 之间");
    }
    if (s.function != 0x03 && s.function != 0x04) {
        return QStringLiteral("功能码应为 03 或 04");
    }
    if (s.startRegister < 0 || s.startRegister > 0xFFFF) {
        return QStringLiteral("起始寄存器应在 0 到 65535 之间");
    }
    if (s.count < 1 || s.count > int(protocol::kMaxReadRegisters)) {
        return QStringLiteral("寄存器数量应在 1 到 125 之间");
    }
    if (s.count < protocol::RegistersPerValue(s.type)) {
        return QStringLiteral("32 位类型至少要读 2 个寄存器");
    }
    if (s.startRegister + s.count - 1 > 0xFFFF) {
        return QStringLiteral("寄存器超出 65535");
    }
    if (s.decimals < 0 || s.decimals > protocol::kMaxDecimals) {
        return QStringLiteral("小数位数应在 0 到 6 之间");
    }
    return {};
}

QStringList ModbusPoller::SeriesNames(const PollSettings& s)
{
    QStringList names;
    const int width = protocol::RegistersPerValue(s.type);
    for (int at = 0; at + width <= s.count; at += width) {
        names << QStringLiteral("%1:0x%2")
                     .arg(s.slave, 2, 16, QLatin1Char('0'))
                     .arg(s.startRegister + at, 4, 16, QLatin1Char('0'))
                     .toUpper()
                     .replace(QLatin1String("0X"), QLatin1String("0x"));
    }
    return names;
}

bool ModbusPoller::start(const PollSettings& settings)
{
    if (!Problem(settings).isEmpty()) {
        return false;
    }
    m_settings = settings;
    m_settings.intervalMs = std::max(settings.intervalMs, MinimumIntervalMs(settings, m_line));
    const protocol::Bytes request =
        protocol::BuildReadRequest(static_cast<std::uint8_t>(settings.slave), static_cast<std::uint8_t>(settings.function),
                                   static_cast<std::uint16_t>(settings.startRegister),
                                   static_cast<std::uint16_t>(settings.count));
    m_request = QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size()));
    m_stats = {};
    const bool wasRunning = m_running;
    m_running = true;
    m_state = State::Due;
    m_nextDue = Now();
    emit statsChanged();
    if (!wasRunning) {
        emit runningChanged(true);
    }
    sendWhenDue();
    return true;
}

void ModbusPoller::stop()
{
    m_timer.stop();
    m_state = State::Idle;
    m_turns.ownWriteFailed();
    if (m_running) {
        m_running = false;
        emit runningChanged(false);
    }
}

void ModbusPoller::sendWhenDue()
{
    const Stamp now = Now();
    const std::optional<platform::SerialError> sent =
        m_turns.sendOwnWhenFree(m_nextDue, now, m_timer, m_request, m_scanner, m_write);
    if (!sent) {
        m_state = State::Due;
        return;
    }
    if (const platform::SerialError error = *sent; error != platform::SerialError::Ok) {
        emit writeFailed(error);
        if (error == platform::SerialError::NotOpen) {
            stop();
            return;
        }
        // A full send queue: this poll is skipped, the next one tries again.
        m_nextDue = now + m_settings.intervalMs * kNsPerMs;
        m_state = State::Due;
        m_timer.start(m_settings.intervalMs);
        return;
    }
    ++m_stats.sent;
    m_requestEnd = now + static_cast<Stamp>(LineTimeMs(kReadRequestBytes, m_line) * kNsPerMs);
    m_deadline = m_requestEnd + ReplyWaitMs(LongestReadReply(m_settings.count), m_line) * kNsPerMs;
    m_nextDue = now + m_settings.intervalMs * kNsPerMs;
    m_state = State::Waiting;
    m_timer.start(MsUntil(m_deadline, now));
    emit statsChanged();
}

void ModbusPoller::onTimer()
{
    if (m_state == State::Due) {
        sendWhenDue();
    } else if (m_state == State::Waiting) {
        m_scanner.Flush();
        ++m_stats.noReply;
        emit statsChanged();
        finishPoll(Now());
    }
}

void ModbusPoller::onSent(qint64 at, const QByteArray& bytes)
{
    m_turns.noteSent(at, bytes);
}

void ModbusPoller::onReceived(qint64 at, const QByteArray& bytes)
{
    m_turns.noteReceived(at, bytes);
    if (m_state != State::Waiting) {
        return;
    }
    for (const protocol::Reply& reply : m_scanner.Feed(platform::AsBytes(bytes))) {
        const auto* modbus = std::get_if<protocol::ModbusReply>(&reply.frame);
        if (!modbus || !reply.checkOk()) {
            continue;
        }
        if (modbus->kind == protocol::ModbusReply::Kind::Read) {
            ++m_stats.valid;
            noteTime(at);
            const std::vector<std::uint16_t> words = modbus->registers();
            const std::vector<double> values =
                protocol::DecodeValues(words, m_settings.type, m_settings.order, m_settings.decimals);
            emit statsChanged();
            emit samples(at, QVector<double>(values.begin(), values.end()));
        } else if (modbus->kind == protocol::ModbusReply::Kind::Exception) {
            ++m_stats.exceptions;
            noteTime(at);
            emit statsChanged();
        } else {
            continue;
        }
        // A slot of samples() may have stopped the polling.
        if (m_state == State::Waiting) {
            finishPoll(at);
        }
        return;
    }
}

void ModbusPoller::noteTime(Stamp at)
{
    const double ms = std::max<Stamp>(0, at - m_requestEnd) / double(kNsPerMs);
    m_stats.minMs = m_stats.timed ? std::min(m_stats.minMs, ms) : ms;
    m_stats.maxMs = m_stats.timed ? std::max(m_stats.maxMs, ms) : ms;
    m_stats.sumMs += ms;
    ++m_stats.timed;
}

void ModbusPoller::finishPoll(Stamp at)
{
    if (!m_running) {
        return;
    }
    m_state = State::Due;
    m_nextDue = std::max(m_nextDue, at + FrameGapNs(m_line));
    // From the event loop, so a reply handled inside a slot never writes from inside it.
    m_timer.start(MsUntil(std::max(m_nextDue, m_turns.freeAt()), Now()));
}

}  // namespace measure

#include "moc_ModbusPoller.cpp"
