/*
 * The window's construction, data exchange, message boxes, event routing and closing. The
 * constructor runs in a fixed order: controls are built from the template, member pointers are
 * attached, the line-setting boxes are filled, signals are connected, and then OnInitDialog runs,
 * so that handlers can rely on non-null controls. UpdateData runs DoDataExchange in one direction;
 * on a refusal it shows the exchange's message and moves focus to the control to correct. The
 * timers, the port session's signals and the control clicks all reach the handlers through
 * ConnectMessageMap. Closing first waits for a running save or export, then stops cyclic sending
 * and ends the dialog.
 */
#include "app/CorvaneDlg.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QProgressDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

#include "app/Fonts.h"
#include "app/ReceiveSaver.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "platform/window/ClickableLabel.h"
#include "platform/serial/Gbk.h"
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "res/ProductInfo.h"
#include "terminal/CyclicTimer.h"
#include "platform/serial/LineSettings.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficLogWindow.h"

using platform::CDataExchange;
using platform::DDV_MinMaxInt;
using platform::DDX_CBString;
using platform::DDX_Radio;
using platform::DDX_Text;

QString AppName()
{
    return corvane::ProductName();
}

// Text goes on the wire as GBK bytes; typed addresses and hex commands are also parsed from this
// encoding before they are checked.
QByteArray CCorvaneDlg::ToWire(const QString& text)
{
    return platform::ToGbk(text);
}

CCorvaneDlg::CCorvaneDlg(QWidget* parent) : QDialog(parent)
{
    m_hIcon = res::LoadIcon(res::kIconApplication);
    m_hIconPortClosed = res::LoadIcon(res::kIconPortClosed);
    m_hIconPortOpen = res::LoadIcon(res::kIconPortOpen);

    // The line-break timer fires once per pause; OnTimer stops it and LineBreakDue may start it
    // again for the rest of the pause.
    m_lineBreakTimer.setSingleShot(true);
    m_cyclicSendTimer = new terminal::CyclicTimer(this);

    // The order matters: AttachControls reads the m_controls that CreateControls builds,
    // ConnectMessageMap needs m_receiveView and both timers, and OnInitDialog runs last, once
    // every signal is wired.
    CreateControls();
    AttachControls();
    CreateStatusLine();
    WatchPortDropDown();
    FillLineSettingBoxes();
    ConnectMessageMap();
    OnInitDialog();
}

CCorvaneDlg::~CCorvaneDlg()
{
    // The port is closed only when it is open.
    if (m_bPortOpen)
        m_serial.Close();  // closing always succeeds
}

// ---- the window and its controls -------------------------------------------------------------

