// Port list and connection: listing the ports, opening and closing the chosen one, and keeping
// its line settings in step with the window.
//
// "模拟设备", listed after the system's ports, is the simulated device (simulator/PtyDevice.h)
// on a pseudo-terminal of the console's own. The traffic path opens, sets up, writes, reads and
// closes it like any port; only the path the kit opens differs. The device runs on the window's
// thread and keeps its settings while the window lives: closing the port switches it off, and the
// next open finds it restarted (a new baud-rate code is then in force on its line).

#include "app/CorvaneDlg.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

#include "controls/CGuiButton.h"
#include "controls/CGuiEdit.h"
#include "platform/serial/SerialPorts.h"
#include "terminal/CyclicTimer.h"
#include "platform/serial/LineSettings.h"

void CCorvaneDlg::EnumeratePorts()
{
    m_cboPort->clear();
    m_cboPort->clearEditText();
    QStringList names = m_portSource ? m_portSource() : platform::SystemPortNames();
    std::sort(names.begin(), names.end());  // as text: ttyS10 before ttyS2
    m_cboPort->addItems(names);
    m_cboPort->addItem(SimulatedDevicePortName());  // always there, so never an empty list
    m_cboPort->setCurrentIndex(0);
}

QString CCorvaneDlg::SimulatedDevicePortName()
{
    return traffic::PortTraffic::SimulatedDeviceName();
}

platform::SerialError CCorvaneDlg::ApplyPortSettings()
{
    UpdateData(true);
    const platform::LineSettings line =
        platform::LineSettingsFor(m_cboBaud->currentIndex(), m_cboParity->currentIndex(), CurrentMode());
    return m_serial.Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode);
}

void CCorvaneDlg::OnOpenPort()
{
    UpdateData(true);
    if (!m_bPortOpen) {
        if (m_strPortName.isEmpty())
            return;
        if (m_serial.Open(m_strPortName) != platform::SerialError::Ok)
            return;  // a failed open changes nothing and says nothing
        m_bPortOpen = 1;
        StartReceiveAfresh();
        ApplyPortSettings();  // a setting the driver refuses leaves the port open and usable
        m_staticPortState->setPixmap(m_hIconPortOpen.pixmap(32, 32));
        m_btnOpenPort->setText(QStringLiteral("断开连接"));
        return;
    }
    ClosePort();
}

void CCorvaneDlg::OnPortSelChange()
{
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
    // The device went away (an adapter pulled, the other side hung up) and the kit has closed
    // it: show the port closed as "断开连接" would. The controls are not read: nothing of them
    // matters for closing, and an unplug must not bring up a box about the interval.
    if (m_bPortOpen)
        ClosePort();
}
