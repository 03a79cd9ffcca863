/*
 * Runs the measurement window. The constructor creates the poller, scanner and recorder on the
 * session's exchange, builds the controls and connects to the session's announcements. Poll
 * samples and numbers extracted from received text both go into m_store and the recorder. A 100 ms
 * timer refreshes the statistics always, but the plot and series table only while the window is
 * shown. Polling and scanning exclude each other: each start method returns if the other is
 * running, and updateButtons() disables both start buttons. Every user-visible message goes
 * through say().
 */
#include "measure/MeasureWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "measure/MeasurePlot.h"

namespace measure {

namespace {

// NaN is shown as "-".
QString Value(double value)
{
    return std::isnan(value) ? QStringLiteral("-") : csv::Number(value);
}

QString Ms(double ms)
{
    return QString::number(ms, 'f', 1);
}

// Skips setText when the text is unchanged, so each 100 ms tick leaves unchanged fields alone.
void SetText(QLineEdit* field, const QString& text)
{
    if (field->text() != text) {
        field->setText(text);
    }
}

// Reuses an existing item and only changes its text when that text differs. A missing cell gets a
// new item, which the table then owns.
void SetCell(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column)) {
        if (item->text() != text) {
            item->setText(text);
        }
        return;
    }
    table->setItem(row, column, new QTableWidgetItem(text));
}

}  // namespace

MeasureWindow::MeasureWindow(traffic::PortSession& session, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("测量曲线"));
    // The poller and scanner must exist before build(), because buildScan() connects the stop
    // button to m_scanner and the clear button reads m_poller.
    m_poller = new ModbusPoller(session.exchange(), this);
    m_scanner = new BusScanner(session.exchange(), this);
    m_recorder = new Recorder(this);
    build();
    updateScanTimeout();

    connect(m_poller, &ModbusPoller::samples, this, &MeasureWindow::onPollSamples);
    connect(m_poller, &ModbusPoller::runningChanged, this, [this] {
        updateButtons();
        updateStatistics();
    });
    // NotOpen means polling has stopped, so it is flagged as a problem. Any other error only skips
    // one poll and is shown as a plain message.
    connect(m_poller, &ModbusPoller::writeFailed, this, [this](platform::SerialError error) {
        say(error == platform::SerialError::NotOpen ? QStringLiteral("端口未打开，轮询已停止")
                                                    : QStringLiteral("发送队列已满，跳过一次轮询"),
            error == platform::SerialError::NotOpen);
    });
    connect(m_scanner, &BusScanner::found, this, &MeasureWindow::onScanHit);
    connect(m_scanner, &BusScanner::finished, this, &MeasureWindow::onScanFinished);
    connect(m_scanner, &BusScanner::progress, this, [this](int done, int total) {
        m_scanProgress->setMaximum(total);
        m_scanProgress->setValue(done);
    });
    // Every write error ends the search, so both cases are flagged.
    connect(m_scanner, &BusScanner::writeFailed, this, [this](platform::SerialError error) {
        say(error == platform::SerialError::NotOpen ? QStringLiteral("端口未打开，搜索已停止")
                                                    : QStringLiteral("发送失败，搜索已停止"),
            true);
    });
    connect(m_recorder, &Recorder::failed, this, [this](const QString& message) {
        // A failed recording puts the button caption back to its idle text.
        m_record->setText(QStringLiteral("记录到文件…"));
        say(message, true);
    });

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &MeasureWindow::refresh);
    // The timer runs while the window is hidden too; refresh() decides what to draw.
    m_refreshTimer->start(kRefreshMs);
    updateButtons();

    using traffic::PortSession;
    connect(&session, &PortSession::received, this,
            [this](traffic::Stamp at, const QByteArray& bytes) { onReceived(at, bytes); });
    connect(&session, &PortSession::opened, this, &MeasureWindow::onOpened);
    connect(&session, &PortSession::lineSettingsChanged, this, &MeasureWindow::onLineSettingsChanged);
    connect(&session, &PortSession::closed, this, [this] { onClosed(); });
    connect(&session, &PortSession::modeChanged, this, &MeasureWindow::setMode);
    // Picks up the session's current state. If the port is already open it takes the line
    // settings; otherwise it goes through the closed path.
    setMode(session.Mode());
    if (session.IsOpen())
        setLineSettings(session.lineSettings());
    else
        onClosed();
}

