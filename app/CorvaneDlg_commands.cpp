// Device commands: the frames of the command panel, the device address checks, and the
// messages and confirmations of each command button.

#include "app/CorvaneDlg.h"

#include "platform/serial/AsBytes.h"
#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/HexText.h"
#include "traffic/Exchange.h"

using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;
using protocol::AddressStatus;
using protocol::Command;
using protocol::FrameKind;
using protocol::InterfaceMode;

namespace {

std::string_view View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What a refused device address is told, per mode: the address box ("获取信息" and the other
// addressed commands) and the new-address box ("修改地址") word it differently.
QString RefusedAddressMessage(InterfaceMode mode)
{
    return mode == InterfaceMode::TsRs485 ? QStringLiteral("RS485设备地址范围(1~100)错误！")
                                          : QStringLiteral("MODBUS设备地址(01~F7)输入错误！");
}

QString RefusedNewAddressMessage(InterfaceMode mode)
{
    return mode == InterfaceMode::TsRs485 ? QStringLiteral("设置RS485设备地址范围(1~100)错误！")
                                          : QStringLiteral("设置MODBUS设备地址(01~F7)输入错误！");
}

}  // namespace

// ---- frames ----------------------------------------------------------------------------------

void CCorvaneDlg::SendTsFrame(const std::vector<std::uint8_t>& payload)
{
    const std::optional<protocol::Bytes> frame = protocol::BuildTsFrame(payload);
    if (!frame)  // a length byte that promises more bytes than were given: nothing to send
        return;
    m_strSendData = QString::fromLatin1(protocol::FormatHexText(*frame));
    UpdateData(false);
    // A frame the send queue refuses is not retried: the user is told, and it stays in the send
    // box to send by hand.
    if (m_bPortOpen)
        AskDevice(platform::ToByteArray(*frame));
}

void CCorvaneDlg::SendRtuFrame(std::vector<std::uint8_t>& message)
{
    protocol::AppendModbusCrc(message);
    m_strSendData = QString::fromLatin1(protocol::FormatHexText(message));
    UpdateData(false);
    // As with TS frames, the send box keeps a frame the send queue refused.
    if (m_bPortOpen)
        AskDevice(platform::ToByteArray(message));
}

void CCorvaneDlg::AskDevice(const QByteArray& frame)
{
    // Asked through the session's exchange, as the user's own request: on a free line it goes at
    // once, as it always did; while the poller's or the scan's request waits for its answer, it
    // follows that turn instead of talking over it. The status line judges the reply as it judges
    // every write.
    SyncReplyMode();
    traffic::Request request;
    request.bytes = frame;
    request.expect = traffic::Expectation::FrameIn(CurrentMode());
    request.userTurn = true;
    m_serial.exchange().ask(this, request, [this](const traffic::Answer& answer) {
        if (answer.outcome == traffic::Answer::Outcome::NotSent)
            ReportUnsentData(answer.error);
    });
}

namespace {

void Send(CCorvaneDlg& dlg, Command command)
{
    if (command.frame == FrameKind::Ts)
        dlg.SendTsFrame(command.bytes);
    else
        dlg.SendRtuFrame(command.bytes);
}

}  // namespace

// ---- address checks --------------------------------------------------------------------------

bool CCorvaneDlg::CheckDeviceAddress()
{
    UpdateData(true);
    const InterfaceMode mode = CurrentMode();
    if (mode == InterfaceMode::TtlRs232)
        return true;
    if (m_strAddress.isEmpty()) {
        MessageBox(QStringLiteral("请先输入RS485/MODBUS设备地址！"));
        return false;
    }
    const protocol::AddressResult r = protocol::ParseAddress(mode, View(ToWire(m_strAddress)));
    if (r.status != AddressStatus::Ok) {
        MessageBox(RefusedAddressMessage(mode));
        return false;
    }
    m_byDeviceAddress = r.address;
    return true;
}

// ---- commands --------------------------------------------------------------------------------

void CCorvaneDlg::SendGetInfo()
{
    Send(*this, protocol::GetInfo(CurrentMode(), m_byDeviceAddress));
}

void CCorvaneDlg::SendScanData()
{
    Send(*this, protocol::ScanData(CurrentMode(), m_byDeviceAddress));
}

void CCorvaneDlg::SendChangeAddress(std::uint8_t newAddress)
{
    if (std::optional<Command> command =
            protocol::ChangeAddress(CurrentMode(), m_byDeviceAddress, newAddress))
        Send(*this, std::move(*command));
}

void CCorvaneDlg::SendSampleRate(int index)
{
    Send(*this, protocol::SampleRate(CurrentMode(), m_byDeviceAddress,
                                     protocol::SampleRateValue(index)));
}

void CCorvaneDlg::SendDecimalPlace(int index)
{
    Send(*this, protocol::DecimalPlace(CurrentMode(), m_byDeviceAddress,
                                       protocol::DecimalPlaceValue(index)));
}

void CCorvaneDlg::SendBaudRate(int index)
{
    Send(*this, protocol::BaudRate(CurrentMode(), m_byDeviceAddress,
                                   protocol::BaudRateValue(index)));
}

void CCorvaneDlg::SendCustomCommand(const QString& text)
{
    protocol::Bytes typed;
    if (protocol::ParseHexText(View(ToWire(text)), typed) == 0)
        return;
    protocol::Command command = protocol::CustomCommand(CurrentMode(), std::move(typed));
    // A TS payload's first byte counts its bytes; one that counts more than were typed is
    // refused (no byte beyond those typed is ever sent), and the user is told why.
    const std::uint8_t lengthByte = command.bytes.front();
    if (command.frame == FrameKind::Ts && lengthByte > command.bytes.size()) {
        const QString typedLength = QString::fromLatin1(protocol::FormatHexText({&lengthByte, 1})).trimmed();
        MessageBox(QStringLiteral("命令长度字节 %1 表示共 %2 个字节，但只输入了 %3 个字节。")
                       .arg(typedLength)
                       .arg(int(lengthByte))
                       .arg(command.bytes.size()),
                   QStringLiteral("自定义命令"), MbButtons::Ok, MbIcon::Warning);
        return;
    }
    Send(*this, std::move(command));
}

// ---- command buttons -------------------------------------------------------------------------

void CCorvaneDlg::OnConnectDevice()
{
    Send(*this, protocol::ConnectDevice());
}

void CCorvaneDlg::OnDisconnectDevice()
{
    Send(*this, protocol::DisconnectDevice());
}

void CCorvaneDlg::OnGetInfo()
{
    if (CheckDeviceAddress())
        SendGetInfo();
}

void CCorvaneDlg::OnScanData()
{
    if (CheckDeviceAddress())
        SendScanData();
}

void CCorvaneDlg::OnSetSampleRate()
{
    if (CheckDeviceAddress())
        SendSampleRate(m_nSampleRate);
}

void CCorvaneDlg::OnSetDecimalPlace()
{
    if (CheckDeviceAddress())
        SendDecimalPlace(m_nDecimalPlace);
}

void CCorvaneDlg::OnSetBaudRate()
{
    if (!CheckDeviceAddress())
        return;
    if (MessageBox(QStringLiteral("确认修改默认波特率？"), QStringLiteral("波特率设置"),
                   MbButtons::OkCancel, MbIcon::Question) == MbResult::Ok)
        SendBaudRate(m_nBaudChoice);
}

void CCorvaneDlg::OnChangeAddress()
{
    if (!CheckDeviceAddress())
        return;
    const QString title = QStringLiteral("地址设置");
    const QString question = QStringLiteral("确认修改通信地址？");
    const InterfaceMode mode = CurrentMode();
    if (mode == InterfaceMode::TtlRs232) {
        // The button is disabled in "TTL - RS232", but a click still comes through while the
        // panel lags behind the radios (an interval the exchange refused kept the last mode's
        // panel). There is no address to check or change: the question, and whatever the
        // answer, nothing is sent.
        MessageBox(question, title, MbButtons::OkCancel, MbIcon::Question);
        return;
    }
    if (m_strNewAddress.isEmpty()) {
        MessageBox(QStringLiteral("请先输入新的RS485/MODBUS设备地址！"), title, MbButtons::Ok,
                   MbIcon::Warning);
        return;
    }
    const protocol::AddressResult r = protocol::ParseAddress(mode, View(ToWire(m_strNewAddress)));
    if (r.status != AddressStatus::Ok) {
        MessageBox(RefusedNewAddressMessage(mode), title, MbButtons::Ok, MbIcon::Warning);
        return;
    }
    if (MessageBox(question, title, MbButtons::OkCancel, MbIcon::Question) == MbResult::Ok)
        SendChangeAddress(r.address);
}

void CCorvaneDlg::OnSendCustomCommand()
{
    UpdateData(true);
    if (m_strCustomCommand.isEmpty())
        return;
    SendCustomCommand(m_strCustomCommand);
}