void CCorvaneDlg::CreateControls()
{
    const res::DialogTemplate& tpl = res::MainDialogTemplate();
    setWindowTitle(QString::fromUtf8(tpl.caption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Before the template's font is measured: the dialog units come from the substituted face.
    InstallFontSubstitutions();
    // m_controls owns the lookup by ID that GetDlgItem, Item and RadioGroup use for the rest of
    // the window's life.
    m_controls = res::DialogControls(this, tpl);
    // The template shows the closed-port icon until the window initialises.
    Item<QLabel>(IDC_PORT_STATE)->setPixmap(m_hIconPortClosed.pixmap(32, 32));
}

namespace {

// The control of `id` as the member's type; a template without it is a fault of the build.
template <class T>
void Attach(T*& member, const res::DialogControls& controls, int id)
{
    // As<T> gives null both for a missing ID and for a control of another kind; qFatal ends the
    // program, so no handler has to check the member pointers.
    member = controls.As<T>(id);
    if (!member)
        qFatal("The window's template has no control %d of the kind its handlers use", id);
}

}  // namespace

void CCorvaneDlg::AttachControls()
{
    Attach(m_cboPort, m_controls, IDC_PORT);
    Attach(m_cboBaud, m_controls, IDC_BAUD);
    Attach(m_cboParity, m_controls, IDC_PARITY);
    Attach(m_staticPortState, m_controls, IDC_PORT_STATE);
    Attach(m_btnOpenPort, m_controls, IDC_OPEN_PORT);
    Attach(m_chkLineBreak, m_controls, IDC_LINE_BREAK);
    Attach(m_chkHexDisplay, m_controls, IDC_HEX_DISPLAY);
    Attach(m_chkPauseDisplay, m_controls, IDC_PAUSE_DISPLAY);
    Attach(m_chkHexSend, m_controls, IDC_HEX_SEND);
    Attach(m_chkCyclicSend, m_controls, IDC_CYCLIC_SEND);
    Attach(m_editInterval, m_controls, IDC_INTERVAL);
    Attach(m_editReceive, m_controls, IDC_RECEIVE_BOX);
    Attach(m_editSend, m_controls, IDC_SEND_BOX);
    Attach(m_btnSend, m_controls, IDC_SEND);
    Attach(m_btnConnectDevice, m_controls, IDC_CONNECT_DEVICE);
    Attach(m_btnDisconnectDevice, m_controls, IDC_DISCONNECT_DEVICE);
    Attach(m_btnGetInfo, m_controls, IDC_GET_INFO);
    Attach(m_btnScanData, m_controls, IDC_SCAN_DATA);
    Attach(m_btnChangeAddress, m_controls, IDC_CHANGE_ADDRESS);
    Attach(m_btnSetSampleRate, m_controls, IDC_SET_SAMPLE_RATE);
    Attach(m_btnSetDecimal, m_controls, IDC_SET_DECIMAL);
    Attach(m_btnSetBaud, m_controls, IDC_SET_DEVICE_BAUD);
    Attach(m_btnSendCustom, m_controls, IDC_SEND_CUSTOM);
    Attach(m_editNewAddress, m_controls, IDC_NEW_ADDRESS);
    Attach(m_editAddress, m_controls, IDC_ADDRESS);
    Attach(m_editCustomCommand, m_controls, IDC_CUSTOM_COMMAND);
    // The receive box's editor has to be a ReceiveView, because ConnectMessageMap connects its
    // copyRefused signal.
    m_receiveView = m_editReceive->editorAs<terminal::ReceiveView>();
    if (!m_receiveView)
        qFatal("The window's receive box holds no receive view");
}

void CCorvaneDlg::FillLineSettingBoxes()
{
    // The boxes list items in the order platform::BaudRates and ParityNames give them, so an
    // item's index is its position in those lists.
    for (std::int32_t rate : platform::BaudRates())
        m_cboBaud->addItem(QString::number(rate));
    for (const char* name : platform::ParityNames())
        m_cboParity->addItem(QString::fromLatin1(name));
}

protocol::InterfaceMode CCorvaneDlg::CurrentMode() const
{
    // Any value outside 0 and 1 maps to MODBUS RTU, including -1 for a group with no radio
    // checked.
    switch (m_nInterfaceMode) {
    case 0: return protocol::InterfaceMode::TtlRs232;
    case 1: return protocol::InterfaceMode::TsRs485;
    default: return protocol::InterfaceMode::ModbusRtu;
    }
}

// ---- data exchange and message boxes -----------------------------------------------------------

void CCorvaneDlg::DoDataExchange(CDataExchange& dx)
{
    // Each step stops the exchange at its first refusal, so later members and controls are left as
    // they were.
    if (!DDX_CBString(dx, m_cboPort, m_strPortName))
        return;
    if (!DDX_Text(dx, m_editSend, m_strSendData))
        return;
    if (!DDX_Text(dx, m_editInterval, m_nSendInterval))
        return;
    // Each radio group is exchanged as an index and then checked against 0..max; for example,
    // m_nDecimalPlace at 4 is refused because that group's max is 3.
    const struct {
        int firstId;
        int* member;
        int max;
    } radios[] = {
        {IDC_MODE_TTL, &m_nInterfaceMode, 2},
        {IDC_RATE_3, &m_nSampleRate, 2},
        {IDC_DECIMAL_1, &m_nDecimalPlace, 3},
        {IDC_DEVICE_BAUD_9600, &m_nBaudChoice, 4},
    };
    for (const auto& r : radios) {
        const QList<QAbstractButton*> group = RadioGroup(r.firstId);
        if (!DDX_Radio(dx, group, *r.member))
            return;
        // group.value(0) names the group's first radio as the control to focus, and is null for an
        // empty group.
        if (!DDV_MinMaxInt(dx, group.value(0), *r.member, 0, r.max))
            return;
    }
    if (!DDX_Text(dx, m_editCustomCommand, m_strCustomCommand))
        return;
    if (!DDX_Text(dx, m_editAddress, m_strAddress))
        return;
    DDX_Text(dx, m_editNewAddress, m_strNewAddress);
}

bool CCorvaneDlg::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(bSaveAndValidate);
    DoDataExchange(dx);
    if (!dx.failed())
        return true;
    // The empty title becomes AppName() in MessageBox.
    MessageBox(dx.failureMessage(), {}, platform::MbButtons::Ok, platform::MbIcon::Warning);
    platform::FocusForCorrection(dx.failedControl());
    return false;
}

platform::MbResult CCorvaneDlg::MessageBox(const QString& text, const QString& title,
                                           platform::MbButtons buttons, platform::MbIcon icon)
{
    // An empty title gives the box the application's name, so callers pass {} for the usual title.
    return m_messageBox->Show(this, text, title.isEmpty() ? AppName() : title, buttons, icon);
}

void CCorvaneDlg::SetMessageBoxer(platform::MessageBoxer* boxer)
{
    // Passing nullptr switches back to the window's own Qt boxes.
    m_messageBox = boxer ? boxer : &m_qtMessageBox;
}

// ---- routing ---------------------------------------------------------------------------------

void CCorvaneDlg::ConnectMessageMap()
{
    // A control is either a button or a clickable label; an ID of any other kind gets no
    // connection and gives no warning.
    auto onClick = [this](int id, void (CCorvaneDlg::*handler)()) {
        QWidget* w = GetDlgItem(id);
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            connect(button, &QAbstractButton::clicked, this, handler);
        else if (auto* label = qobject_cast<platform::ClickableLabel*>(w))
            connect(label, &platform::ClickableLabel::clicked, this, handler);
    };
    auto onSelChange = [this](int id, void (CCorvaneDlg::*handler)()) {
        // QComboBox::activated fires only on the user's choice, so filling a box or setting it in
        // code starts no handler.
        connect(Item<QComboBox>(id), &QComboBox::activated, this, handler);
    };

    // Both timers reach the same OnTimer, told apart by their numbers.
    connect(&m_lineBreakTimer, &QTimer::timeout, this, [this] { OnTimer(kLineBreakTimer); });
    connect(m_cyclicSendTimer, &terminal::CyclicTimer::timeout, this,
            [this] { OnTimer(kCyclicSendTimer); });
    connect(&m_serial, &traffic::PortSession::received, this, &CCorvaneDlg::ShowReceived);
    connect(&m_serial, &traffic::PortSession::portEvent, this, &CCorvaneDlg::OnPortEvent);
    connect(&m_serial, &traffic::PortSession::portLost, this, &CCorvaneDlg::OnPortLost);
    connect(&m_serial, &traffic::PortSession::connectDone, this, &CCorvaneDlg::OnPortConnectDone);
    connect(&m_serial, &traffic::PortSession::connectFailed, this, &CCorvaneDlg::OnPortConnectFailed);
    connect(&m_serial, &traffic::PortSession::reconnected, this, &CCorvaneDlg::OnPortReconnected);
    connect(m_receiveView, &terminal::ReceiveView::copyRefused, this, &CCorvaneDlg::OnCopyRefused);

    onSelChange(IDC_PORT, &CCorvaneDlg::OnPortSelChange);
    onSelChange(IDC_BAUD, &CCorvaneDlg::OnLineSettingsChange);
    onSelChange(IDC_PARITY, &CCorvaneDlg::OnLineSettingsChange);
    onClick(IDC_OPEN_PORT, &CCorvaneDlg::OnOpenPort);
    onClick(IDC_LINE_BREAK, &CCorvaneDlg::OnLineBreakClicked);
    onClick(IDC_HEX_DISPLAY, &CCorvaneDlg::OnNoAction);
    onClick(IDC_PAUSE_DISPLAY, &CCorvaneDlg::OnPauseClicked);
    onClick(IDC_HEX_SEND, &CCorvaneDlg::OnHexSendClicked);
    onClick(IDC_CYCLIC_SEND, &CCorvaneDlg::OnCyclicSendClicked);
    onClick(IDC_SEND, &CCorvaneDlg::OnSend);
    onClick(IDC_CLEAR_RECEIVE, &CCorvaneDlg::OnClearReceive);
    onClick(IDC_SAVE_DATA, &CCorvaneDlg::OnSaveData);
    onClick(IDC_LOAD_FILE, &CCorvaneDlg::OnLoadFile);
    onClick(IDC_CLEAR_SEND, &CCorvaneDlg::OnClearSend);
    onClick(IDC_CONNECT_DEVICE, &CCorvaneDlg::OnConnectDevice);
    onClick(IDC_DISCONNECT_DEVICE, &CCorvaneDlg::OnDisconnectDevice);
    onClick(IDC_GET_INFO, &CCorvaneDlg::OnGetInfo);
    onClick(IDC_SCAN_DATA, &CCorvaneDlg::OnScanData);
    onClick(IDC_CHANGE_ADDRESS, &CCorvaneDlg::OnChangeAddress);
    onClick(IDC_SET_SAMPLE_RATE, &CCorvaneDlg::OnSetSampleRate);
    onClick(IDC_SET_DECIMAL, &CCorvaneDlg::OnSetDecimalPlace);
    onClick(IDC_SET_DEVICE_BAUD, &CCorvaneDlg::OnSetBaudRate);
    onClick(IDC_SEND_CUSTOM, &CCorvaneDlg::OnSendCustomCommand);
    // The three mode radios share one handler, which reads the checked radio itself.
    onClick(IDC_MODE_TTL, &CCorvaneDlg::OnInterfaceMode);
    onClick(IDC_MODE_TS, &CCorvaneDlg::OnInterfaceMode);
    onClick(IDC_MODE_MODBUS, &CCorvaneDlg::OnInterfaceMode);
}

void CCorvaneDlg::OnTimer(int timerId)
{
    switch (timerId) {
    case kLineBreakTimer:
        // The stop comes first, because LineBreakDue may start the timer again when the pause is
        // not yet over.
        m_lineBreakTimer.stop();
        if (!LineBreakDue())
            break;
        // The break goes through the text decoder: half a character left by the pause shows as
        // a replacement mark before it, instead of pairing with the first byte after it.
        AppendReceiveText(m_serial.DecodeText(QByteArrayLiteral("\r\n")));
        break;
    case kCyclicSendTimer:
        // A tick that the send queue refuses is skipped; the kit counts it.
        SendCurrentText();
        break;
    default:
        break;
    }
}

// ---- ending ----------------------------------------------------------------------------------

void CCorvaneDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        // Esc would discard everything received without a word: the close box ends the console.
        event->accept();
        return;
    }
    // Enter never reaches QDialog, whose default button would otherwise act or close the window.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        // The focus may sit on a child of the interval edit rather than on the edit itself, hence
        // the ancestor test.
        if (focus && (focus == m_editInterval || m_editInterval->isAncestorOf(focus))) {
            CommitIntervalOnEnter();
        } else if (auto* button = qobject_cast<CGuiButton*>(focus)) {
            // Enter on a focused CGuiButton clicks it; anywhere else Enter does nothing.
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCorvaneDlg::CommitIntervalOnEnter()
{
    // Enter commits the number; when it is none, the exchange says so.
    UpdateData(true);
}

namespace {

// Runs the window's events until `writer` (a save or an export) has ended, its progress dialog
// up meanwhile.
template <class Writer>
void SeeThrough(Writer* writer)
{
    // A null writer or one that has already ended returns at once, without a dialog.
    if (!writer || !writer->isRunning())
        return;
    if (QProgressDialog* progress = writer->progressDialog())
        progress->show();
    QEventLoop waitForIt;
    QObject::connect(writer, &Writer::finished, &waitForIt, &QEventLoop::quit);
    // The writer may end before finished is connected; checking again keeps exec from waiting for
    // a signal that has already gone.
    if (writer->isRunning())
        waitForIt.exec();
}

}  // namespace

void CCorvaneDlg::done(int result)
{
    // The received data and the traffic log live only in this process (their stores are unnamed
    // files): a save of the box or an export of the log that is running is seen through, with
    // its progress dialog up, before the window goes. Its "取消" is the one way to give it up; a
    // failure is told as ever.
    trafficlog::TrafficExporter* exporter = m_trafficLogWindow ? m_trafficLogWindow->exporter() : nullptr;
    if ((m_receiveSaver && m_receiveSaver->isRunning()) || (exporter && exporter->isRunning())) {
        // A close that arrives while the nested loop is waiting returns here without ending the
        // window; the first call goes on once the writer is done.
        if (m_closingAfterSave)
            return;  // already waiting for it
        m_closingAfterSave = true;
        SeeThrough(m_receiveSaver);
        SeeThrough(exporter);
        m_closingAfterSave = false;
    }
    // Cyclic sending stops before QDialog::done, so no tick writes to the port while the window
    // closes.
    DestroyWindow();
    QDialog::done(result);
}

void CCorvaneDlg::DestroyWindow()
{
    // The timer is stopped only when cyclic sending is active.
    if (m_bCyclicActive)
        m_cyclicSendTimer->stop();
}

#include "moc_CorvaneDlg.cpp"