MeasureWindow::~MeasureWindow()
{
    m_recorder->stop();
}

void MeasureWindow::onReceived(qint64 at, const QByteArray& bytes)
{
    // With extraction off, received bytes are not fed to the extractor at all.
    if (!m_textOn->isChecked()) {
        return;
    }
    // Comparing the counter before and after this feed shows whether this batch hit the step
    // limit.
    const qsizetype limitHitsBefore = m_extractor.limitHits();
    const QVector<TextSample> samples = m_extractor.feed(at, bytes);
    if (m_extractor.limitHits() > limitHitsBefore) {
        const QString words = QStringLiteral("文本提取：正则表达式回溯过多，超过匹配步数上限，这样的行没有取值；"
                                             "请简化表达式（避免 (a+)+ 这样的嵌套重复）");
        // Said once, not again for each line while it is still shown.
        if (m_message->text() != words) {
            say(words, true);
        }
    }
    if (samples.isEmpty()) {
        return;
    }
    // One lookup per batch, since every text sample goes to the same series.
    const int index = m_store.indexOf(TextSeriesName());
    for (const TextSample& sample : samples) {
        m_store.add(index, sample.at, sample.value);
        // Each text sample is recorded as its own row holding only the text series.
        m_recorder->append(sample.at, {TextSeriesName()}, {sample.value});
    }
}

void MeasureWindow::onOpened(qint64, const QString&, const platform::LineSettings& line)
{
    setLineSettings(line);
    // Resetting on open keeps a partial line from the previous connection from joining the new
    // data.
    m_extractor.reset();
}

void MeasureWindow::onLineSettingsChanged(qint64, const platform::LineSettings& line)
{
    setLineSettings(line);
}

void MeasureWindow::setLineSettings(const platform::LineSettings& line)
{
    m_line = line;
    m_poller->setLineSettings(line);
    m_scanner->setLineSettings(line);
    updateScanTimeout();
}

void MeasureWindow::onClosed()
{
    if (m_poller->isRunning()) {
        m_poller->stop();
        say(QStringLiteral("端口已关闭，轮询已停止"));
    }
    if (m_scanner->isRunning()) {
        m_scanner->stop();
        say(QStringLiteral("端口已关闭，搜索已停止"));
    }
    m_extractor.reset();
}

void MeasureWindow::setMode(protocol::InterfaceMode mode)
{
    if (mode != protocol::InterfaceMode::TtlRs232 && !m_scanner->isRunning()) {
        // TtlRs232 leaves the scan protocol as it is. While a scan runs the box is not changed, so
        // it keeps showing the protocol in use.
        m_scanProtocol->setCurrentIndex(m_scanProtocol->findData(int(mode)));
    }
}

void MeasureWindow::setDefaultSlaveAddress(int address)
{
    // Only 1 to 247 is accepted, and only while not polling, so a running poll's fields stay as
    // started.
    if (!m_poller->isRunning() && address >= 1 && address <= 247) {
        m_slave->setValue(address);
    }
}

PollSettings MeasureWindow::pollSettingsFromFields(QString* problem) const
{
    PollSettings s;
    s.slave = m_slave->value();
    s.function = m_function->currentData().toInt();
    const auto start = protocol::ParseRegisterNumber(m_startRegister->text().toStdString());
    // An unparsable start register becomes -1, and the problem is then the parse message rather
    // than ModbusPoller::Problem(s).
    s.startRegister = start ? int(*start) : -1;
    s.count = m_count->value();
    s.type = static_cast<protocol::RegisterType>(m_type->currentData().toInt());
    s.order = static_cast<protocol::ByteOrder>(m_order->currentData().toInt());
    s.decimals = m_decimals->value();
    s.intervalMs = m_interval->value();
    *problem = start ? ModbusPoller::Problem(s) : QStringLiteral("起始寄存器应为 0 到 65535 的十进制数，或 0x 开头的十六进制数");
    return s;
}

