#include "app/CorvaneDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>

#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "app/Fonts.h"
#include "controls/CGuiEdit.h"
#include "platform/ClickableLabel.h"
#include "platform/DialogUnits.h"
#include "platform/Gbk.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "terminal/CyclicTimer.h"
#include "terminal/ReceiveView.h"

using platform::CDataExchange;
using platform::DDV_MinMaxInt;
using platform::DDX_CBString;
using platform::DDX_Radio;
using platform::DDX_Text;

QString AppName()
{
    return QString::fromUtf8(res::MainDialogTemplate().caption);
}

QByteArray CCorvaneDlg::ToWire(const QString& text)
{
    return platform::ToGbk(text);
}

CCorvaneDlg::CCorvaneDlg(QWidget* parent) : QDialog(parent)
{
    m_hIcon = res::LoadIcon(res::kIconApplication);
    m_hIconPortClosed = res::LoadIcon(res::kIconPortClosed);
    m_hIconPortOpen = res::LoadIcon(res::kIconPortOpen);

    m_lineBreakTimer.setSingleShot(true);
    m_cyclicSendTimer = new terminal::CyclicTimer(this);

    CreateControls();
    ConnectMessageMap();
    OnInitDialog();
}

CCorvaneDlg::~CCorvaneDlg()
{
    if (m_bPortOpen)
        m_serial.Close();
}

// ---- the window and its controls -------------------------------------------------------------

