#include "measure/BusScanner.h"

#include <algorithm>
#include <span>

#include "platform/serial/AsBytes.h"

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/RegisterValues.h"

namespace measure {

namespace {

QString Hex(const protocol::Bytes& bytes)
{
    return QString::fromLatin1(platform::ToByteArray(bytes).toHex(' ').toUpper());
}

}  // namespace

QString ModbusExceptionText(std::uint8_t code)
{
    const char* name = nullptr;
    switch (code) {
    case 0x01: name = "非法功能"; break;
    case 0x02: name = "非法数据地址"; break;
    case 0x03: name = "非法数据值"; break;
    case 0x04: name = "从站设备故障"; break;
    case 0x05: name = "确认"; break;
    case 0x06: name = "从站设备忙"; break;
    case 0x08: name = "存储奇偶性差错"; break;
    case 0x0A: name = "不可用网关路径"; break;
    case 0x0B: name = "网关目标设备响应失败"; break;
    default: name = "未知异常"; break;
    }
    return QStringLiteral("%1 %2").arg(code, 2, 16, QLatin1Char('0')).toUpper().arg(QString::fromUtf8(name));
}

BusScanner::BusScanner(Writer write, QObject* parent) : QObject(parent), m_write(std::move(write))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BusScanner::onTimer);
}

void BusScanner::setLineSettings(const platform::LineSettings& line)
{
    m_line = line;
    m_turns.setLine(line);
}

QByteArray BusScanner::Request(const ScanSettings& settings, int address)
{
    const auto a = static_cast<std::uint8_t>(address);
    if (settings.mode == protocol::InterfaceMode::ModbusRtu) {
        return platform::ToByteArray(protocol::BuildReadRequest(a, static_cast<std::uint8_t>(settings.function),
                                               static_cast<std::uint16_t>(settings.startRegister), 1));
    }
    const protocol::Command info = protocol::GetInfo(protocol::InterfaceMode::TsRs485, a);
    return platform::ToByteArray(protocol::BuildTsFrame(info.bytes).value_or(protocol::Bytes{}));
}

int BusScanner::DefaultTimeoutMs(const ScanSettings& settings, const platform::LineSettings& line)
{
    protocol::ReplyScanner scanner(settings.mode);
    const QByteArray request = Request(settings, 1);
    scanner.Expect(platform::AsBytes(request));
    return ReplyWaitMs(scanner.LongestReply(), line, kScanMarginMs);
}

bool BusScanner::start(const ScanSettings& settings)
{
    if (settings.first < 1 || settings.last > kMaxAddress || settings.first > settings.last ||
        (settings.mode != protocol::InterfaceMode::ModbusRtu && settings.mode != protocol::InterfaceMode::TsRs485)) {
        return false;
    }
    m_settings = settings;
    m_timeoutMs = settings.timeoutMs > 0 ? settings.timeoutMs : DefaultTimeoutMs(settings, m_line);
    m_scanner.SetMode(settings.mode);
    m_address = settings.first;
    m_running = true;
    m_nextDue = Now();
    emit progress(0, settings.last - settings.first + 1);
    askWhenDue();
    return true;
}

void BusScanner::stop()
{
    if (m_running) {
        finish(true);
    }
}

void BusScanner::finish(bool cancelled)
{
    m_timer.stop();
    m_turns.ownWriteFailed();
    m_state = State::Idle;
    m_running = false;
    emit finished(cancelled);
}

void BusScanner::askWhenDue()
{
    const Stamp now = Now();
    m_request = Request(m_settings, m_address);
    const std::optional<platform::SerialError> sent =
        m_turns.sendOwnWhenFree(m_nextDue, now, m_timer, m_request, m_scanner, m_write);
    if (!sent) {
        m_state = State::Due;
        return;
    }
    if (*sent != platform::SerialError::Ok) {
        emit writeFailed(*sent);
        finish(true);
        return;
    }
    m_requestEnd = now + static_cast<Stamp>(LineTimeMs(static_cast<std::size_t>(m_request.size()), m_line) * kNsPerMs);
    m_hit = {};
    m_state = State::Waiting;
    m_timer.start(MsUntil(m_requestEnd + m_timeoutMs * kNsPerMs, now));
}

void BusScanner::onTimer()
{
    if (m_state == State::Due) {
        askWhenDue();
    } else if (m_state == State::Waiting) {
        m_scanner.Flush();
        nextAddress(Now());
    } else if (m_state == State::Settling) {
        emit found(m_hit);
        nextAddress(Now());
    }
}

void BusScanner::nextAddress(Stamp at)
{
    emit progress(m_address - m_settings.first + 1, m_settings.last - m_settings.first + 1);
    if (!m_running) {
        return;
    }
    if (m_address >= m_settings.last) {
        finish(false);
        return;
    }
    ++m_address;
    m_nextDue = at + FrameGapNs(m_line);
    m_state = State::Due;
    m_timer.start(MsUntil(std::max(m_nextDue, m_turns.freeAt()), Now()));
}

void BusScanner::onSent(qint64 at, const QByteArray& bytes)
{
    m_turns.noteSent(at, bytes);
}

void BusScanner::onReceived(qint64 at, const QByteArray& bytes)
{
    m_turns.noteReceived(at, bytes);
    if (m_state != State::Waiting && m_state != State::Settling) {
        return;
    }
    for (const protocol::Reply& reply : m_scanner.Feed(platform::AsBytes(bytes))) {
        if (!reply.checkOk()) {
            continue;
        }
        const auto* modbus = std::get_if<protocol::ModbusReply>(&reply.frame);
        if (modbus && modbus->kind != protocol::ModbusReply::Kind::Read &&
            modbus->kind != protocol::ModbusReply::Kind::Exception) {
            continue;
        }
        if (m_state == State::Waiting) {
            m_hit.address = m_address;
            m_hit.reply = Describe(reply);
            m_hit.elapsedMs = std::max<Stamp>(0, at - m_requestEnd) / double(kNsPerMs);
            m_state = State::Settling;
        } else {
            m_hit.reply += QStringLiteral("；") + Describe(reply);
        }
    }
    if (m_state == State::Settling) {
        // Every chunk while settling, part of a frame or not, says the line is not quiet yet.
        m_timer.start(MsUntil(at + kQuietNs, Now()));
    }
}

QString BusScanner::Describe(const protocol::Reply& reply) const
{
    if (const auto* ts = std::get_if<protocol::TsReply>(&reply.frame)) {
        protocol::Bytes frame{protocol::kTsHeader0, protocol::kTsHeader1};
        frame.insert(frame.end(), ts->payload.begin(), ts->payload.end());
        const std::uint16_t sum = protocol::TsSum(ts->payload);
        frame.push_back(static_cast<std::uint8_t>(sum >> 8));
        frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        return QStringLiteral("TS 帧 ") + Hex(frame);
    }
    const auto& modbus = std::get<protocol::ModbusReply>(reply.frame);
    if (modbus.kind == protocol::ModbusReply::Kind::Exception) {
        return QStringLiteral("异常应答 ") + ModbusExceptionText(modbus.exceptionCode());
    }
    protocol::Bytes values(modbus.data.begin() + std::min<std::ptrdiff_t>(1, std::ssize(modbus.data)), modbus.data.end());
    return QStringLiteral("正常应答 ") + Hex(values);
}

}  // namespace measure

#include "moc_BusScanner.cpp"