void MeasureWindow::startPolling()
{
    // Does nothing while a scan runs.
    if (m_scanner->isRunning()) {
        return;
    }
    QString problem;
    const PollSettings settings = pollSettingsFromFields(&problem);
    if (!problem.isEmpty()) {
        say(problem, true);
        return;
    }
    // An interval below the line's minimum raises the field to that minimum, and the note explains
    // why. A good interval clears any earlier note.
    const int minimum = ModbusPoller::MinimumIntervalMs(settings, m_line);
    if (settings.intervalMs < minimum) {
        m_interval->setValue(minimum);
        m_intervalNote->setText(
            QStringLiteral("轮询间隔已提高到 %1 ms：请求与最长应答在 %2 bit/s 下的传输时间").arg(minimum).arg(m_line.baudRate));
    } else {
        m_intervalNote->clear();
    }
    // Names are taken now and the indexes cleared, so the first samples look the series up again.
    m_pollNames = ModbusPoller::SeriesNames(settings);
    m_pollIndexes.clear();
    say({});
    m_poller->start(settings);
}

void MeasureWindow::stopPolling()
{
    m_poller->stop();
}

void MeasureWindow::onPollSamples(qint64 at, const QVector<double>& values)
{
    // Indexes are resolved on the first samples after a start or a clear, which are the points
    // where the two lists differ in size.
    if (m_pollIndexes.size() != m_pollNames.size()) {
        m_pollIndexes.clear();
        for (const QString& name : std::as_const(m_pollNames)) {
            m_pollIndexes << m_store.indexOf(name);
        }
    }
    // Bounded by both sizes, so values beyond the known series are not stored.
    for (qsizetype i = 0; i < values.size() && i < m_pollIndexes.size(); ++i) {
        m_store.add(m_pollIndexes[i], at, values[i]);
    }
    // The recorder gets every value with the poll names, whatever was stored.
    m_recorder->append(at, m_pollNames, values);
}

void MeasureWindow::onPatternEdited()
{
    QString error;
    // On a rejected pattern the extractor's error text is shown as a problem.
    if (m_extractor.setPattern(m_pattern->text(), &error)) {
        say({});
    } else {
        say(error, true);
    }
}

ScanSettings MeasureWindow::scanSettingsFromFields() const
{
    ScanSettings s;
    s.mode = static_cast<protocol::InterfaceMode>(m_scanProtocol->currentData().toInt());
    s.first = m_scanFirst->value();
    s.last = m_scanLast->value();
    s.timeoutMs = m_scanTimeout->value();
    s.function = m_function->currentData().toInt();
    // Unlike polling, an unparsable start register does not stop a scan: it uses 0.
    s.startRegister = protocol::ParseRegisterNumber(m_startRegister->text().toStdString()).value_or(0);
    return s;
}

void MeasureWindow::startScan()
{
    if (m_poller->isRunning()) {
        return;
    }
    const ScanSettings settings = scanSettingsFromFields();
    // The spin boxes allow first > last, so the order is checked here.
    if (settings.first > settings.last) {
        say(QStringLiteral("起始地址不能大于结束地址"), true);
        return;
    }
    // Old results are removed because onScanFinished() counts the table's rows as the devices that
    // answered.
    m_scanTable->setRowCount(0);
    say({});
    m_scanner->start(settings);
    updateButtons();
}

void MeasureWindow::onScanHit(const ScanHit& hit)
{
    const int row = m_scanTable->rowCount();
    m_scanTable->insertRow(row);
    SetCell(m_scanTable, row, 0, QString::number(hit.address));
    SetCell(m_scanTable, row, 1, hit.reply);
    SetCell(m_scanTable, row, 2, Ms(hit.elapsedMs));
}

void MeasureWindow::onScanFinished(bool cancelled)
{
    say(QStringLiteral("%1：%2 个地址应答").arg(cancelled ? QStringLiteral("搜索已停止") : QStringLiteral("搜索完成"))
            .arg(m_scanTable->rowCount()));
    updateButtons();
}