void CCorvaneDlg::CreateControls()
{
    const res::DialogTemplate& tpl = res::MainDialogTemplate();
    setWindowTitle(QString::fromUtf8(tpl.caption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    InstallFontSubstitutions();
    QFont dialogFont(QString::fromUtf8(tpl.fontFace));
    dialogFont.setPointSize(tpl.fontPointSize);
    setFont(dialogFont);
    const platform::DialogUnits units(dialogFont);
    setFixedSize(units.mapX(tpl.width), units.mapY(tpl.height));

    QButtonGroup* radioGroup = nullptr;
    QWidget* previousTabStop = nullptr;
    for (const res::ControlTemplate& c : tpl.controls) {
        const QString caption = QString::fromUtf8(c.caption);
        QWidget* w = nullptr;
        bool tabStop = false;
        switch (c.kind) {
        case res::ControlKind::GroupBox: {
            auto* box = new QGroupBox(caption, this);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->lower();
            w = box;
            break;
        }
        case res::ControlKind::Text:
            w = new QLabel(caption, this);
            break;
        case res::ControlKind::ClickableText:
            w = new platform::ClickableLabel(caption, this);
            break;
        case res::ControlKind::ComboBox: {
            auto* combo = new QComboBox(this);
            if (c.flags & res::kEditable) {
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
            }
            w = combo;
            tabStop = true;
            break;
        }
        case res::ControlKind::Icon: {
            auto* icon = new QLabel(this);
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = icon;
            break;
        }
        case res::ControlKind::PushButton: {
            auto* button = new CGuiButton(this);
            button->setText(caption);
            button->setAutoDefault(false);
            w = button;
            tabStop = true;
            break;
        }
        case res::ControlKind::CheckBox: {
            auto* box = new CGuiCheckBox(this);
            box->setText(caption);
            w = box;
            tabStop = true;
            break;
        }
        case res::ControlKind::RadioButton: {
            auto* radio = new QRadioButton(caption, this);
            radio->setFocusPolicy(Qt::ClickFocus);
            if ((c.flags & res::kGroupStart) || !radioGroup) {
                radioGroup = new QButtonGroup(this);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
            w = radio;
            break;
        }
        case res::ControlKind::Edit: {
            QWidget* editor = nullptr;
            if (c.id == 1030) {
                editor = new terminal::ReceiveView;
            } else if (!(c.flags & res::kMultiLine)) {
                auto* line = new QLineEdit;
                if (c.flags & res::kDigitsOnly)
                    line->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(QStringLiteral("[0-9]*")), line));
                editor = line;
            } else if (c.flags & res::kCentered) {
                auto* centred = new QTextEdit;
                centred->setAcceptRichText(false);
                centred->setAlignment(Qt::AlignHCenter);
                centred->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                centred->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                centred->setFrameShape(QFrame::NoFrame);
                editor = centred;
            } else {
                auto* plain = new QPlainTextEdit;
                plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                plain->setVerticalScrollBarPolicy((c.flags & res::kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                            : Qt::ScrollBarAlwaysOff);
                plain->setFrameShape(QFrame::NoFrame);
                editor = plain;
            }
            if (auto* frame = qobject_cast<QFrame*>(editor))
                frame->setFrameShape(QFrame::NoFrame);
            w = new CGuiEdit(editor, this);
            tabStop = true;
            break;
        }
        }
        // Radio buttons take the focus when clicked but are not tab stops; texts, group boxes
        // and the icon never take it.
        if (!tabStop && c.kind != res::ControlKind::RadioButton)
            w->setFocusPolicy(Qt::NoFocus);
        w->setObjectName(QString::number(c.id));
        QRect rect = units.map(c.x, c.y, c.width, c.height);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A drop-down list's template height is that of its open list; closed, it is one
            // line high.
            const int lineHeight = combo->sizeHint().height();
            combo->setMaxVisibleItems(qMax(1, (rect.height() - lineHeight) / combo->fontMetrics().height()));
            rect.setHeight(lineHeight);
        }
        w->setGeometry(rect);
        m_items.insert(c.id, w);
        m_order.append(c.id);
        if (tabStop) {
            if (previousTabStop)
                setTabOrder(previousTabStop, w);
            previousTabStop = w;
        }
    }
    // Group boxes are drawn behind everything that lies in them.
    for (int id : std::as_const(m_order)) {
        if (res::FindControl(id)->kind == res::ControlKind::GroupBox)
            m_items.value(id)->lower();
    }

    for (const char* item : res::BaudRateItems())
        Item<QComboBox>(1007)->addItem(QString::fromLatin1(item));
    for (const char* item : res::ParityItems())
        Item<QComboBox>(1009)->addItem(QString::fromLatin1(item));
    // The template shows the closed-port icon until the window initialises.
    Item<QLabel>(1011)->setPixmap(m_hIconPortClosed.pixmap(32, 32));
}

QList<QAbstractButton*> CCorvaneDlg::RadioGroup(int firstId) const
{
    QList<QAbstractButton*> group;
    const int start = m_order.indexOf(firstId);
    if (start < 0)
        return group;
    for (int i = start; i < m_order.size(); ++i) {
        const res::ControlTemplate* c = res::FindControl(m_order[i]);
        const bool isRadio = c->kind == res::ControlKind::RadioButton;
        // A group runs from its first button to the next control that starts a group.
        if (i > start && (!isRadio || (c->flags & res::kGroupStart)))
            break;
        if (isRadio)
            group.append(Item<QAbstractButton>(c->id));
    }
    return group;
}

terminal::ReceiveView* CCorvaneDlg::ReceiveView() const
{
    return m_editReceive ? m_editReceive->editorAs<terminal::ReceiveView>() : nullptr;
}

// ---- data exchange and message boxes -----------------------------------------------------------

void CCorvaneDlg::DoDataExchange(CDataExchange& dx)
{
    if (!m_controlsAttached) {
        m_cboPort = Item<QComboBox>(1006);
        m_cboBaud = Item<QComboBox>(1007);
        m_cboParity = Item<QComboBox>(1009);
        m_btnOpenPort = Item<CGuiButton>(1012);
        m_btnSend = Item<CGuiButton>(1032);
        m_editInterval = Item<CGuiEdit>(1026);
        m_editReceive = Item<CGuiEdit>(1030);
        m_editSend = Item<CGuiEdit>(1031);
        m_staticPortState = Item<QLabel>(1011);
        m_chkLineBreak = Item<CGuiCheckBox>(1015);
        m_chkHexDisplay = Item<CGuiCheckBox>(1016);
        m_chkPauseDisplay = Item<CGuiCheckBox>(1017);
        m_chkHexSend = Item<CGuiCheckBox>(1023);
        m_chkCyclicSend = Item<CGuiCheckBox>(1024);
    }
    if (!DDX_CBString(dx, m_cboPort, m_strPortName))
        return;
    if (!DDX_Text(dx, m_editSend, m_strSendData))
        return;
    if (!DDX_Text(dx, m_editInterval, m_nSendInterval))
        return;
    if (!m_controlsAttached) {
        m_btnConnectDevice = Item<CGuiButton>(1035);
        m_btnDisconnectDevice = Item<CGuiButton>(1034);
        m_btnGetInfo = Item<CGuiButton>(1037);
        m_btnScanData = Item<CGuiButton>(1036);
        m_btnChangeAddress = Item<CGuiButton>(1067);
        m_btnSetSampleRate = Item<CGuiButton>(1054);
        m_btnSetDecimal = Item<CGuiButton>(1055);
        m_btnSetBaud = Item<CGuiButton>(1056);
        m_btnSendCustom = Item<CGuiButton>(1053);
        m_editNewAddress = Item<CGuiEdit>(1066);
        m_editCustomCommand = Item<CGuiEdit>(1059);
        m_editAddress = Item<CGuiEdit>(1065);
        m_controlsAttached = true;
    }
    const struct {
        int firstId;
        int* member;
        int max;
    } radios[] = {
        {1061, &m_nInterfaceMode, 2},
        {1038, &m_nSampleRate, 2},
        {1042, &m_nDecimalPlace, 3},
        {1048, &m_nBaudChoice, 4},
    };
    for (const auto& r : radios) {
        const QList<QAbstractButton*> group = RadioGroup(r.firstId);
        if (!DDX_Radio(dx, group, *r.member))
            return;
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
    CDataExchange dx(this, bSaveAndValidate, m_messageBox, AppName());
    DoDataExchange(dx);
    return !dx.failed();
}

platform::MbResult CCorvaneDlg::MessageBox(const QString& text, const QString& title,
                                           platform::MbButtons buttons, platform::MbIcon icon)
{
    return m_messageBox->Show(this, text, title.isEmpty() ? AppName() : title, buttons, icon);
}

void CCorvaneDlg::SetMessageBoxer(platform::MessageBoxer* boxer)
{
    m_messageBox = boxer ? boxer : &m_qtMessageBox;
}

// ---- routing ---------------------------------------------------------------------------------

void CCorvaneDlg::ConnectMessageMap()
{
    auto onClick = [this](int id, void (CCorvaneDlg::*handler)()) {
        QWidget* w = GetDlgItem(id);
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            connect(button, &QAbstractButton::clicked, this, handler);
        else if (auto* label = qobject_cast<platform::ClickableLabel*>(w))
            connect(label, &platform::ClickableLabel::clicked, this, handler);
    };
    auto onSelChange = [this](int id, void (CCorvaneDlg::*handler)()) {
        connect(Item<QComboBox>(id), &QComboBox::activated, this, handler);
    };

    connect(&m_lineBreakTimer, &QTimer::timeout, this, [this] { OnTimer(kLineBreakTimer); });
    connect(m_cyclicSendTimer, &terminal::CyclicTimer::timeout, this,
            [this] { OnTimer(kCyclicSendTimer); });
    connect(&m_serial, &platform::SerialKit::portEvent, this,
            [this](std::uint32_t bits) { OnPortEvent(bits); });
    connect(&m_serial, &platform::SerialKit::portLost, this, &CCorvaneDlg::OnPortLost);

    onSelChange(1006, &CCorvaneDlg::OnPortSelChange);
    onSelChange(1007, &CCorvaneDlg::OnLineSettingsChange);
    onSelChange(1009, &CCorvaneDlg::OnLineSettingsChange);
    onClick(1012, &CCorvaneDlg::OnOpenPort);
    onClick(1015, &CCorvaneDlg::OnLineBreakClicked);
    onClick(1016, &CCorvaneDlg::OnNoAction);
    onClick(1017, &CCorvaneDlg::OnPauseClicked);
    onClick(1023, &CCorvaneDlg::OnHexSendClicked);
    onClick(1024, &CCorvaneDlg::OnCyclicSendClicked);
    onClick(1032, &CCorvaneDlg::OnSend);
    onClick(1020, &CCorvaneDlg::OnClearReceive);
    onClick(1018, &CCorvaneDlg::OnNoAction);
    onClick(1027, &CCorvaneDlg::OnNoAction);
    onClick(1028, &CCorvaneDlg::OnClearSend);
    onClick(1035, &CCorvaneDlg::OnConnectDevice);
    onClick(1034, &CCorvaneDlg::OnDisconnectDevice);
    onClick(1037, &CCorvaneDlg::OnGetInfo);
    onClick(1036, &CCorvaneDlg::OnScanData);
    onClick(1067, &CCorvaneDlg::OnChangeAddress);
    onClick(1054, &CCorvaneDlg::OnSetSampleRate);
    onClick(1055, &CCorvaneDlg::OnSetDecimalPlace);
    onClick(1056, &CCorvaneDlg::OnSetBaudRate);
    onClick(1053, &CCorvaneDlg::OnSendCustomCommand);
    onClick(1061, &CCorvaneDlg::OnInterfaceMode);
    onClick(1062, &CCorvaneDlg::OnInterfaceMode);
    onClick(1063, &CCorvaneDlg::OnInterfaceMode);
}

void CCorvaneDlg::OnTimer(int timerId)
{
    switch (timerId) {
    case kLineBreakTimer:
        m_lineBreakTimer.stop();
        AppendReceiveText(QStringLiteral("\r\n"));
        break;
    case kCyclicSendTimer:
        SendCurrentText();
        break;
    default:
        break;
    }
}

// ---- initialisation --------------------------------------------------------------------------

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

}  // namespace

bool CCorvaneDlg::OnInitDialog()
{
    // 1. The first run of the exchange attaches the controls and shows the start values.
    UpdateData(false);

    // 2. Window icon.
    setWindowIcon(m_hIcon);

    // 3. Line settings: 9600 baud, no parity.
    Item<QComboBox>(1007)->setCurrentIndex(2);
    Item<QComboBox>(1009)->setCurrentIndex(0);

    // 4. Fonts.
    m_fontButton = PointFont(QStringLiteral("黑体"), 108);
    m_fontMono = PointFont(QStringLiteral("Courier New"), 90);
    m_fontLabel = PointFont(QStringLiteral("微软雅黑"), 90);

    // 5. Labels and two of the combo boxes.
    for (int id : {1006, 1007, 1000, 1001, 1002, 1004, 1013, 1018, 1020, 1021, 1025, 1027, 1028,
                   1029, 1058, 1064})
        GetDlgItem(id)->setFont(m_fontLabel);

    // 6. Receive and send boxes.
    m_editReceive->setFont(m_fontMono);
    m_editReceive->SetToolTip(QStringLiteral("接收数据显示区"));
    m_editSend->setFont(m_fontMono);
    m_editSend->SetToolTip(QStringLiteral("发送数据编辑区"));

    // 7 and 10. Buttons: font, caption, style, tool tip.
    const struct {
        CGuiButton* button;
        const QFont* font;
        const char* caption;
        const char* tip;
    } buttons[] = {
        {m_btnOpenPort, &m_fontButton, "连接", "连接/断开端口"},
        {m_btnSend, &m_fontButton, "发送", "发送数据"},
    };
    for (const auto& b : buttons) {
        b.button->setFont(*b.font);
        b.button->SetCaption(QString::fromUtf8(b.caption));
        b.button->m_nStyle = 3;
        b.button->SetToolTip(QString::fromUtf8(b.tip));
    }

    // 8. Command edits; the address boxes start disabled ("TTL - RS232" has no addresses).
    m_editCustomCommand->setFont(m_fontMono);
    m_editCustomCommand->SetToolTip(QStringLiteral("自定义命令编辑区"));
    m_editAddress->setFont(m_fontMono);
    m_editAddress->SetToolTip(QStringLiteral("设备地址(出厂编号末两位 + 1)"));
    m_editNewAddress->setFont(m_fontMono);
    m_editNewAddress->SetToolTip(QStringLiteral("新地址"));
    m_editAddress->setEnabled(false);
    m_editNewAddress->setEnabled(false);

    // 9. Group boxes of the command panel.
    for (int id : {1060, 1058, 1041, 1046, 1047, 1057})
        GetDlgItem(id)->setFont(m_fontLabel);

    // 10. Command buttons.
    const struct {
        CGuiButton* button;
        const char* caption;
        const char* tip;
    } commands[] = {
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
    for (const auto& c : commands) {
        c.button->setFont(m_fontLabel);
        c.button->SetCaption(QString::fromUtf8(c.caption));
        c.button->m_nStyle = 3;
        c.button->SetToolTip(QString::fromUtf8(c.tip));
    }
    m_btnChangeAddress->setEnabled(false);

    // 11. Port list.
    EnumeratePorts();

    // 12. Switches that start on.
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

    const bool addressed = m_nInterfaceMode != 0;
    m_editAddress->setEnabled(addressed);
    m_editNewAddress->setEnabled(addressed);
    m_btnChangeAddress->setEnabled(addressed);
    m_btnConnectDevice->setEnabled(!addressed);
    m_btnDisconnectDevice->setEnabled(!addressed);

    if (m_nInterfaceMode == 1)
        m_editAddress->SetToolTip(QStringLiteral("十进制设备地址(出厂编号末两位 + 1)"));
    else if (m_nInterfaceMode == 2)
        m_editAddress->SetToolTip(QStringLiteral("十六进制设备地址(出厂编号末两位 + 1)"));

    if (m_bPortOpen)
        ApplyPortSettings();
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
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        if (focus && m_editInterval && (focus == m_editInterval || m_editInterval->isAncestorOf(focus))) {
            CommitIntervalOnEnter();
        } else if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
            if (qobject_cast<CGuiButton*>(button))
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

void CCorvaneDlg::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

void CCorvaneDlg::done(int result)
{
    DestroyWindow();
    QDialog::done(result);
}

void CCorvaneDlg::DestroyWindow()
{
    if (m_bCyclicActive)
        m_cyclicSendTimer->stop();
}
