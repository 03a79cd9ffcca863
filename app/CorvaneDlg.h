#pragma once
// The console's one window: the serial terminal and the device command panel, with all of the
// state of a run. Handlers keep their classic names; they are spread over several files by
// subsystem: CorvaneDlg.cpp (building, data exchange, message boxes, routing, ending),
// CorvaneDlg_init.cpp (initialisation and the mode radios), CorvaneDlg_commands.cpp (device
// commands and frames), CorvaneDlg_port.cpp (port list and connection), CorvaneDlg_portlist.cpp
// (the port list read afresh), CorvaneDlg_receive.cpp (receive display), CorvaneDlg_send.cpp
// (send path), CorvaneDlg_status.cpp (status line: reply check and counters) and
// CorvaneDlg_files.cpp ("保存数据", "文件载入").
//
// The controls are built from the template (res/) before anything else runs; the member pointers
// to them (m_cboPort, ...) are attached right after and are never null.

#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/QtMessageBoxer.h"
#include "platform/window/DataExchange.h"
#include "platform/window/MessageBox.h"
#include "protocol/DeviceCommands.h"
#include "app/DialogBuilder.h"
#include "traffic/PortSession.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class CGuiButton;
class ReceiveSaver;
class StatusLine;
class CGuiCheckBox;
class CGuiEdit;

namespace trafficlog {
class TrafficLog;
class TrafficLogWindow;
}  // namespace trafficlog

namespace measure {
class MeasureWindow;
}  // namespace measure

namespace terminal {
class CyclicTimer;
class ReceiveView;
}  // namespace terminal

// The application's name: the title of every message box that has none of its own.
QString AppName();

// The window's state (every data member, the controls, the timers, the traffic path) is its own:
// only its handlers change it. The test harness asks about it by name (tests/support).
class CCorvaneDlg : public QDialog {
    Q_OBJECT
    friend class DialogHarness;

public:
    // Timer numbers, kept for OnTimer().
    static constexpr int kLineBreakTimer = 17;
    static constexpr int kCyclicSendTimer = 18;

    explicit CCorvaneDlg(QWidget* parent = nullptr);
    ~CCorvaneDlg() override;

    // ---- window -----------------------------------------------------------------------------
    // A control by its ID (res/ControlIds.h).
    QWidget* GetDlgItem(int id) const { return m_controls.Get(id); }
    template <class T> T* Item(int id) const { return m_controls.As<T>(id); }
    // The radio buttons of the group that starts at `firstId`, in template order.
    QList<QAbstractButton*> RadioGroup(int firstId) const { return m_controls.RadioGroup(firstId); }

    // Runs the data exchange: true reads the controls into the members, false writes them.
    bool UpdateData(bool bSaveAndValidate = true);
    platform::MbResult MessageBox(const QString& text, const QString& title = {},
                                  platform::MbButtons buttons = platform::MbButtons::Ok,
                                  platform::MbIcon icon = platform::MbIcon::None);
    // Tests put a recorder here; nullptr restores the real boxes.
    void SetMessageBoxer(platform::MessageBoxer* boxer);

    // ---- console state ----------------------------------------------------------------------
private:
    // The port session: the port and everything that belongs to it, with the serial kit's
    // operations (traffic/PortSession.h). The window wires its controls to it.
    traffic::PortSession m_serial;
    QString m_strPortName;
    QString m_strNewAddress;
    QString m_strAddress;
    QString m_strCustomCommand;
    std::uint8_t m_byDeviceAddress = 0;
    int m_nInterfaceMode = 0;  // the checked mode radio, 0 to 2; see CurrentMode()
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

