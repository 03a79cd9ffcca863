#pragma once
// The console's window under test on a pseudo-terminal of its own: the window built fresh, its
// message boxes answered by a recorder, helpers that act on controls by ID (res/ControlIds.h) as
// the user would, and named questions about the window's state, which the window keeps to itself
// (this harness is its one friend).
//
// Tests know the window only through this header and never include the window's own, so a
// change there recompiles the window and the harness (DialogHarness.cpp), not every test. Link
// corvane_testsupport_window.

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>

#include "PtyPair.h"
#include "RecordingMessageBox.h"
#include "SerialErrorText.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "res/ControlIds.h"
#include "traffic/PortSession.h"

class CCorvaneDlg;
class CGuiButton;
class QTimer;
class ReceiveSaver;
class ReplyMonitor;
class StatusLine;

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

class DialogHarness {
public:
    // The window's message boxes go to `boxer`, or to the recorder `boxes` when none is given.
    explicit DialogHarness(platform::MessageBoxer* boxer = nullptr);
    ~DialogHarness();
    DialogHarness(const DialogHarness&) = delete;
    DialogHarness& operator=(const DialogHarness&) = delete;

    // ---- the window as a whole ----------------------------------------------------------------
    // Shown, closed, measured and spied on as any dialog; there until destroyWindow().
    QDialog& window() const;
    // The console ends: the window is destroyed and its port closed.
    void destroyWindow();
    // The port box's name of the simulated device: "模拟设备".
    static QString simulatedDevicePortName();
    // The application's name: the title of every message box that has none of its own.
    static QString appName();

    // ---- acting as the user would -------------------------------------------------------------
    // Types `path` into the port box and clicks "连接"; true when the port opened.
    bool openPort(const QString& path);
    // Opens the harness's own pseudo-terminal.
    bool openPort() { return openPort(pty.slavePath()); }

    // Nothing the console sent is still on its way, and nothing else follows: a known frame
    // written now (through the console's port, or through a port of our own once the console's
    // is closed or the window is gone) is exactly what the line gives next.
    bool nothingElseSent();

    // Clicks a button, check box, radio button or clickable text in its middle.
    void click(int id);
    // Clicks a radio button over its round box, left of the caption.
    void clickRadio(int id);
    // Picks item `index` of a combo box as the user would from its list (the selection changes,
    // then the box reports it).
    void choose(int comboId, int index);

    bool isChecked(int checkBoxId) const { return item<CGuiCheckBox>(checkBoxId)->m_bChecked == 1; }
    // Clicks a check box unless it already shows `checked`.
    void setChecked(int checkBoxId, bool checked);

    QString caption(int id) const { return item<QAbstractButton>(id)->text(); }
    // Whether the port-state icon shows the open-port icon rather than the closed-port one.
    bool showsPortOpen() const;
    bool showsPortClosed() const;

    QString text(int id) const { return item<CGuiEdit>(id)->text(); }
    void setText(int id, const QString& t) { item<CGuiEdit>(id)->setText(t); }

    // ---- controls ------------------------------------------------------------------------------
    // A control by its ID, as the window finds it; nullptr for an ID the template does not have.
    QWidget* item(int id) const;
    template <class T> T* item(int id) const { return qobject_cast<T*>(item(id)); }
    // The radio buttons of the group that starts at `firstId`, in template order.
    QList<QAbstractButton*> radioGroup(int firstId) const;

    // The window's own pointers to the controls it works with.
    QComboBox* portBox() const;
    QComboBox* baudBox() const;
    QComboBox* parityBox() const;
    CGuiButton* openPortButton() const;
    CGuiButton* sendButton() const;
    CGuiCheckBox* lineBreakBox() const;
    CGuiCheckBox* hexDisplayBox() const;
    CGuiCheckBox* pauseDisplayBox() const;
    CGuiCheckBox* hexSendBox() const;
    CGuiCheckBox* cyclicSendBox() const;
    CGuiEdit* intervalEdit() const;
    CGuiEdit* receiveEdit() const;
    CGuiEdit* sendEdit() const;
    terminal::ReceiveView* receiveView() const;
    StatusLine& statusLine() const;

    QFont buttonFont() const;
    QFont monoFont() const;
    QFont labelFont() const;

    // ---- handlers run as the window runs them -------------------------------------------------
    // The data exchange: true reads the controls into the window's state, false writes them.
    bool updateData(bool saveAndValidate);
    // Lists the port source's names, sorted, then the simulated device.
    void enumeratePorts();
    // What "连接" runs, without the click.
    void onOpenPort();

    // ---- the window's state --------------------------------------------------------------------
    // The window's flags as it keeps them, 1 or 0, so that a check sees any other value too.
    int isPortOpen() const;
    int sendsCyclically() const;     // cyclic sending runs ("停止发送" shown)
    int cyclicSendChosen() const;    // "数据流循环发送" as last exchanged
    int breaksLinesOnPause() const;  // a line break after each pause in received data

    // The texts the window exchanges with a control: the send box, the custom command, the
    // address, the new address, or the port box (IDC_SEND_BOX, ...).
    QString exchangedText(int id) const;
    void setExchangedText(int id, const QString& text);
    QString sendText() const { return exchangedText(IDC_SEND_BOX); }
    void setSendText(const QString& text) { setExchangedText(IDC_SEND_BOX, text); }
    QString portName() const { return exchangedText(IDC_PORT); }

    // The radio groups' choices as the window holds them (each the index of the checked radio).
    struct Choices {
        int interfaceMode = 0;
        int sampleRate = 0;
        int decimalPlace = 0;
        int deviceBaud = 0;
    };
    Choices choices() const;
    void setChoices(const Choices& choices);
    int interfaceMode() const { return choices().interfaceMode; }

    std::uint32_t sendInterval() const;
    // The device address last accepted, as a byte.
    std::uint8_t deviceAddress() const;
    void setDeviceAddress(std::uint8_t address);

    // Timers 17 (line break after received data) and 18 (cyclic sending).
    QTimer& lineBreakTimer() const;
    terminal::CyclicTimer* cyclicTimer() const;

    // The traffic path: the port with the serial kit's operations, the reply check, the
    // simulated device (null until it is first opened).
    traffic::PortSession& port() const;
    ReplyMonitor& replyMonitor() const;
    simulator::PtyDevice* simulatedDevice() const;

    // Made at the first "保存数据"; null before.
    ReceiveSaver* receiveSaver() const;

    // The further windows: the traffic log records from the start; its window and the
    // measurement window are null until first opened.
    trafficlog::TrafficLog& trafficLog() const;
    trafficlog::TrafficLogWindow* trafficLogWindow() const;
    measure::MeasureWindow* measureWindow() const;

    // ---- what the window asks the system, answered by the test ------------------------------
    void setPortSource(std::function<QStringList()> source);
    // The file dialogs: the save chooser is given the suggested path, the load chooser the
    // folder to start in; an empty answer is a cancelled dialog.
    void setSaveChooser(std::function<QString(const QString& suggestedPath)> chooser);
    void setLoadChooser(std::function<QString(const QString& startFolder)> chooser);

    PtyPair pty;  // first: the line outlives the window
    RecordingMessageBox boxes;

private:
    bool iconShown(const QIcon& icon) const;
    // The window's member behind exchangedText(id); any other ID ends the test run.
    static QString& exchangedMember(CCorvaneDlg& dlg, int id);

    std::unique_ptr<CCorvaneDlg> m_dlg;
};
