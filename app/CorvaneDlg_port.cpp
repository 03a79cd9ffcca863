// Port list and connection: listing the ports, opening and closing the chosen one, and keeping
// its line settings in step with the window.
//
// Remote ports (rfc2217://HOST:PORT, socket://HOST:PORT) are typed into the box; the session
// connects to them in the background while the status line says "正在连接…", and a click on
// "连接" cancels. Those opened in this run (the session keeps the list) are listed after "模拟设备".
//
// "模拟设备", listed after the system's ports, is the simulated device (simulator/PtyDevice.h)
// on a pseudo-terminal of the console's own. The session opens, sets up, writes, reads and
// closes it like any port. The device runs on the window's thread and keeps its settings while
// the window lives: closing the port switches it off, and the next open finds it restarted (a new
// baud-rate code is then in force on its line).

#include "app/CorvaneDlg.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

#include "app/StatusLine.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiEdit.h"
#include "platform/serial/LineSettings.h"
#include "platform/serial/PortUrl.h"
#include "platform/serial/SerialPorts.h"
#include "terminal/CyclicTimer.h"

void CCorvaneDlg::EnumeratePorts()
{
    m_cboPort->clear();
    m_cboPort->clearEditText();
    QStringList names = m_portSource ? m_portSource() : platform::SystemPortNames();
    std::sort(names.begin(), names.end());  // as text: ttyS10 before ttyS2
    m_cboPort->addItems(names);
    m_cboPort->addItem(SimulatedDevicePortName());  // always there, so never an empty list
    m_cboPort->addItems(m_serial.remotePortsUsed());
    m_cboPort->setCurrentIndex(0);
}

QString CCorvaneDlg::SimulatedDevicePortName()
{
    return traffic::PortSession::SimulatedDeviceName();
}

platform::SerialError CCorvaneDlg::ApplyPortSettings()
{
    UpdateData(true);
    return ApplyLineSettings();
}

platform::SerialError CCorvaneDlg::ApplyLineSettings()
{
    const platform::LineSettings line =
        platform::LineSettingsFor(m_cboBaud->currentIndex(), m_cboParity->currentIndex(), CurrentMode());
    return m_serial.Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode);
}

void CCorvaneDlg::OnOpenPort()
{
    // The button ends what runs in the background first: a connection being made, attempts to
    // bring a lost port back. A click during a connection only cancels it.
    StopReconnecting();
    if (m_serial.IsConnecting()) {
        m_serial.CancelOpen();
        m_statusLine->setVerdict(QStringLiteral("已取消连接"));
        return;
    }
    UpdateData(true);
    if (!m_bPortOpen) {
        if (m_strPortName.isEmpty())
            return;
        const platform::SerialError result = m_serial.Open(m_strPortName);
        if (result == platform::SerialError::Pending) {
            m_statusLine->setVerdict(QStringLiteral("正在连接…"));
            return;  // OnPortConnectDone or OnPortConnectFailed follows
        }
        if (result != platform::SerialError::Ok)
            return;  // a failed open changes nothing and says nothing
        CompletePortOpen();
        return;
    }
    ClosePort();
}

void CCorvaneDlg::CompletePortOpen()
{
    ShowPortOpen(true);
}

void CCorvaneDlg::ShowPortOpen(bool readControls)
{
    m_bPortOpen = 1;
    StartReceiveAfresh();
    // A setting the driver refuses leaves the port open and usable.
    if (readControls)
        ApplyPortSettings();
    else
        ApplyLineSettings();
    m_staticPortState->setPixmap(m_hIconPortOpen.pixmap(32, 32));
    m_btnOpenPort->setText(QStringLiteral("断开连接"));
}

