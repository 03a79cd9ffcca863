/*
 * Polls a register range with one request in the exchange at a time. start() checks the settings,
 * raises the interval to the line minimum, builds the request bytes once and calls ask(). ask()
 * hands the exchange a request held back until m_nextDue, with a callback that counts the send and
 * sets the next due time. onAnswer() updates the statistics, decodes and emits the values, then
 * asks again while running. m_asked holds the outstanding request's id, or 0 when there is none,
 * and stop() cancels that request.
 */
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
    // For example, count 10 gives 1 + 1 + 1 + 20 + 2 = 25 bytes.
    return 5 + 2 * static_cast<std::size_t>(count);
}

}  // namespace

ModbusPoller::ModbusPoller(traffic::Exchange& exchange, QObject* parent) : QObject(parent), m_exchange(exchange) {}

int ModbusPoller::MinimumIntervalMs(const PollSettings& settings, const platform::LineSettings& line)
{
    // The 8-byte request plus the longest reply, rounded up to whole milliseconds: count 10 takes
    // the line time of 33 bytes.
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
    // A type that needs more registers per value than are read could not decode even one value.
    if (s.count < protocol::RegistersPerValue(s.type)) {
        return QStringLiteral("32 位类型至少要读 2 个寄存器");
    }
    // For example, start 65535 with count 2 would reach register 65536, so it is refused.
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
    // Only whole values get a name: count 5 with a 2-register type gives names at offsets 0 and 2,
    // and the fifth register gets none.
    for (int at = 0; at + width <= s.count; at += width) {
        // Slave as two hex digits and register as four; toUpper also turns the "0x" into "0X",
        // which replace() restores. For example, slave 1 and start 0x1a give "01:0x001A".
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
    // A restart while running cancels the outstanding request, so its answer cannot count against
    // the zeroed statistics. runningChanged is emitted only when the state actually turns on.
    const bool wasRunning = m_running;
    m_exchange.cancel(m_asked);
    m_asked = 0;
    m_running = true;
    // The first poll is due at once; after that, each write moves m_nextDue on by one interval.
    m_nextDue = Now();
    emit statsChanged();
    if (!wasRunning) {
        emit runningChanged(true);
    }
    ask();
    return true;
}

void ModbusPoller::stop()
{
    m_exchange.cancel(m_asked);
    m_asked = 0;
    if (m_running) {
        m_running = false;
        emit runningChanged(false);
    }
}

void ModbusPoller::ask()
{
    traffic::Request request;
    request.bytes = m_request;
    request.expect = traffic::Expectation::FrameIn(protocol::InterfaceMode::ModbusRtu);
    request.timeoutMs = ReplyWaitMs(LongestReadReply(m_settings.count), m_line);
    request.notBefore = m_nextDue;
    // The next poll counts from when this request was written, not from when its answer came.
    request.written = [this](Stamp at) {
        ++m_stats.sent;
        m_nextDue = at + m_settings.intervalMs * kNsPerMs;
        emit statsChanged();
    };
    const quint64 id = m_exchange.ask(this, request, [this](const traffic::Answer& answer) { onAnswer(answer); });
    // A request refused at once has been answered inside ask().
    if (m_running && m_asked == 0)
        m_asked = id;
}

void ModbusPoller::onAnswer(const traffic::Answer& answer)
{
    // Cleared first, so that a stop() or start() made from a slot of the signals below does not
    // cancel an id that is already answered.
    m_asked = 0;
    using Outcome = traffic::Answer::Outcome;
    if (answer.outcome == Outcome::NotSent) {
        emit writeFailed(answer.error);
        // With the port closed, retrying can only fail again, so polling ends here.
        if (answer.error == platform::SerialError::NotOpen) {
            stop();
            return;
        }
        // A full send queue: this poll is skipped, the next one tries again.
        m_nextDue = answer.at + m_settings.intervalMs * kNsPerMs;
        if (m_running)
            ask();
        return;
    }
    switch (answer.outcome) {
    case Outcome::Reply: {
        ++m_stats.valid;
        noteTime(answer.latencyMs);
        const auto& modbus = std::get<protocol::ModbusReply>(answer.frame->frame);
        const std::vector<double> values =
            protocol::DecodeValues(modbus.registers(), m_settings.type, m_settings.order, m_settings.decimals);
        emit statsChanged();
        emit samples(answer.at, QVector<double>(values.begin(), values.end()));
        break;
    }
    case Outcome::Exception:
        ++m_stats.exceptions;
        noteTime(answer.latencyMs);
        emit statsChanged();
        break;
    // Every other outcome counts as no reply and adds no time.
    default:
        ++m_stats.noReply;
        emit statsChanged();
        break;
    }
    // A slot of samples() may have stopped or restarted the polling.
    if (m_running && m_asked == 0)
        ask();
}

void ModbusPoller::noteTime(double ms)
{
    // The first timed reply sets both the minimum and the maximum.
    m_stats.minMs = m_stats.timed ? std::min(m_stats.minMs, ms) : ms;
    m_stats.maxMs = m_stats.timed ? std::max(m_stats.maxMs, ms) : ms;
    m_stats.sumMs += ms;
    ++m_stats.timed;
}

}  // namespace measure

#include "moc_ModbusPoller.cpp"