    // ---- controls (owned by the window; attached once, never null) -------------------------
    QComboBox* m_cboPort = nullptr;              // IDC_PORT
    QComboBox* m_cboBaud = nullptr;              // IDC_BAUD
    QComboBox* m_cboParity = nullptr;            // IDC_PARITY
    QLabel* m_staticPortState = nullptr;         // IDC_PORT_STATE
    CGuiButton* m_btnOpenPort = nullptr;         // IDC_OPEN_PORT
    CGuiCheckBox* m_chkLineBreak = nullptr;      // IDC_LINE_BREAK
    CGuiCheckBox* m_chkHexDisplay = nullptr;     // IDC_HEX_DISPLAY
    CGuiCheckBox* m_chkPauseDisplay = nullptr;   // IDC_PAUSE_DISPLAY
    CGuiCheckBox* m_chkHexSend = nullptr;        // IDC_HEX_SEND
    CGuiCheckBox* m_chkCyclicSend = nullptr;     // IDC_CYCLIC_SEND
    CGuiEdit* m_editInterval = nullptr;          // IDC_INTERVAL
    CGuiEdit* m_editReceive = nullptr;           // IDC_RECEIVE_BOX, its editor a terminal::ReceiveView
    CGuiEdit* m_editSend = nullptr;              // IDC_SEND_BOX
    CGuiButton* m_btnSend = nullptr;             // IDC_SEND
    CGuiButton* m_btnConnectDevice = nullptr;    // IDC_CONNECT_DEVICE
    CGuiButton* m_btnDisconnectDevice = nullptr; // IDC_DISCONNECT_DEVICE
    CGuiButton* m_btnGetInfo = nullptr;          // IDC_GET_INFO
    CGuiButton* m_btnScanData = nullptr;         // IDC_SCAN_DATA
    CGuiButton* m_btnChangeAddress = nullptr;    // IDC_CHANGE_ADDRESS
    CGuiButton* m_btnSetSampleRate = nullptr;    // IDC_SET_SAMPLE_RATE
    CGuiButton* m_btnSetDecimal = nullptr;       // IDC_SET_DECIMAL
    CGuiButton* m_btnSetBaud = nullptr;          // IDC_SET_DEVICE_BAUD
    CGuiButton* m_btnSendCustom = nullptr;       // IDC_SEND_CUSTOM
    CGuiEdit* m_editNewAddress = nullptr;        // IDC_NEW_ADDRESS
    CGuiEdit* m_editAddress = nullptr;           // IDC_ADDRESS
    CGuiEdit* m_editCustomCommand = nullptr;     // IDC_CUSTOM_COMMAND
    terminal::ReceiveView* m_receiveView = nullptr;  // the editor of IDC_RECEIVE_BOX

    terminal::ReceiveView* ReceiveView() const { return m_receiveView; }

public:
    // The interface mode of the checked mode radio. A group with none checked reads as
    // "MODBUS - RTU", as any mode past the first two does.
    protocol::InterfaceMode CurrentMode() const;

private:
    // Timers 17 (line break after received data) and 18 (cyclic sending).
    QTimer m_lineBreakTimer;
    QElapsedTimer m_lastReadClock;  // since the last port event, for the line break
    bool LineBreakDue();            // or the timer is started again for the rest of the pause
    terminal::CyclicTimer* m_cyclicSendTimer = nullptr;

public:
    // ---- device commands --------------------------------------------------------------------
    void SendTsFrame(const std::vector<std::uint8_t>& payload);
    void SendRtuFrame(std::vector<std::uint8_t>& message);
    // A command frame asked of the device (traffic::Exchange): at the next free line turn.
    void AskDevice(const QByteArray& frame);
    bool CheckDeviceAddress();  // false when the mode needs an address and it was refused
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
private:
    // Where the port list comes from: the system's serial ports (platform::SystemPortNames) unless
    // a test or another source is put here. EnumeratePorts() lists its names sorted as text, then
    // the simulated device.
    std::function<QStringList()> m_portSource;

public:
    // The port box's name of the simulated device, listed after the system's ports: "模拟设备".
    // The traffic path starts the device at the first "连接" to it and keeps it, with its
    // settings, while the window lives; closing the port switches it off, the next open finds it
    // restarted.
    static QString SimulatedDevicePortName();
    void EnumeratePorts();
    // Reads the port list afresh, keeping what the box shows where it may (see PortList.h); runs
    // when the drop-down opens.
    void RefreshPortList();
    platform::SerialError ApplyPortSettings();
    // The baud and parity boxes' line settings, without reading the other controls.
    platform::SerialError ApplyLineSettings();
    void OnOpenPort();
    void OnPortSelChange();
    void OnLineSettingsChange();
    void StopCyclicSend();
    void OnPortLost();  // the port went away under us: close it as the user would
    // A port across the network finished connecting (the open completes) or could not.
    void OnPortConnectDone();
    void OnPortConnectFailed(const QString& reason);
    // What "连接" does once the port is open: show it open and apply the line settings.
    void CompletePortOpen();
    // The same; a port brought back applies the line settings without reading the other
    // controls (readControls false).
    void ShowPortOpen(bool readControls);
    void AddRemotePortToList(const QString& name);
    // "断线自动重连": the session opens a lost port again about once a second until it is back or
    // the user clicks "连接"/"断开连接"; the window says so and shows the port open again.
    void StopReconnecting();
    void OnPortReconnected();
    // Stops cyclic sending, shows the port closed and closes it ("断开连接").
    void ClosePort();


