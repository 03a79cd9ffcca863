#pragma once
// The measurement window ("测量曲线"): poll MODBUS registers or take numbers from received text,
// watch them as a trend with statistics, record them to CSV, and find the devices on a bus.
//
// It holds the port session: its polls and scans are asked through the session's exchange(), it
// follows the session's announcements itself, and it never touches the port.
// It is a window of its own (non-modal) whatever its parent. Closing it hides it; polling,
// extraction and a recording go on while it is hidden, and the plot is only redrawn while shown.

#include <QStringList>
#include <QWidget>

#include "measure/BusScanner.h"
#include "measure/Csv.h"
#include "measure/ModbusPoller.h"
#include "measure/Recorder.h"
#include "measure/SeriesStore.h"
#include "measure/TextExtractor.h"
#include "traffic/PortSession.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace measure {

class MeasurePlot;

class MeasureWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 100;
    static QString TextSeriesName() { return QStringLiteral("文本提取"); }

    explicit MeasureWindow(traffic::PortSession& session, QWidget* parent = nullptr);
    ~MeasureWindow() override;

    // Without a file dialog, for the buttons' second half and for scripts: false with the
    // reason shown in the window (and problem() emitted) on failure.
    bool exportTo(const QString& path);
    bool startRecording(const QString& path);
    void stopRecording();

    const SeriesStore& store() const { return m_store; }
    const ModbusPoller& poller() const { return *m_poller; }
    MeasurePlot* plot() const { return m_plot; }

public slots:
    // The session's announcements; stamps are the session's clock's nanoseconds (traffic/Stamp.h).
    void onReceived(qint64 at, const QByteArray& bytes);
    void onOpened(qint64 at, const QString& port, const platform::LineSettings& line);
    void onLineSettingsChanged(qint64 at, const platform::LineSettings& line);
    // The port closed (for whatever reason): polling and a scan stop.
    void onClosed();
    void setLineSettings(const platform::LineSettings& line);
    // The console's interface mode: the scan's protocol follows it, and the user's own requests
    // are judged by it.
    void setMode(protocol::InterfaceMode mode);
    // The console's address box: the default "从站地址" while no polling runs.
    void setDefaultSlaveAddress(int address);

signals:
    // Something the user should know (a failed export, recording or write), also shown in the window.
    void problem(const QString& message);

private:
    void build();
    QWidget* buildSources();
    QWidget* buildScan();
    QWidget* buildView();
    void startPolling();
    void stopPolling();
    void startScan();
    void onPollSamples(qint64 at, const QVector<double>& values);
    void onScanHit(const ScanHit& hit);
    void onScanFinished(bool cancelled);
    void onPatternEdited();
    void onExportClicked();
    void onRecordClicked();
    void refresh();
    void updateStatistics();
    void updateSeriesTable();
    void updateButtons();
    void updateScanTimeout();
    void say(const QString& message, bool isProblem = false);
    PollSettings pollSettingsFromFields(QString* problem) const;
    ScanSettings scanSettingsFromFields() const;

    platform::LineSettings m_line = DefaultLine();
    ModbusPoller* m_poller;
    BusScanner* m_scanner;
    TextExtractor m_extractor;
    SeriesStore m_store;
    Recorder* m_recorder;
    WallClock m_clock;
    QStringList m_pollNames;
    QVector<int> m_pollIndexes;
    quint64 m_tableRevision = ~quint64{0};
    bool m_timeoutEdited = false;
    bool m_settingTimeout = false;

    QSpinBox* m_slave = nullptr;
    QComboBox* m_function = nullptr;
    QLineEdit* m_startRegister = nullptr;
    QSpinBox* m_count = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_order = nullptr;
    QSpinBox* m_decimals = nullptr;
    QSpinBox* m_interval = nullptr;
    QLabel* m_intervalNote = nullptr;
    QPushButton* m_startPoll = nullptr;
    QPushButton* m_stopPoll = nullptr;
    QLineEdit* m_sent = nullptr;
    QLineEdit* m_valid = nullptr;
    QLineEdit* m_exceptions = nullptr;
    QLineEdit* m_noReply = nullptr;
    QLineEdit* m_times = nullptr;
    QCheckBox* m_textOn = nullptr;
    QLineEdit* m_pattern = nullptr;
    QLabel* m_message = nullptr;

    QComboBox* m_span = nullptr;
    QCheckBox* m_pause = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_record = nullptr;
    MeasurePlot* m_plot = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTableWidget* m_seriesTable = nullptr;

    QComboBox* m_scanProtocol = nullptr;
    QSpinBox* m_scanFirst = nullptr;
    QSpinBox* m_scanLast = nullptr;
    QSpinBox* m_scanTimeout = nullptr;
    QPushButton* m_scanStart = nullptr;
    QPushButton* m_scanStop = nullptr;
    QProgressBar* m_scanProgress = nullptr;
    QTableWidget* m_scanTable = nullptr;

    QTimer* m_refreshTimer = nullptr;
};

}  // namespace measure