void MeasureWindow::updateScanTimeout()
{
    // Once the user has edited the timeout it is no longer recomputed.
    if (m_timeoutEdited || !m_scanTimeout) {
        return;
    }
    // Brackets the program's own setValue, so the valueChanged handler does not take it for a user
    // edit.
    m_settingTimeout = true;
    ScanSettings settings = scanSettingsFromFields();
    m_scanTimeout->setValue(BusScanner::DefaultTimeoutMs(settings, m_line));
    m_settingTimeout = false;
}

void MeasureWindow::onExportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出"), QString(),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (!path.isEmpty()) {
        exportTo(path);
    }
}

bool MeasureWindow::exportTo(const QString& path)
{
    QString error;
    if (!ExportCsv(m_store, m_clock, path, &error)) {
        say(error, true);
        return false;
    }
    say(QStringLiteral("已导出到 %1").arg(path));
    return true;
}

void MeasureWindow::onRecordClicked()
{
    if (m_recorder->isRecording()) {
        stopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("记录到文件"), QString(),
                                                      QStringLiteral("CSV 文件 (*.csv)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) {
        startRecording(path);
    }
}

bool MeasureWindow::startRecording(const QString& path)
{
    QString error;
    if (!m_recorder->start(path, &error)) {
        say(error, true);
        return false;
    }
    m_record->setText(QStringLiteral("停止记录"));
    say(QStringLiteral("正在记录到 %1").arg(path));
    return true;
}

void MeasureWindow::stopRecording()
{
    const QString path = m_recorder->path();
    // A message is shown only when stop() returns true. The caption is restored either way.
    if (m_recorder->stop()) {
        say(QStringLiteral("记录已停止：%1").arg(path));
    }
    m_record->setText(QStringLiteral("记录到文件…"));
}

void MeasureWindow::refresh()
{
    updateStatistics();
    // Statistics stay current even while hidden; the plot and the table only update when shown.
    if (!isVisible()) {
        return;
    }
    m_plot->refresh(Now());
    updateSeriesTable();
}

void MeasureWindow::updateStatistics()
{
    const PollStats& s = m_poller->stats();
    SetText(m_sent, QString::number(s.sent));
    SetText(m_valid, QString::number(s.valid));
    SetText(m_exceptions, QString::number(s.exceptions));
    SetText(m_noReply, QString::number(s.noReply));
    // Times are shown only once the poller has timed some reply; before that the field shows "-".
    SetText(m_times, s.timed ? QStringLiteral("%1 / %2 / %3").arg(Ms(s.minMs), Ms(s.averageMs()), Ms(s.maxMs))
                             : QStringLiteral("-"));
}

void MeasureWindow::updateSeriesTable()
{
    // An unchanged store revision means the table is already current.
    if (m_tableRevision == m_store.revision()) {
        return;
    }
    m_tableRevision = m_store.revision();
    m_seriesTable->setRowCount(m_store.size());
    for (int i = 0; i < m_store.size(); ++i) {
        const SampleHistory& h = m_store.history(i);
        SetCell(m_seriesTable, i, 0, m_store.name(i));
        SetCell(m_seriesTable, i, 1, Value(h.latest()));
        SetCell(m_seriesTable, i, 2, Value(h.minimum()));
        SetCell(m_seriesTable, i, 3, Value(h.maximum()));
        SetCell(m_seriesTable, i, 4, Value(h.average()));
        SetCell(m_seriesTable, i, 5, QString::number(h.count()));
    }
}

void MeasureWindow::updateButtons()
{
    const bool polling = m_poller->isRunning();
    const bool scanning = m_scanner->isRunning();
    // Either activity running disables both start buttons.
    m_startPoll->setEnabled(!polling && !scanning);
    m_stopPoll->setEnabled(polling);
    m_scanStart->setEnabled(!polling && !scanning);
    m_scanStop->setEnabled(scanning);
}

void MeasureWindow::say(const QString& message, bool isProblem)
{
    m_message->setText(message);
    // Problems are shown in red. Only a non-empty problem text emits problem().
    m_message->setStyleSheet(isProblem ? QStringLiteral("color: #b00000;") : QString());
    if (isProblem && !message.isEmpty()) {
        emit problem(message);
    }
}

}  // namespace measure

#include "moc_MeasureWindow.cpp"
