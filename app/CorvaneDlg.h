#pragma once
// The console's one window: the serial terminal and the device command panel, with all of the
// state of a run. Handlers keep their classic names; they are spread over several files by
// subsystem: CorvaneDlg.cpp (window, data exchange, routing, mode radios), CorvaneDlg_commands.cpp
// (device commands and frames), CorvaneDlg_port.cpp (port list and connection),
// CorvaneDlg_receive.cpp (receive display) and CorvaneDlg_send.cpp (send path).

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DataExchange.h"
#include "platform/MessageBox.h"
#include "platform/SerialKit.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class CGuiButton;
class CGuiCheckBox;
class CGuiEdit;

namespace terminal {
class CyclicTimer;
class ReceiveView;
}  // namespace terminal

// The application's name: the title of every message box that has none of its own.
QString AppName();

class CCorvaneDlg : public QDialog {
    Q_OBJECT
public:
    // Timer numbers, kept for OnTimer().
    static constexpr int kLineBreakTimer = 17;
    static constexpr int kCyclicSendTimer = 18;

    explicit CCorvaneDlg(QWidget* parent = nullptr);
    ~CCorvaneDlg() override;

    // ---- window -----------------------------------------------------------------------------
    QWidget* GetDlgItem(int id) const { return m_items.value(id); }
    template <class T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    // The radio buttons of the group that starts at `firstId`, in template order.
    QList<QAbstractButton*> RadioGroup(int firstId) const;

    // Runs the data exchange: true reads the controls into the members, false writes them.
    bool UpdateData(bool bSaveAndValidate = true);
    platform::MbResult MessageBox(const QString& text, const QString& title = {},
                                  platform::MbButtons buttons = platform::MbButtons::Ok,
                                  platform::MbIcon icon = platform::MbIcon::None);
    // Tests put a recorder here; nullptr restores the real boxes.
    void SetMessageBoxer(platform::MessageBoxer* boxer);

    // ---- console state ----------------------------------------------------------------------
    platform::SerialKit m_serial;
    QString m_strPortName;
    QString m_strNewAddress;
    QString m_strAddress;
    QString m_strCustomCommand;
    std::uint8_t m_byDeviceAddress = 0;
    int m_nInterfaceMode = 0;
    int m_nSampleRate = 0;
    int m_nDecimalPlace = 0;
    int m_nBaudChoice = 0;
    int m_bLineBreakDisplay = 0;  // set to 1 when the window initialises
    int m_bPortOpen = 0;
    int m_bCyclicSend = 0;
    int m_bCyclicActive = 0;
    std::uint32_t m_nSendInterval = 1000;
    QString m_strSendData;
    QIcon m_hIconPortOpen;
    QIcon m_hIconPortClosed;
    QIcon m_hIcon;

    QFont m_fontButton;
    QFont m_fontMono;
    QFont m_fontLabel;

    // ---- controls (owned by the window) -----------------------------------------------------
    QComboBox* m_cboPort = nullptr;         // 1006
    QComboBox* m_cboBaud = nullptr;         // 1007
    QComboBox* m_cboParity = nullptr;       // 1009
    QLabel* m_staticPortState = nullptr;    // 1011
    CGuiButton* m_btnOpenPort = nullptr;    // 1012
    CGuiCheckBox* m_chkLineBreak = nullptr;     // 1015
    CGuiCheckBox* m_chkHexDisplay = nullptr;    // 1016
    CGuiCheckBox* m_chkPauseDisplay = nullptr;  // 1017
    CGuiCheckBox* m_chkHexSend = nullptr;       // 1023
    CGuiCheckBox* m_chkCyclicSend = nullptr;    // 1024
    CGuiEdit* m_editInterval = nullptr;     // 1026
    CGuiEdit* m_editReceive = nullptr;      // 1030, its editor is a terminal::ReceiveView
    CGuiEdit* m_editSend = nullptr;         // 1031
    CGuiButton* m_btnSend = nullptr;        // 1032
    CGuiButton* m_btnConnectDevice = nullptr;     // 1035
    CGuiButton* m_btnDisconnectDevice = nullptr;  // 1034
    CGuiButton* m_btnGetInfo = nullptr;           // 1037
    CGuiButton* m_btnScanData = nullptr;          // 1036
    CGuiButton* m_btnChangeAddress = nullptr;     // 1067
    CGuiButton* m_btnSetSampleRate = nullptr;     // 1054
    CGuiButton* m_btnSetDecimal = nullptr;        // 1055
    CGuiButton* m_btnSetBaud = nullptr;           // 1056
    CGuiButton* m_btnSendCustom = nullptr;        // 1053
    CGuiEdit* m_editNewAddress = nullptr;   // 1066
    CGuiEdit* m_editAddress = nullptr;      // 1065
    CGuiEdit* m_editCustomCommand = nullptr;  // 1059

    terminal::ReceiveView* ReceiveView() const;

    // Timers 17 (line break after received data) and 18 (cyclic sending).
    QTimer m_lineBreakTimer;
    terminal::CyclicTimer* m_cyclicSendTimer = nullptr;

    // Received text is decoded with one decoder that lives across reads, so a character split
    // between two reads is shown whole.
    QStringDecoder m_receiveDecoder{"GBK"};

    // ---- device commands --------------------------------------------------------------------
    void SendTsFrame(const std::vector<std::uint8_t>& payload);
    void SendRtuFrame(std::vector<std::uint8_t>& message);
    int CheckDeviceAddress();
    void SendGetInfo();
    void SendScanData();
    void SendChangeAddress(std::uint8_t newAddress);
    void SendSampleRate(int index);
    void SendDecimalPlace(int index);
    void SendBaudRate(int index);
    void SendCustomCommand(const QString& text);
    void OnConnectDevice();
    void OnDisconnectDevice();
    void OnGetInfo();
    void OnScanData();
    void OnChangeAddress();
    void OnSetSampleRate();
    void OnSetDecimalPlace();
    void OnSetBaudRate();
    void OnSendCustomCommand();

    // ---- port list and connection -----------------------------------------------------------
    void EnumeratePorts();
    int ApplyPortSettings();
    void OnOpenPort();
    void OnPortSelChange();
    void OnLineSettingsChange();
    void StopCyclicSend();
    void OnPortLost();  // the port went away under us: close it as the user would
    // Stops cyclic sending, shows the port closed and closes it ("断开连接").
    void ClosePort();

    // ---- receive display --------------------------------------------------------------------
    int OnPortEvent(std::uint32_t eventBits);
    void OnTimer(int timerId);
    void AppendReceiveText(const QString& text);
    void OnLineBreakClicked();
    void OnPauseClicked();
    void OnClearReceive();

    // ---- send path --------------------------------------------------------------------------
    void SendCurrentText();
    void OnSend();
    void OnHexSendClicked();
    void OnCyclicSendClicked();
    void OnClearSend();

    // ---- window ------------------------------------------------------------------------------
    bool OnInitDialog();
    void OnInterfaceMode();
    void OnNoAction() {}

    // Encoding of text on the wire.
    static QByteArray ToWire(const QString& text);

protected:
    void DoDataExchange(platform::CDataExchange& dx);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    void ConnectMessageMap();
    void DestroyWindow();
    void CommitIntervalOnEnter();

    QMap<int, QWidget*> m_items;
    QList<int> m_order;  // control IDs in template order
    platform::QtMessageBoxer m_qtMessageBox;
    platform::MessageBoxer* m_messageBox = &m_qtMessageBox;
    bool m_controlsAttached = false;
};
