/*
 * Wraps a freshly built CCorvaneDlg, owned through m_dlg, and reaches its private members
 * directly. Tests drive controls with real QTest mouse clicks and read results back from the
 * window's own fields. nothingElseSent checks the pseudo-terminal line by writing a known frame
 * and reading it back. Except for the two static name helpers and nothingElseSent, every method
 * dereferences m_dlg, so they must not run after destroyWindow().
 */
#include "DialogHarness.h"

#include <QImage>
#include <QLabel>

#include "app/CorvaneDlg.h"

DialogHarness::DialogHarness(platform::MessageBoxer* boxer) : m_dlg(std::make_unique<CCorvaneDlg>())
{
    // boxes is declared before m_dlg, so it is built before the window and destroyed after it, and
    // the fallback pointer stays valid for the window's whole life.
    m_dlg->SetMessageBoxer(boxer ? boxer : &boxes);
}

// Defined here, where CCorvaneDlg is complete, because unique_ptr needs the full type to delete
// it. Members die in reverse order, so the window goes before boxes and pty.
DialogHarness::~DialogHarness() = default;

QDialog& DialogHarness::window() const
{
    return *m_dlg;
}

void DialogHarness::destroyWindow()
{
    // After this, m_dlg is null; only nothingElseSent and the static helpers remain usable.
    m_dlg.reset();
}

QString DialogHarness::simulatedDevicePortName()
{
    return CCorvaneDlg::SimulatedDevicePortName();
}

QString DialogHarness::appName()
{
    return AppName();
}

bool DialogHarness::openPort(const QString& path)
{
    m_dlg->m_cboPort->setEditText(path);
    click(IDC_OPEN_PORT);
    // Compared with 1 so that an out-of-range flag value counts as not open.
    return m_dlg->m_bPortOpen == 1;
}

bool DialogHarness::nothingElseSent()
{
    static const QByteArray marker("\x7E\xA5\x5A\x7E", 4);
    // While the console's port is open, the frame goes out through it and queues behind anything
    // the console already wrote. readExactly then returns those earlier bytes first, so the
    // comparison fails if anything was still pending.
    if (m_dlg && m_dlg->m_serial.IsOpen()) {
        if (m_dlg->m_serial.WriteString(marker) != platform::SerialError::Ok)
            return false;
        return pty.readExactly(int(marker.size())) == marker;
    }
    // With no window or a closed port, a separate port is opened on the same slave end to write
    // the frame. If that open or write fails, the result is false rather than a pass.
    platform::SerialKit own;
    if (own.Open(pty.slavePath()) != platform::SerialError::Ok ||
        own.WriteString(marker) != platform::SerialError::Ok)
        return false;
    return pty.readExactly(int(marker.size())) == marker;
}

void DialogHarness::click(int id)
{
    QWidget* w = item(id);
    // The click goes through Qt's event path, so the window's own handlers run just as they would
    // for a user.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void DialogHarness::clickRadio(int id)
{
    QWidget* radio = item(id);
    // The point sits 4 pixels from the left edge at half height, for example (4, 10) on a
    // 20-pixel-high radio, which lands on the indicator rather than the caption.
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(4, radio->height() / 2));
}

void DialogHarness::choose(int comboId, int index)
{
    QComboBox* combo = item<QComboBox>(comboId);
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for user picks. The signal is
    // emitted by hand after the selection changes so that the window's handler sees the new index.
    emit combo->activated(index);
}

void DialogHarness::setChecked(int checkBoxId, bool checked)
{
    // A click toggles, so clicking only on a mismatch leaves the box in the requested state.
    if (isChecked(checkBoxId) != checked)
        click(checkBoxId);
}

bool DialogHarness::showsPortOpen() const
{
    return iconShown(m_dlg->m_hIconPortOpen);
}

bool DialogHarness::showsPortClosed() const
{
    return iconShown(m_dlg->m_hIconPortClosed);
}

bool DialogHarness::iconShown(const QIcon& icon) const
{
    const QImage shown = item<QLabel>(IDC_PORT_STATE)->pixmap().toImage();
    // An empty label gives a null image and so false for both icons. The icon is rendered at
    // 32×32, so the label must hold that size to match.
    return !shown.isNull() && shown == icon.pixmap(32, 32).toImage();
}

// ---- controls ----------------------------------------------------------------------------------

QWidget* DialogHarness::item(int id) const
{
    // An unknown ID yields nullptr, and click would then dereference it.
    return m_dlg->GetDlgItem(id);
}

QList<QAbstractButton*> DialogHarness::radioGroup(int firstId) const
{
    return m_dlg->RadioGroup(firstId);
}

