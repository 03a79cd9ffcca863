/*
 * Scans addresses one at a time through the shared exchange. start() checks the range and mode,
 * fixes the timeout and asks the first address. Each answer arrives in onAnswer(), which reports a
 * hit and progress, then either finishes or asks the next address no earlier than that answer's
 * stamp. m_running and m_asked are the shared state: m_asked holds the id of the request still in
 * flight, so that finish(), reached from stop() or from the end of the range, can cancel it.
 */
#include "measure/BusScanner.h"

#include <algorithm>
#include <span>

#include "platform/serial/AsBytes.h"

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/RegisterValues.h"
#include "traffic/ReplyWords.h"

namespace measure {

namespace {

QString Hex(const protocol::Bytes& bytes)
{
    // Upper-case hex with a space between bytes: {0x01, 0xAB} gives "01 AB".
    return QString::fromLatin1(platform::ToByteArray(bytes).toHex(' ').toUpper());
}

}  // namespace

BusScanner::BusScanner(traffic::Exchange& exchange, QObject* parent) : QObject(parent), m_exchange(exchange) {}

QByteArray BusScanner::Request(const ScanSettings& settings, int address)
{
    // start() keeps addresses within 1 to 247, so the cast loses nothing.
    const auto a = static_cast<std::uint8_t>(address);
    if (settings.mode == protocol::InterfaceMode::ModbusRtu) {
        // A read of exactly one register; function and start register are cut to 8 and 16 bits as
        // the frame needs.
        return platform::ToByteArray(protocol::BuildReadRequest(a, static_cast<std::uint8_t>(settings.function),
                                               static_cast<std::uint16_t>(settings.startRegister), 1));
    }
    const protocol::Command info = protocol::GetInfo(protocol::InterfaceMode::TsRs485, a);
    // If the TS frame cannot be built, the request is empty.
    return platform::ToByteArray(protocol::BuildTsFrame(info.bytes).value_or(protocol::Bytes{}));
}

int BusScanner::DefaultTimeoutMs(const ScanSettings& settings, const platform::LineSettings& line)
{
    // Address 1 stands for any address here; the wait covers the longest reply the exchange
    // expects for that request at these line settings.
    return ReplyWaitMs(traffic::Exchange::LongestReply(settings.mode, Request(settings, 1)), line, kScanMarginMs);
}

bool BusScanner::start(const ScanSettings& settings)
{
    if (settings.first < 1 || settings.last > kMaxAddress || settings.first > settings.last ||
        (settings.mode != protocol::InterfaceMode::ModbusRtu && settings.mode != protocol::InterfaceMode::TsRs485)) {
        return false;
    }
    m_settings = settings;
    // m_line comes from setLineSettings(), or DefaultLine() if it was never called.
    m_timeoutMs = settings.timeoutMs > 0 ? settings.timeoutMs : DefaultTimeoutMs(settings, m_line);
    m_address = settings.first;
    m_running = true;
    // Total is the count of addresses: first 5 and last 9 give 5.
    emit progress(0, settings.last - settings.first + 1);
    ask(Now());
    return true;
}

void BusScanner::stop()
{
    if (m_running) {
        // Guarded so that finished() is emitted once per scan, not again after the scan has ended.
        finish(true);
    }
}

void BusScanner::finish(bool cancelled)
{
    m_exchange.cancel(m_asked);
    m_asked = 0;
    m_running = false;
    emit finished(cancelled);
}

void BusScanner::ask(Stamp notBefore)
{
    traffic::Request request;
    request.bytes = Request(m_settings, m_address);
    request.expect = traffic::Expectation::FrameIn(m_settings.mode);
    request.timeoutMs = m_timeoutMs;
    request.settleNs = kQuietNs;
    request.notBefore = notBefore;
    // If the callback runs inside this call and moves on, its nested ask() may already have stored
    // its own id; the check below keeps that newer id.
    const quint64 id = m_exchange.ask(this, request, [this](const traffic::Answer& answer) { onAnswer(answer); });
    // A request refused at once has been answered inside ask().
    if (m_running && m_asked == 0)
        m_asked = id;
}

void BusScanner::onAnswer(const traffic::Answer& answer)
{
    // Cleared first because this answer ends the request, and a nested ask() may set a new id.
    m_asked = 0;
    if (answer.outcome == traffic::Answer::Outcome::NotSent) {
        emit writeFailed(answer.error);
        finish(true);
        return;
    }
    // Only a frame that was actually taken as a reply counts as a device.
    if (answer.frame && answer.outcome != traffic::Answer::Outcome::NoReply) {
        ScanHit hit;
        hit.address = m_address;
        hit.reply = Describe(*answer.frame);
        for (const protocol::Reply& more : answer.following)
            hit.reply += QStringLiteral("；") + Describe(more);
        hit.elapsedMs = answer.latencyMs;
        emit found(hit);
    }
    // Done counts this address: first 5 and m_address 7 give 3.
    emit progress(m_address - m_settings.first + 1, m_settings.last - m_settings.first + 1);
    // A slot connected to found() or progress() may have called stop().
    if (!m_running) {
        return;
    }
    if (m_address >= m_settings.last) {
        finish(false);
        return;
    }
    ++m_address;
    ask(answer.at);
}

QString BusScanner::Describe(const protocol::Reply& reply)
{
    if (const auto* ts = std::get_if<protocol::TsReply>(&reply.frame)) {
        return QStringLiteral("TS 帧 ") + Hex(protocol::BuildTsFrame(ts->payload).value_or(protocol::Bytes{}));
    }
    const auto& modbus = std::get<protocol::ModbusReply>(reply.frame);
    if (modbus.kind == protocol::ModbusReply::Kind::Exception) {
        return QStringLiteral("异常应答 ") + ModbusExceptionWords(modbus.exceptionCode());
    }
    // The first data byte is skipped; the min keeps the start inside empty data.
    protocol::Bytes values(modbus.data.begin() + std::min<std::ptrdiff_t>(1, std::ssize(modbus.data)), modbus.data.end());
    return QStringLiteral("正常应答 ") + Hex(values);
}

}  // namespace measure

#include "moc_BusScanner.cpp"
