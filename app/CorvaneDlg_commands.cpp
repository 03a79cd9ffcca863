// Device commands: the frames of the command panel, the device address checks, and the
// messages and confirmations of each command button.

#include "app/CorvaneDlg.h"

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/HexText.h"

using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;
using protocol::AddressStatus;
using protocol::Command;
using protocol::FrameKind;
using protocol::InterfaceMode;

namespace {

InterfaceMode ModeOf(int interfaceMode)
{
    switch (interfaceMode) {
    case 0: return InterfaceMode::TtlRs232;
    case 1: return InterfaceMode::TsRs485;
    default: return InterfaceMode::ModbusRtu;
    }
}

std::string_view View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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
    if (m_bPortOpen)
        m_serial.Write(frame->data(), static_cast<std::int64_t>(frame->size()));
}

void CCorvaneDlg::SendRtuFrame(std::vector<std::uint8_t>& message)
{
    protocol::AppendModbusCrc(message);
    m_strSendData = QString::fromLatin1(protocol::FormatHexText(message));
    UpdateData(false);
    if (m_bPortOpen)
        m_serial.Write(message.data(), static_cast<std::int64_t>(message.size()));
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

int CCorvaneDlg::CheckDeviceAddress()
{
    UpdateData(true);
    if (m_nInterfaceMode == 0)
        return 1;
    if (m_strAddress.isEmpty()) {
        MessageBox(QStringLiteral("请先输入RS485/MODBUS设备地址！"));
        return 0;
    }
    const QByteArray typed = ToWire(m_strAddress);
    if (m_nInterfaceMode == 1) {
        const protocol::AddressResult r = protocol::ParseDecimalAddress(View(typed));
        if (r.status != AddressStatus::Ok) {
            MessageBox(QStringLiteral("RS485设备地址范围(1~100)错误！"));
            return 0;
        }
        m_byDeviceAddress = r.address;
        return 1;
    }
    const protocol::AddressResult r = protocol::ParseHexAddress(View(typed));
    if (r.status != AddressStatus::Ok) {
        MessageBox(QStringLiteral("MODBUS设备地址(01~F7)输入错误！"));
        return 0;
    }
    m_byDeviceAddress = r.address;
    return 1;
}

// ---- commands --------------------------------------------------------------------------------

void CCorvaneDlg::SendGetInfo()
{
    Send(*this, protocol::GetInfo(ModeOf(m_nInterfaceMode), m_byDeviceAddress));
}

void CCorvaneDlg::SendScanData()
{
    Send(*this, protocol::ScanData(ModeOf(m_nInterfaceMode), m_byDeviceAddress));
}

void CCorvaneDlg::SendChangeAddress(std::uint8_t newAddress)
{
    if (std::optional<Command> command =
            protocol::ChangeAddress(ModeOf(m_nInterfaceMode), m_byDeviceAddress, newAddress))
        Send(*this, std::move(*command));
}

void CCorvaneDlg::SendSampleRate(int index)
{
    Send(*this, protocol::SampleRate(ModeOf(m_nInterfaceMode), m_byDeviceAddress,
                                     protocol::SampleRateValue(index)));
}

void CCorvaneDlg::SendDecimalPlace(int index)
{
    Send(*this, protocol::DecimalPlace(ModeOf(m_nInterfaceMode), m_byDeviceAddress,
                                       protocol::DecimalPlaceValue(index)));
}

void CCorvaneDlg::SendBaudRate(int index)
{
    Send(*this, protocol::BaudRate(ModeOf(m_nInterfaceMode), m_byDeviceAddress,
                                   protocol::BaudRateValue(index)));
}

void CCorvaneDlg::SendCustomCommand(const QString& text)
{
    protocol::Bytes typed;
    if (protocol::ParseHexText(View(ToWire(text)), typed) == 0)
        return;
    Send(*this, protocol::CustomCommand(ModeOf(m_nInterfaceMode), std::move(typed)));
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
    if (CheckDeviceAddress() == 1)
        SendGetInfo();
}

void CCorvaneDlg::OnScanData()
{
    if (CheckDeviceAddress() == 1)
        SendScanData();
}

void CCorvaneDlg::OnSetSampleRate()
{
    if (CheckDeviceAddress() == 1)
        SendSampleRate(m_nSampleRate);
}

void CCorvaneDlg::OnSetDecimalPlace()
{
    if (CheckDeviceAddress() == 1)
        SendDecimalPlace(m_nDecimalPlace);
}

void CCorvaneDlg::OnSetBaudRate()
{
    if (CheckDeviceAddress() != 1)
        return;
    if (MessageBox(QStringLiteral("确认修改默认波特率？"), QStringLiteral("波特率设置"),
                   MbButtons::OkCancel, MbIcon::Question) == MbResult::Ok)
        SendBaudRate(m_nBaudChoice);
}

void CCorvaneDlg::OnChangeAddress()
{
    if (CheckDeviceAddress() != 1)
        return;
    const QString title = QStringLiteral("地址设置");
    if (m_strNewAddress.isEmpty()) {
        MessageBox(QStringLiteral("请先输入新的RS485/MODBUS设备地址！"), title, MbButtons::Ok,
                   MbIcon::Warning);
        return;
    }
    const QByteArray typed = ToWire(m_strNewAddress);
    std::uint8_t newAddress = 0;
    if (m_nInterfaceMode == 1) {
        const protocol::AddressResult r = protocol::ParseDecimalAddress(View(typed));
        if (r.status != AddressStatus::Ok) {
            MessageBox(QStringLiteral("设置RS485设备地址范围(1~100)错误！"), title, MbButtons::Ok,
                       MbIcon::Warning);
            return;
        }
        newAddress = r.address;
    } else {
        const protocol::AddressResult r = protocol::ParseHexAddress(View(typed));
        if (r.status != AddressStatus::Ok) {
            MessageBox(QStringLiteral("设置MODBUS设备地址(01~F7)输入错误！"), title, MbButtons::Ok,
                       MbIcon::Warning);
            return;
        }
        newAddress = r.address;
    }
    if (MessageBox(QStringLiteral("确认修改通信地址？"), title, MbButtons::OkCancel,
                   MbIcon::Question) == MbResult::Ok)
        SendChangeAddress(newAddress);
}

void CCorvaneDlg::OnSendCustomCommand()
{
    UpdateData(true);
    if (m_strCustomCommand.isEmpty())
        return;
    SendCustomCommand(m_strCustomCommand);
}
