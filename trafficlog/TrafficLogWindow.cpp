#include "trafficlog/TrafficLogWindow.h"

#include "trafficlog/LogCellDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSignalBlocker>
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
#include <climits>
#include <functional>

#include "platform/window/MessageBox.h"
#include "terminal/SteadyScrollBar.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogModel.h"
#include "trafficlog/TrafficPageModel.h"

namespace trafficlog {

namespace {

const QString kTitle = QStringLiteral("通信记录");
const QString kCsvFiles = QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)");

// The table times its own paints. While rows stream in, the log shows them less often when
// they are costly to draw: random bytes as text are characters of a CJK font, each new one
// measured and rendered from the font file, and a screenful of them takes tens of milliseconds.
class TimedTable : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void(qint64 ns)> painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer clock;
        clock.start();
        QTableView::paintEvent(event);
        if (painted)
            painted(clock.nsecsElapsed());
    }
};

// While rows stream in, the table's updates take at most about a sixtieth of the window
// thread's time; they come no further apart than this all the same.
constexpr qint64 kBusyPaintShare = 60;
constexpr int kSlowestBusyRefreshMs = 1500;

}  // namespace

TrafficLogWindow::TrafficLogWindow(TrafficLog* log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_log(log), m_model(new TrafficLogModel(log, this)),
      m_page(nullptr), m_selection(new QItemSelectionModel(m_model, this)),
      m_table(new TimedTable(this)), m_scroll(new terminal::SteadyScrollBar(Qt::Vertical, this)), m_find(new QLineEdit(this)), m_direction(new QComboBox(this)),
      m_filteredOnly(new QCheckBox(QStringLiteral("仅导出筛选结果"), this)),
      m_clear(new QPushButton(QStringLiteral("清空"), this)),
      m_export(new QPushButton(QStringLiteral("导出…"), this)), m_exporter(new TrafficExporter(this))
{
    // Following the newest row: the view was at its end before rows came, so it goes to the
    // end again; a user who scrolled up stays where they are.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this] { m_followNewest = m_scroll->value() >= m_scroll->maximum(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TrafficLogWindow::layoutPage);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TrafficLogWindow::layoutPage);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_followNewest = true;
        layoutPage();
    });
    // The page is made after those connections, so that on new rows the window moves it to them
    // before the page itself follows the log: made first, a page at the end would take one row
    // more for a moment and give it back, and the table would lay out its rows again (a second
    // paint) for every batch of rows.
    m_page = new TrafficPageModel(m_model, this);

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

    m_table->setModel(m_page);
    static_cast<TimedTable*>(m_table)->painted = [this](qint64 ns) {
        // The mean of the last two paints: one paint of few new rows does not undo the rest.
        m_paintNs = (m_paintNs + ns) / 2;
        const qint64 ms = m_paintNs * kBusyPaintShare / 1'000'000;
        m_model->setBusyRefreshMs(int(std::min<qint64>(ms, kSlowestBusyRefreshMs)));
    };
    m_table->setItemDelegate(new LogCellDelegate(m_table));
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAccessibleName(QStringLiteral("滚动"));
    // Filled first, the bar covers its own area: the window beneath is not painted again with it.
    m_scroll->setAutoFillBackground(true);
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

    auto* tableAndBar = new QHBoxLayout;
    tableAndBar->setSpacing(0);
    tableAndBar->addWidget(m_table, 1);
    tableAndBar->addWidget(m_scroll);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(tableAndBar, 1);

    // Keys (Ctrl+C copies whole rows, not the view's current cell; arrows and pages at the
    // page's edges scroll), the wheel, and the table's size.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    connect(m_scroll, &QScrollBar::valueChanged, this, &TrafficLogWindow::showPageAt);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrafficLogWindow::onPageSelectionChanged);
    connect(m_find, &QLineEdit::textChanged, this, &TrafficLogWindow::applyFilter);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &TrafficLogWindow::applyFilter);
    connect(m_clear, &QPushButton::clicked, this, &TrafficLogWindow::onClear);
    connect(m_export, &QPushButton::clicked, this, &TrafficLogWindow::onExport);
    connect(m_exporter, &TrafficExporter::finished, this,
            [this](TrafficExporter::Outcome outcome, const QString& message) {
                if (outcome == TrafficExporter::Outcome::Failed)
                    warn(message, QStringLiteral("导出"));
            });

    layoutPage();
}

int TrafficLogWindow::fullyVisibleRows() const
{
    const int rowHeight = std::max(1, m_table->verticalHeader()->defaultSectionSize());
    return std::max(1, m_table->viewport()->height() / rowHeight);
}

