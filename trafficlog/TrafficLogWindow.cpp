#include "trafficlog/TrafficLogWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/MessageBox.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogModel.h"

namespace trafficlog {

namespace {

const QString kTitle = QStringLiteral("通信记录");
const QString kCsvFiles = QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)");

}  // namespace

TrafficLogWindow::TrafficLogWindow(TrafficLog* log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log), m_model(new TrafficLogModel(log, this)),
      m_table(new QTableView(this)), m_find(new QLineEdit(this)), m_direction(new QComboBox(this)),
      m_filteredOnly(new QCheckBox(QStringLiteral("仅导出筛选结果"), this)),
      m_clear(new QPushButton(QStringLiteral("清空"), this)),
      m_export(new QPushButton(QStringLiteral("导出…"), this)), m_exporter(new TrafficExporter(this))
{
    setWindowTitle(kTitle);
    resize(900, 480);

    auto* findLabel = new QLabel(QStringLiteral("查找"), this);
    findLabel->setBuddy(m_find);
    m_find->setAccessibleName(QStringLiteral("查找"));
    m_find->setClearButtonEnabled(true);
    m_direction->addItems({QStringLiteral("全部"), QStringLiteral("发送"), QStringLiteral("接收")});
    m_direction->setAccessibleName(QStringLiteral("方向"));

    auto* tools = new QHBoxLayout;
    tools->addWidget(findLabel);
    tools->addWidget(m_find, 1);
    tools->addWidget(m_direction);
    tools->addWidget(m_clear);
    tools->addWidget(m_export);
    tools->addWidget(m_filteredOnly);

    m_table->setModel(m_model);
    m_table->setAccessibleName(kTitle);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    // One height for every row, so the view never measures rows: millions cost it nothing.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(TrafficLogModel::Time, digit * 15);
    m_table->setColumnWidth(TrafficLogModel::DirectionColumn, digit * 7);
    m_table->setColumnWidth(TrafficLogModel::ByteCount, digit * 8);
    m_table->setColumnWidth(TrafficLogModel::Hex, digit * 36);
    m_table->setColumnWidth(TrafficLogModel::Text, digit * 24);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_table, 1);

    // Ctrl+C copies whole rows, not the view's current cell.
    m_table->installEventFilter(this);
    connect(m_find, &QLineEdit::textChanged, this, &TrafficLogWindow::applyFilter);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &TrafficLogWindow::applyFilter);
    connect(m_clear, &QPushButton::clicked, this, &TrafficLogWindow::onClear);
    connect(m_export, &QPushButton::clicked, this, &TrafficLogWindow::onExport);
    connect(m_exporter, &TrafficExporter::finished, this,
            [this](TrafficExporter::Outcome outcome, const QString& message) {
                if (outcome == TrafficExporter::Outcome::Failed)
                    warn(message, QStringLiteral("导出"));
            });

    // Following the newest row: the view was at its end before rows came, so it goes to the
    // end again; a user who scrolled up stays where they are.
    QScrollBar* bar = m_table->verticalScrollBar();
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, bar] { m_followNewest = bar->value() >= bar->maximum(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followNewest)
            m_table->scrollToBottom();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_table->scrollToBottom(); });
}

TrafficLogWindow::~TrafficLogWindow() = default;

bool TrafficLogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficLogWindow::showAndRaise()
{
    m_model->refresh();
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TrafficLogWindow::applyFilter()
{
    TrafficFilter filter;
    filter.text = m_find->text();
    filter.directions = static_cast<TrafficFilter::Directions>(std::max(0, m_direction->currentIndex()));
    m_model->setFilter(filter);
}

QString TrafficLogWindow::selectedText() const
{
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows) {
        const QStringList columns = TrafficLogModel::columnTexts(m_log->store().row(m_model->logRow(row.row())));
        text += columns.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void TrafficLogWindow::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool TrafficLogWindow::confirm(const QString& text, const QString& title)
{
    if (m_messageBox)
        return m_messageBox->Show(this, text, title, platform::MbButtons::OkCancel, platform::MbIcon::Question) ==
               platform::MbResult::Ok;
    return QMessageBox::question(this, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void TrafficLogWindow::warn(const QString& text, const QString& title)
{
    if (m_messageBox)
        m_messageBox->Show(this, text, title, platform::MbButtons::Ok, platform::MbIcon::Warning);
    else
        QMessageBox::warning(this, title, text);
}

void TrafficLogWindow::onClear()
{
    if (m_log->store().rowCount() == 0)
        return;
    if (confirm(QStringLiteral("清空全部通信记录？清空后无法恢复。"), QStringLiteral("清空")))
        m_log->clear();
}

QString TrafficLogWindow::exportDirectory() const
{
    if (!m_lastDirectory.isEmpty())
        return m_lastDirectory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TrafficLogWindow::onExport()
{
    if (m_exporter->isRunning()) {
        // One export at a time: the running one's progress dialog comes to the front.
        if (QProgressDialog* progress = m_exporter->progressDialog()) {
            progress->show();
            progress->raise();
        }
        return;
    }
    const QString suggested = QDir(exportDirectory()).filePath(DefaultExportFileName(QDateTime::currentDateTime()));
    const QString fileName = m_chooseSaveFile
                                 ? m_chooseSaveFile(suggested)
                                 : QFileDialog::getSaveFileName(this, QStringLiteral("导出"), suggested, kCsvFiles);
    if (fileName.isEmpty())
        return;
    m_lastDirectory = QFileInfo(fileName).absolutePath();
    // The rows as they are now; the log goes on recording meanwhile.
    m_model->refresh();
    std::optional<TrafficFilter> only;
    if (m_filteredOnly->isChecked() && !m_model->filter().isEmpty())
        only = m_model->filter();
    m_exporter->start(fileName, m_log->store().snapshot(), only, this);
}

}  // namespace trafficlog
