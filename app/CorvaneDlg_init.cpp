// Initialisation of the window and the interface-mode radios: the start state of every control,
// the window's fonts, captions and tool tips, and which part of the command panel each mode uses.

#include "app/CorvaneDlg.h"

#include <QComboBox>
#include <QFontInfo>

#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"

using protocol::InterfaceMode;

namespace {

// A font made the way the window's fonts are: a face at a size in tenths of a point, falling back
// to "宋体" at the same size when the face cannot be had.
QFont PointFont(const QString& face, int tenths)
{
    QFont font(face);
    font.setPointSizeF(tenths / 10.0);
    font.setWeight(QFont::Normal);
    if (!QFontInfo(font).exactMatch() && QFont::substitutes(face).isEmpty())
        font.setFamily(QStringLiteral("宋体"));
    return font;
}

constexpr int kStartBaudIndex = 2;  // "9600"

}  // namespace

bool CCorvaneDlg::OnInitDialog()
{
    // 1. The first run of the exchange shows the start values.
    UpdateData(false);

    // 2. Window icon.
    setWindowIcon(m_hIcon);

    // 3. Line settings: 9600 baud, no parity.
    m_cboBaud->setCurrentIndex(kStartBaudIndex);
    m_cboParity->setCurrentIndex(0);

    // 4. Fonts, each given to the controls whose template row names it.
    m_fontButton = PointFont(QStringLiteral("黑体"), 108);
    m_fontMono = PointFont(QStringLiteral("Courier New"), 90);
    m_fontLabel = PointFont(QStringLiteral("微软雅黑"), 90);
    m_controls.SetFont(res::FontRole::Label, m_fontLabel);
    m_controls.SetFont(res::FontRole::Mono, m_fontMono);
    m_controls.SetFont(res::FontRole::Button, m_fontButton);

    // 5. Captions and tool tips of the buttons; the painted caption shows once it is set.
    const struct {
        CGuiButton* button;
        const char* caption;
        const char* tip;
    } buttons[] = {
        {m_btnOpenPort, "连接", "连接/断开端口"},
        {m_btnSend, "发送", "发送数据"},
        {m_btnConnectDevice, "连接设备", "连接设备"},
        {m_btnDisconnectDevice, "断开设备", "断开设备"},
        {m_btnGetInfo, "获取信息", "获取设备类别、量程、编号地址等信息"},
        {m_btnScanData, "扫描数据", "单次扫描测量结果"},
        {m_btnChangeAddress, "修改地址", "修改RS485/MODBUS通信地址"},
        {m_btnSetSampleRate, "设置", "调整测量采样率"},
        {m_btnSetDecimal, "设置", "调整小数点显示位置"},
        {m_btnSetBaud, "设置", "重置通信波特率，重启后生效"},
        {m_btnSendCustom, "设置", "发送自定义命令"},
    };
    for (const auto& b : buttons) {
        b.button->SetCaption(QString::fromUtf8(b.caption));
        b.button->SetToolTip(QString::fromUtf8(b.tip));
    }

    // 6. Tool tips of the edits; the address boxes start disabled ("TTL - RS232" has no addresses).
    const struct {
        CGuiEdit* edit;
        const char* tip;
    } edits[] = {
        {m_editReceive, "接收数据显示区"},
        {m_editSend, "发送数据编辑区"},
        {m_editCustomCommand, "自定义命令编辑区"},
        {m_editAddress, "设备地址(出厂编号末两位 + 1)"},
        {m_editNewAddress, "新地址"},
    };
    for (const auto& e : edits)
        e.edit->SetToolTip(QString::fromUtf8(e.tip));
    m_editAddress->setEnabled(false);
    m_editNewAddress->setEnabled(false);
    m_btnChangeAddress->setEnabled(false);

    // 7. Port list.
    EnumeratePorts();

    // 8. Switches that start on.
    for (CGuiCheckBox* box : {m_chkHexSend, m_chkHexDisplay, m_chkLineBreak}) {
        box->m_bChecked = 1;
        box->m_bHover = 1;
        box->update();
    }
    m_bLineBreakDisplay = 1;

    m_cboPort->setFocus(Qt::OtherFocusReason);
    return true;
}

void CCorvaneDlg::OnInterfaceMode()
{
    UpdateData(true);

    const InterfaceMode mode = CurrentMode();
    SyncReplyMode();
    const bool addressed = mode != InterfaceMode::TtlRs232;
    m_editAddress->setEnabled(addressed);
    m_editNewAddress->setEnabled(addressed);
    m_btnChangeAddress->setEnabled(addressed);
    m_btnConnectDevice->setEnabled(!addressed);
    m_btnDisconnectDevice->setEnabled(!addressed);

    // "TTL - RS232" keeps the tip of the last addressed mode.
    if (mode == InterfaceMode::TsRs485)
        m_editAddress->SetToolTip(QStringLiteral("十进制设备地址(出厂编号末两位 + 1)"));
    else if (mode == InterfaceMode::ModbusRtu)
        m_editAddress->SetToolTip(QStringLiteral("十六进制设备地址(出厂编号末两位 + 1)"));

    if (m_bPortOpen)
        ApplyPortSettings();  // a refused setting leaves the port open as it was: nothing to say
}