void CCorvaneDlg::AddRemotePortToList(const QString& name)
{
    if (m_cboPort->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        m_cboPort->addItem(name);
}

void CCorvaneDlg::OnPortConnectDone()
{
    const QString name = m_serial.PortName();
    AddRemotePortToList(name);
    CompletePortOpen();
    m_statusLine->setVerdict(QStringLiteral("已连接 %1").arg(name));
}

void CCorvaneDlg::OnPortConnectFailed(const QString& reason)
{
    m_statusLine->setVerdict(QStringLiteral("连接失败"));
    MessageBox(reason, QStringLiteral("连接"), platform::MbButtons::Ok, platform::MbIcon::Warning);
}

namespace {

// Whether the port box's `chosen` text names the port `inUse` (as it was opened, or a remote port's
// canonical address): a network address written another way is still the same port.
bool NamesPort(const QString& chosen, const QString& inUse)
{
    if (chosen.isEmpty() || inUse.isEmpty())
        return false;
    if (chosen == inUse)
        return true;
    const auto chosenUrl = platform::serial::ParsePortUrl(chosen);
    const auto inUseUrl = platform::serial::ParsePortUrl(inUse);
    return chosenUrl && inUseUrl && *chosenUrl == *inUseUrl;
}

}  // namespace

void CCorvaneDlg::OnPortSelChange()
{
    // The box also reports a choice when its typed text is matched against the list as it loses
    // the focus, and a port opened from typed text is listed under that text: the port in use,
    // chosen again, is no change of port.
    const QString chosen = m_cboPort->currentText();
    const QString inUse = m_serial.IsReconnecting() ? m_serial.ReconnectingName()
                          : m_bPortOpen            ? m_serial.PortName()
                                                   : m_serial.DevicePath();
    if (NamesPort(chosen, inUse))
        return;
    if (m_serial.IsConnecting()) {
        m_serial.CancelOpen();  // the connection is to the port no longer chosen
        m_statusLine->setVerdict(QStringLiteral("已取消连接"));
    }
    StopReconnecting();
    if (!m_bPortOpen)
        return;  // the new name is read at the next open
    ClosePort();
}

void CCorvaneDlg::ClosePort()
{
    if (m_bCyclicActive)
        StopCyclicSend();
    m_bPortOpen = 0;
    m_staticPortState->setPixmap(m_hIconPortClosed.pixmap(32, 32));
    m_btnOpenPort->setText(QStringLiteral("连接"));
    m_serial.Close();  // closing always succeeds
    // The line never goes on saying a closed port is connected, however it closed.
    const QString connected = QStringLiteral("已连接 ");
    if (const QString verdict = m_statusLine->verdict(); verdict.startsWith(connected))
        m_statusLine->setVerdict(QStringLiteral("已断开 ") + verdict.mid(connected.size()));
}

void CCorvaneDlg::OnLineSettingsChange()
{
    if (m_bPortOpen)
        ApplyPortSettings();  // as at opening: a refused setting leaves the port as it was
}

void CCorvaneDlg::StopCyclicSend()
{
    m_bCyclicActive = 0;
    m_cyclicSendTimer->stop();
    m_btnSend->setText(QStringLiteral("发送"));
    m_editSend->setEnabled(true);
}

void CCorvaneDlg::OnPortLost()
{
    // The device went away (an adapter pulled, the other side hung up) and the port has closed
    // itself: show it closed as "断开连接" would. The controls are not read: nothing of them
    // matters for closing, and an unplug must not bring up a box about the interval.
    if (!m_bPortOpen)
        return;
    ClosePort();
}

// ---- bringing a lost port back ------------------------------------------------------------------
// The session makes the attempts (with the lost port's own name, whatever the box holds now);
// the window says how they go and shows the port open again without reading the controls that
// have nothing to do with the line, so an attempt never brings up a box about the interval.

void CCorvaneDlg::StopReconnecting()
{
    m_serial.StopReconnecting();  // "已停止重连" follows when attempts were running
}

void CCorvaneDlg::OnPortReconnected()
{
    AddRemotePortToList(m_serial.PortName());
    ShowPortOpen(false);
    m_statusLine->setVerdict(QStringLiteral("已重新连接"));
}
