// The port list follows the machine: opening the port box's drop-down reads the system's ports
// afresh, so an adapter plugged in after start is there to choose.
//
// The list is refreshed just before the drop-down opens (a press on the box's arrow, or F4,
// Alt+Down, Alt+Up). What the box shows stays when that port is still there, when it was typed
// by hand (/dev/pts/3), and always while the port is open: the open port is never touched, and
// a refresh is no selection change (OnPortSelChange does not run). See MergePortList().
// "模拟设备" and the remote ports used in this run stay last, as EnumeratePorts() lists them; a box
// whose port has gone with no port of the system left shows "模拟设备", as at start.

#include "app/CorvaneDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

#include "app/PortList.h"
#include "platform/serial/SerialPorts.h"

namespace {

// Calls `opening` before a combo box's drop-down opens from the mouse or the keyboard.
class DropDownWatcher : public QObject {
public:
    DropDownWatcher(QComboBox* combo, std::function<void()> opening)
        : QObject(combo), m_combo(combo), m_opening(std::move(opening))
    {
        combo->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_combo && opensDropDown(event) && !m_combo->view()->isVisible())
            m_opening();
        return false;
    }

private:
    static bool opensDropDown(QEvent* event)
    {
        if (event->type() == QEvent::MouseButtonPress)
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_F4 ||
               ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && (key->modifiers() & Qt::AltModifier));
    }

    QComboBox* m_combo;
    std::function<void()> m_opening;
};

}  // namespace

void CCorvaneDlg::WatchPortDropDown()
{
    new DropDownWatcher(m_cboPort, [this] { RefreshPortList(); });
}

void CCorvaneDlg::RefreshPortList()
{
    // The simulated device and the remote ports used in this run are no ports of the system:
    // they stay listed last, and shown when chosen.
    const QStringList extras = QStringList{SimulatedDevicePortName()} + m_serial.remotePortsUsed();
    QStringList shownPorts;
    for (int i = 0; i < m_cboPort->count(); ++i) {
        if (!extras.contains(m_cboPort->itemText(i)))
            shownPorts.append(m_cboPort->itemText(i));
    }
    const QString currentText = m_cboPort->currentText();
    const bool extraShown = extras.contains(currentText);
    PortChoice choice = MergePortList(m_portSource ? m_portSource() : platform::SystemPortNames(), shownPorts,
                                      currentText, m_bPortOpen != 0);
    choice.names.append(extras);
    if (extraShown || choice.current.isEmpty())
        choice.current = extraShown ? currentText : choice.names.first();
    if (choice.names == shownPorts + extras && choice.current == currentText)
        return;

    m_cboPort->clear();
    m_cboPort->addItems(choice.names);
    const int index = int(choice.names.indexOf(choice.current));
    m_cboPort->setCurrentIndex(index);
    if (index < 0)
        m_cboPort->setEditText(choice.current);
}