void TrafficLogWindow::layoutPage()
{
    const int visible = fullyVisibleRows();
    const QSignalBlocker quiet(m_scroll);
    // Following the log, the bar shows where it is a few times a second.
    auto* bar = static_cast<terminal::SteadyScrollBar*>(m_scroll);
    bar->setFollowing(m_followNewest);
    m_scroll->setRange(0, std::max(0, m_model->rowCount() - visible));
    m_scroll->setPageStep(visible);
    if (m_followNewest)
        m_scroll->setValue(m_scroll->maximum());
    bar->setFollowing(false);
    showPageAt(m_scroll->value());
}

void TrafficLogWindow::showPageAt(int top)
{
    // One more row than fits whole: the last one shows in part, as in any table.
    const int rows = fullyVisibleRows() + 1;
    if (top == m_page->top() && rows == m_page->pageRows() && m_page->rowCount() == std::min(rows, m_model->rowCount() - top))
        return;
    const int currentColumn = std::max(0, m_table->currentIndex().column());
    const int currentRow = m_table->currentIndex().isValid() ? m_page->sourceRow(m_table->currentIndex().row()) : -1;
    m_page->setPage(top, rows);
    // The page's selection follows the rows of the log that are selected.
    m_syncingSelection = true;
    QItemSelection shown;
    for (const QItemSelectionRange& range : m_selection->selection()) {
        const int from = std::max(range.top(), top) - top;
        const int to = std::min(range.bottom(), top + m_page->rowCount() - 1) - top;
        if (from <= to)
            shown.select(m_page->index(from, 0), m_page->index(to, TrafficLogModel::ColumnCount - 1));
    }
    m_table->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
    const bool currentShown = currentRow >= top && currentRow < top + m_page->rowCount();
    m_table->selectionModel()->setCurrentIndex(
        currentShown ? m_page->index(currentRow - top, currentColumn) : QModelIndex(), QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
}

void TrafficLogWindow::onPageSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_syncingSelection)
        return;
    const int top = m_page->top();
    auto toLog = [this, top](const QItemSelection& page) {
        QItemSelection rows;
        for (const QItemSelectionRange& range : page)
            rows.select(m_model->index(range.top() + top, 0),
                        m_model->index(range.bottom() + top, TrafficLogModel::ColumnCount - 1));
        return rows;
    };
    m_selection->select(toLog(deselected), QItemSelectionModel::Deselect);
    m_selection->select(toLog(selected), QItemSelectionModel::Select);
}

bool TrafficLogWindow::handleTableKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    const QModelIndex current = m_table->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int last = std::min(fullyVisibleRows(), m_page->rowCount()) - 1;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up: step = row <= 0 ? -1 : 0; break;
    case Qt::Key_Down: step = row >= last ? 1 : 0; break;
    case Qt::Key_PageUp: step = -m_scroll->pageStep(); break;
    case Qt::Key_PageDown: step = m_scroll->pageStep(); break;
    case Qt::Key_Home: step = ctrl ? INT_MIN / 2 : 0; break;
    case Qt::Key_End: step = ctrl ? INT_MAX / 2 : 0; break;
    default: break;
    }
    if (step == 0)
        return false;  // within the page: the table moves as it always does
    const int rows = m_model->rowCount();
    if (rows == 0)
        return true;
    const int target = int(std::clamp<qint64>(qint64(m_page->sourceRow(row)) + step, 0, rows - 1));
    m_scroll->setValue(int(std::clamp<qint64>(qint64(m_scroll->value()) + step, 0, m_scroll->maximum())));
    if (target < m_page->top() || target >= m_page->top() + m_page->rowCount())
        showPageAt(std::clamp(target, 0, m_scroll->maximum()));
    const QModelIndex landed = m_page->index(target - m_page->top(), std::max(0, current.column()));
    // As in any table: Shift extends the selection, Ctrl (with arrows and pages) moves without
    // selecting, else the row landed on is selected alone, also off the page.
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    if (event->modifiers() & Qt::ShiftModifier)
        how = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    else if (ctrl && event->key() != Qt::Key_Home && event->key() != Qt::Key_End)
        how = QItemSelectionModel::NoUpdate;
    if (how & QItemSelectionModel::Clear)
        m_selection->clearSelection();
    m_table->selectionModel()->setCurrentIndex(landed, how);
    return true;
}

TrafficLogWindow::~TrafficLogWindow() = default;

bool TrafficLogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress)
        return handleTableKey(static_cast<QKeyEvent*>(event));
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::Wheel:
            QCoreApplication::sendEvent(m_scroll, event);
            return true;
        case QEvent::Resize:
            layoutPage();
            break;
        case QEvent::MouseButtonPress:
            // A click without Ctrl or Shift selects its row alone, also off the page.
            if (!(static_cast<QMouseEvent*>(event)->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
                m_selection->clearSelection();
            break;
        default: break;
        }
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
    QModelIndexList rows = m_selection->selectedRows();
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

#include "moc_TrafficLogWindow.cpp"