    // ---- receive display --------------------------------------------------------------------
    void OnPortEvent(std::uint32_t eventBits);
    // Shows a read of the port unless the display is paused; `stored` is where the session
    // stored its bytes.
    void ShowReceived(traffic::Stamp at, const QByteArray& chunk, const terminal::ReceivedBytes::Span& stored);
    void OnTimer(int timerId);
    void AppendReceiveText(const QString& text);
    void OnLineBreakClicked();
    void OnPauseClicked();
    void OnClearReceive();
    // Ctrl+C or "复制" of more than the receive box copies: nothing was copied; says why, and how
    // to take it all out.
    void OnCopyRefused(std::int64_t characters, std::int64_t limit);
    // The text decoder forgets a character left half received (at "清除显示" and at each open).
    void StartReceiveAfresh();

    // ---- send path --------------------------------------------------------------------------
    // Writes the send text once; the kit's answer (Ok also when there was nothing to write).
    platform::SerialError SendCurrentText();
    // Tells the user when a send they asked for was refused by the send queue.
    void ReportUnsentData(platform::SerialError result);
    void OnSend();
    void OnHexSendClicked();
    void OnCyclicSendClicked();
    void OnClearSend();

    // ---- status line: reply check and counters ------------------------------------------------
private:
    // Under the template's area; the window is taller by its height alone.
    StatusLine* m_statusLine = nullptr;

public:
    // The user's own send (the send box, cyclic sending) through the session (m_serial.Write),
    // at the next free line turn, with the reply check following the interface mode in use. The
    // command buttons ask through the session's exchange (AskDevice).
    platform::SerialError WriteToPort(const void* bytes, std::int64_t size);
    platform::SerialError WriteToPort(const QByteArray& text);
    // The reply check follows the interface mode in use (m_nInterfaceMode).
    void SyncReplyMode();
    // Further windows, opened from the status line's buttons and built when first opened: the
    // traffic log ("通信记录", recording from the start whether shown or not) and the
    // measurement window ("测量曲线").
    void OnShowTrafficLog();
    void OnShowMeasurement();

    // The cache file failed: what is received from now on is kept in memory.
    void ShowStorageNotice(const terminal::ReceiveStorageNotice& notice);

private:
    trafficlog::TrafficLog* m_trafficLog = nullptr;
    trafficlog::TrafficLogWindow* m_trafficLogWindow = nullptr;
    measure::MeasureWindow* m_measureWindow = nullptr;

    // ---- "保存数据" and "文件载入" ----------------------------------------------------------------
private:
    // Where the file dialogs' answers come from: QFileDialog unless a test puts a chooser here.
    // The save chooser is given the suggested path, the load chooser the folder to start in; an
    // empty answer is a cancelled dialog.
    std::function<QString(const QString& suggestedPath)> m_chooseSaveFile;
    std::function<QString(const QString& startFolder)> m_chooseLoadFile;
    ReceiveSaver* m_receiveSaver = nullptr;  // made at the first save
    bool m_closingAfterSave = false;         // closing waits for a running save
    QString m_lastFileDirectory;             // of the last file saved or loaded

public:
    void OnSaveData();
    void OnLoadFile();

    // ---- window ------------------------------------------------------------------------------
    bool OnInitDialog();
    void OnInterfaceMode();
    void OnNoAction() {}

    // Encoding of text on the wire.
    static QByteArray ToWire(const QString& text);

protected:
    void DoDataExchange(platform::CDataExchange& dx);
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    void AttachControls();
    void CreateStatusLine();
    void WatchPortDropDown();
    QString FileDialogDirectory() const;
    void FillLineSettingBoxes();
    void ConnectMessageMap();
    void DestroyWindow();
    void CommitIntervalOnEnter();

    res::DialogControls m_controls;
    QtMessageBoxer m_qtMessageBox;
    platform::MessageBoxer* m_messageBox = &m_qtMessageBox;
};
