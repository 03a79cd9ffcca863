// The window's controls and their layout. Every field has a label that is its buddy and whose
// text is the field's accessible name; buttons are named by their captions.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "measure/MeasurePlot.h"
#include "measure/MeasureWindow.h"

namespace measure {

namespace {

// The label names the field for assistive technology: as its buddy (the "labelled by" relation,
// which is how a combo box, named by its current item on Linux, is found) and as its name.
QLabel* Caption(const QString& label, QWidget* field)
{
    auto* caption = new QLabel(label);
    caption->setBuddy(field);
    // The field is named for assistive technology here. The returned label has no parent until it
    // is placed in a layout.
    field->setAccessibleName(label);
    return caption;
}

// A labelled field in the next row of `grid`.
template <class Field>
Field* AddRow(QGridLayout* grid, const QString& label, Field* field)
{
    // Each call appends one row, so the order of AddRow calls is the order of rows on screen.
    const int row = grid->rowCount();
    QLabel* caption = Caption(label, field);
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
    // Returns the field with its own type, so a caller can store it in a member in the same
    // statement.
    return field;
}

QSpinBox* SpinBox(int low, int high, int value)
{
    auto* box = new QSpinBox;
    // The range must be set first: QSpinBox's default range is 0..99, so setting a value such as
    // 1000 first would clamp it to 99.
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QLineEdit* ReadOnlyField()
{
    auto* field = new QLineEdit;
    field->setReadOnly(true);
    // "0" matches a poller that has sent nothing yet.
    field->setText(QStringLiteral("0"));
    return field;
}

QTableWidget* Table(const QStringList& columns, const QString& name)
{
    // Starts with no rows; SetCell and setRowCount add them later.
    auto* table = new QTableWidget(0, int(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    table->setAccessibleName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

void MeasureWindow::build()
{
    auto* layout = new QHBoxLayout(this);
    QWidget* sources = buildSources();
    // The sources column is capped at 320 px, and the view takes every extra width through stretch
    // 1.
    sources->setMaximumWidth(320);
    layout->addWidget(sources);
    layout->addWidget(buildView(), 1);
}

QWidget* MeasureWindow::buildSources()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* poll = new QGroupBox(QStringLiteral("MODBUS 轮询"));
    auto* grid = new QGridLayout(poll);
    // 1 to 247, the same range setDefaultSlaveAddress() accepts.
    m_slave = AddRow(grid, QStringLiteral("从站地址"), SpinBox(1, 247, 1));
    m_function = AddRow(grid, QStringLiteral("功能码"), new QComboBox);
    // The item data holds the function code, which both pollSettingsFromFields() and
    // scanSettingsFromFields() read through currentData().
    m_function->addItem(QStringLiteral("03 读保持寄存器"), 0x03);
    m_function->addItem(QStringLiteral("04 读输入寄存器"), 0x04);
    m_startRegister = AddRow(grid, QStringLiteral("起始寄存器"), new QLineEdit(QStringLiteral("0")));
    m_startRegister->setToolTip(QStringLiteral("十进制，或以 0x 开头的十六进制（0 到 65535）"));
    // The register count is limited to protocol::kMaxReadRegisters.
    m_count = AddRow(grid, QStringLiteral("寄存器数量"), SpinBox(1, int(protocol::kMaxReadRegisters), 1));
    m_type = AddRow(grid, QStringLiteral("数据类型"), new QComboBox);
    for (auto type : {protocol::RegisterType::Int16, protocol::RegisterType::UInt16, protocol::RegisterType::Int32,
                      protocol::RegisterType::UInt32, protocol::RegisterType::Float32}) {
        // Each entry's data is the enum as an int, which pollSettingsFromFields() casts back.
        m_type->addItem(QString::fromLatin1(protocol::TypeName(type).data(), qsizetype(protocol::TypeName(type).size())),
                        int(type));
    }
    m_order = AddRow(grid, QStringLiteral("字节顺序"), new QComboBox);
    for (auto order : {protocol::ByteOrder::ABCD, protocol::ByteOrder::CDAB, protocol::ByteOrder::BADC,
                       protocol::ByteOrder::DCBA}) {
        // The caption takes four characters of the order's name.
        m_order->addItem(QString::fromLatin1(protocol::OrderName(order).data(), 4), int(order));
    }
    m_decimals = AddRow(grid, QStringLiteral("小数位数"), SpinBox(0, protocol::kMaxDecimals, 0));
    // From 1 ms to 3,600,000 ms (one hour), starting at 1000 ms.
    m_interval = AddRow(grid, QStringLiteral("轮询间隔(ms)"), SpinBox(1, 3'600'000, 1000));
    m_intervalNote = new QLabel;
    m_intervalNote->setWordWrap(true);
    // The note gets a row of its own across both columns, under the interval.
    grid->addWidget(m_intervalNote, grid->rowCount(), 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    m_startPoll = new QPushButton(QStringLiteral("开始轮询"));
    m_stopPoll = new QPushButton(QStringLiteral("停止轮询"));
    buttons->addWidget(m_startPoll);
    buttons->addWidget(m_stopPoll);
    grid->addLayout(buttons, grid->rowCount(), 0, 1, 2);
    m_sent = AddRow(grid, QStringLiteral("已发送"), ReadOnlyField());
    m_valid = AddRow(grid, QStringLiteral("有效应答"), ReadOnlyField());
    m_exceptions = AddRow(grid, QStringLiteral("异常应答"), ReadOnlyField());
    m_noReply = AddRow(grid, QStringLiteral("无应答"), ReadOnlyField());
    m_times = AddRow(grid, QStringLiteral("用时 最小/平均/最大(ms)"), ReadOnlyField());
    // Shows "-" until timings exist, as updateStatistics() does.
    m_times->setText(QStringLiteral("-"));
    layout->addWidget(poll);

    auto* text = new QGroupBox(QStringLiteral("接收文本"));
    auto* textGrid = new QGridLayout(text);
    m_textOn = new QCheckBox(QStringLiteral("文本提取"));
    // The check box takes row 0 across both columns, so the following AddRow puts the pattern in
    // row 1.
    textGrid->addWidget(m_textOn, 0, 0, 1, 2);
    m_pattern = AddRow(textGrid, QStringLiteral("提取规则"), new QLineEdit);
    m_pattern->setPlaceholderText(QStringLiteral("默认：每行第一个数"));
    m_pattern->setToolTip(QStringLiteral("正则表达式，含一个捕获组，例如 测量值=([-0-9.]+)"));
    layout->addWidget(text);

    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);
    layout->addStretch(1);

    connect(m_startPoll, &QPushButton::clicked, this, &MeasureWindow::startPolling);
    connect(m_stopPoll, &QPushButton::clicked, this, &MeasureWindow::stopPolling);
    connect(m_pattern, &QLineEdit::editingFinished, this, &MeasureWindow::onPatternEdited);
    // Every toggle resets the extractor. Turning extraction on also reapplies the pattern, so a
    // bad one is reported straight away.
    connect(m_textOn, &QCheckBox::toggled, this, [this](bool on) {
        m_extractor.reset();
        if (on) {
            onPatternEdited();
        }
    });
    return column;
}

QWidget* MeasureWindow::buildView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QHBoxLayout;
    m_span = new QComboBox;
    QLabel* spanLabel = Caption(QStringLiteral("显示范围"), m_span);
    // The item order must follow MeasurePlot::Span, because the index is cast to it.
    m_span->addItems({QStringLiteral("最近 10 秒"), QStringLiteral("最近 1 分钟"), QStringLiteral("最近 10 分钟"),
                      QStringLiteral("全部")});
    // Index 1 matches MeasurePlot's default Last1min. It is set before the connection below
    // exists, so no signal reaches it.
    m_span->setCurrentIndex(1);
    m_pause = new QCheckBox(QStringLiteral("暂停"));
    m_clear = new QPushButton(QStringLiteral("清除"));
    m_export = new QPushButton(QStringLiteral("导出…"));
    m_record = new QPushButton(QStringLiteral("记录到文件…"));
    bar->addWidget(spanLabel);
    bar->addWidget(m_span);
    bar->addWidget(m_pause);
    bar->addStretch(1);
    bar->addWidget(m_clear);
    bar->addWidget(m_export);
    bar->addWidget(m_record);
    layout->addLayout(bar);

    m_plot = new MeasurePlot(m_store);
    m_plot->setMinimumSize(480, 260);
    layout->addWidget(m_plot, 3);

    m_tabs = new QTabWidget;
    m_seriesTable = Table({QStringLiteral("名称"), QStringLiteral("最新值"), QStringLiteral("最小值"),
                           QStringLiteral("最大值"), QStringLiteral("平均值"), QStringLiteral("样本数")},
                          QStringLiteral("统计"));
    m_tabs->addTab(m_seriesTable, QStringLiteral("统计"));
    m_tabs->addTab(buildScan(), QStringLiteral("搜索设备"));
    layout->addWidget(m_tabs, 2);

    // Choosing a span also resumes following, then redraws at once.
    connect(m_span, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_plot->setSpan(static_cast<MeasurePlot::Span>(index));
        m_pause->setChecked(false);
        refresh();
    });
    connect(m_pause, &QCheckBox::toggled, this, [this](bool paused) {
        m_plot->setPaused(paused);
        refresh();
    });
    // A pause from the mouse ticks the box. Its toggled handler then repeats setPaused(true) and
    // refreshes.
    connect(m_plot, &MeasurePlot::pausedByUser, this, [this] { m_pause->setChecked(true); });
    // After clearing, a running poll gets its series names again, so its next samples recreate
    // their series; with no poll running the names stay empty.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_store.clear();
        m_pollIndexes.clear();
        m_pollNames.clear();
        if (m_poller->isRunning()) {
            m_pollNames = ModbusPoller::SeriesNames(m_poller->settings());
        }
        refresh();
    });
    connect(m_export, &QPushButton::clicked, this, &MeasureWindow::onExportClicked);
    connect(m_record, &QPushButton::clicked, this, &MeasureWindow::onRecordClicked);
    return view;
}

QWidget* MeasureWindow::buildScan()
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* fields = new QGridLayout;
    m_scanProtocol = AddRow(fields, QStringLiteral("协议"), new QComboBox);
    // The data holds the interface mode as an int, which setMode() looks up with findData.
    m_scanProtocol->addItem(QStringLiteral("MODBUS - RTU"), int(protocol::InterfaceMode::ModbusRtu));
    m_scanProtocol->addItem(QStringLiteral("TS - RS485"), int(protocol::InterfaceMode::TsRs485));
    m_scanFirst = AddRow(fields, QStringLiteral("起始地址"), SpinBox(1, BusScanner::kMaxAddress, 1));
    // The last address starts at the top of the range, so a scan covers every address by default.
    m_scanLast = AddRow(fields, QStringLiteral("结束地址"), SpinBox(1, BusScanner::kMaxAddress, BusScanner::kMaxAddress));
    // 100 is only a placeholder: the constructor's updateScanTimeout() replaces it with the line's
    // default.
    m_scanTimeout = AddRow(fields, QStringLiteral("超时(ms)"), SpinBox(1, 60'000, 100));
    m_scanStart = new QPushButton(QStringLiteral("搜索设备"));
    m_scanStop = new QPushButton(QStringLiteral("停止搜索"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_scanStart);
    buttons->addWidget(m_scanStop);
    fields->addLayout(buttons, fields->rowCount(), 0, 1, 2);
    m_scanProgress = new QProgressBar;
    m_scanProgress->setAccessibleName(QStringLiteral("搜索进度"));
    m_scanProgress->setValue(0);
    fields->addWidget(m_scanProgress, fields->rowCount(), 0, 1, 2);
    // An empty stretching row below keeps the fields at the top.
    fields->setRowStretch(fields->rowCount(), 1);
    layout->addLayout(fields);
    m_scanTable = Table({QStringLiteral("地址"), QStringLiteral("应答"), QStringLiteral("用时(ms)")},
                        QStringLiteral("搜索结果"));
    layout->addWidget(m_scanTable, 1);

    connect(m_scanStart, &QPushButton::clicked, this, &MeasureWindow::startScan);
    // Stop goes straight to the scanner; its finished signal then re-enables the buttons.
    connect(m_scanStop, &QPushButton::clicked, m_scanner, &BusScanner::stop);
    // A protocol change recomputes the default timeout, unless the user has set one.
    connect(m_scanProtocol, &QComboBox::currentIndexChanged, this, [this] { updateScanTimeout(); });
    // Any change not made by updateScanTimeout() marks the timeout as edited for as long as the
    // window lives.
    connect(m_scanTimeout, &QSpinBox::valueChanged, this, [this] {
        if (!m_settingTimeout) {
            m_timeoutEdited = true;
        }
    });
    return page;
}

}  // namespace measure