QComboBox* DialogHarness::portBox() const { return m_dlg->m_cboPort; }
QComboBox* DialogHarness::baudBox() const { return m_dlg->m_cboBaud; }
QComboBox* DialogHarness::parityBox() const { return m_dlg->m_cboParity; }
CGuiButton* DialogHarness::openPortButton() const { return m_dlg->m_btnOpenPort; }
CGuiButton* DialogHarness::sendButton() const { return m_dlg->m_btnSend; }
CGuiCheckBox* DialogHarness::lineBreakBox() const { return m_dlg->m_chkLineBreak; }
CGuiCheckBox* DialogHarness::hexDisplayBox() const { return m_dlg->m_chkHexDisplay; }
CGuiCheckBox* DialogHarness::pauseDisplayBox() const { return m_dlg->m_chkPauseDisplay; }
CGuiCheckBox* DialogHarness::hexSendBox() const { return m_dlg->m_chkHexSend; }
CGuiCheckBox* DialogHarness::cyclicSendBox() const { return m_dlg->m_chkCyclicSend; }
CGuiEdit* DialogHarness::intervalEdit() const { return m_dlg->m_editInterval; }
CGuiEdit* DialogHarness::receiveEdit() const { return m_dlg->m_editReceive; }
CGuiEdit* DialogHarness::sendEdit() const { return m_dlg->m_editSend; }
terminal::ReceiveView* DialogHarness::receiveView() const { return m_dlg->ReceiveView(); }
StatusLine& DialogHarness::statusLine() const { return *m_dlg->m_statusLine; }

QFont DialogHarness::buttonFont() const { return m_dlg->m_fontButton; }
QFont DialogHarness::monoFont() const { return m_dlg->m_fontMono; }
QFont DialogHarness::labelFont() const { return m_dlg->m_fontLabel; }

// ---- handlers ----------------------------------------------------------------------------------

bool DialogHarness::updateData(bool saveAndValidate)
{
    return m_dlg->UpdateData(saveAndValidate);
}

void DialogHarness::enumeratePorts()
{
    m_dlg->EnumeratePorts();
}

void DialogHarness::onOpenPort()
{
    m_dlg->OnOpenPort();
}

// ---- state -------------------------------------------------------------------------------------

int DialogHarness::isPortOpen() const { return m_dlg->m_bPortOpen; }
int DialogHarness::sendsCyclically() const { return m_dlg->m_bCyclicActive; }
int DialogHarness::cyclicSendChosen() const { return m_dlg->m_bCyclicSend; }
int DialogHarness::breaksLinesOnPause() const { return m_dlg->m_bLineBreakDisplay; }

QString& DialogHarness::exchangedMember(CCorvaneDlg& dlg, int id)
{
    switch (id) {
    case IDC_SEND_BOX: return dlg.m_strSendData;
    case IDC_CUSTOM_COMMAND: return dlg.m_strCustomCommand;
    case IDC_ADDRESS: return dlg.m_strAddress;
    case IDC_NEW_ADDRESS: return dlg.m_strNewAddress;
    default:
        // IDC_PORT falls through to the port name. Any other ID aborts the whole run through
        // qFatal.
        if (id != IDC_PORT)
            qFatal("DialogHarness: control %d exchanges no text with the window", id);
        return dlg.m_strPortName;
    }
}

QString DialogHarness::exchangedText(int id) const
{
    return exchangedMember(*m_dlg, id);
}

void DialogHarness::setExchangedText(int id, const QString& text)
{
    exchangedMember(*m_dlg, id) = text;
}

DialogHarness::Choices DialogHarness::choices() const
{
    // The values are listed in the order of the fields of Choices.
    return {m_dlg->m_nInterfaceMode, m_dlg->m_nSampleRate, m_dlg->m_nDecimalPlace, m_dlg->m_nBaudChoice};
}

void DialogHarness::setChoices(const Choices& choices)
{
    m_dlg->m_nInterfaceMode = choices.interfaceMode;
    m_dlg->m_nSampleRate = choices.sampleRate;
    m_dlg->m_nDecimalPlace = choices.decimalPlace;
    m_dlg->m_nBaudChoice = choices.deviceBaud;
}

std::uint32_t DialogHarness::sendInterval() const { return m_dlg->m_nSendInterval; }
std::uint8_t DialogHarness::deviceAddress() const { return m_dlg->m_byDeviceAddress; }
void DialogHarness::setDeviceAddress(std::uint8_t address) { m_dlg->m_byDeviceAddress = address; }

QTimer& DialogHarness::lineBreakTimer() const { return m_dlg->m_lineBreakTimer; }
terminal::CyclicTimer* DialogHarness::cyclicTimer() const { return m_dlg->m_cyclicSendTimer; }

traffic::PortSession& DialogHarness::port() const { return m_dlg->m_serial; }
ReplyMonitor& DialogHarness::replyMonitor() const { return *m_dlg->m_serial.replyMonitor(); }
simulator::PtyDevice* DialogHarness::simulatedDevice() const { return m_dlg->m_serial.SimulatedDevice(); }

ReceiveSaver* DialogHarness::receiveSaver() const { return m_dlg->m_receiveSaver; }
trafficlog::TrafficLog& DialogHarness::trafficLog() const { return *m_dlg->m_trafficLog; }
trafficlog::TrafficLogWindow* DialogHarness::trafficLogWindow() const { return m_dlg->m_trafficLogWindow; }
measure::MeasureWindow* DialogHarness::measureWindow() const { return m_dlg->m_measureWindow; }

void DialogHarness::setPortSource(std::function<QStringList()> source)
{
    m_dlg->m_portSource = std::move(source);
}

void DialogHarness::setSaveChooser(std::function<QString(const QString&)> chooser)
{
    m_dlg->m_chooseSaveFile = std::move(chooser);
}

void DialogHarness::setLoadChooser(std::function<QString(const QString&)> chooser)
{
    m_dlg->m_chooseLoadFile = std::move(chooser);
}
