// The "通信记录" window on the real widgets: the table follows the newest row unless scrolled
// up, the filter box and the direction choice, Ctrl+C, "清空" after a confirmation, and "导出…"
// read back from the file (byte-order mark, header, RFC 4180 quoting, filtered rows only, and a
// failure that leaves no file).

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>

#include "FileContents.h"
#include "RecordingMessageBox.h"
#include "WireFrames.h"
#include "trafficlog/LogCellDelegate.h"
#include "trafficlog/TrafficExport.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogModel.h"
#include "trafficlog/TrafficLogWindow.h"
#include "trafficlog/TrafficWords.h"
#include "LogStamps.h"
#include "TestProgram.h"

using trafficlog::TrafficExporter;
using trafficlog::TrafficLog;
using trafficlog::TrafficLogModel;
using trafficlog::TrafficLogWindow;

namespace {


}  // namespace

// Each slot runs on a fresh log and window that init builds and cleanup tears down, so rows,
// filters, selections and recorded boxes never carry over from one test into the next.
class TestTrafficLogWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowAndControlsAreNamed();
    void followsNewestUnlessScrolledUp();
    void cellsPaintAsTheStandardDelegateDoes();
    void cellsAreCutAsTheFontMetricsCutThem();
    void pagesThroughALongLog();
    void findAndDirectionNarrowTheRows();
    void ctrlCCopiesSelectedRows();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void exportReadsBack();
    void exportOnlyFilteredRows();
    void exportFailureLeavesNoFile();

private:
    // Events: an opening, a command and its reply with a verdict, a text with the characters
    // CSV must quote, a reply that never came.
    void recordExchange();
    QByteArray exportTo(const QString& fileName);
    QStringList shownColumn(int column) const;

    // A member rather than a local, so it outlives every init and cleanup; the log writes under
    // it, and each export writes its CSV files into it.
    QTemporaryDir m_dir;
    std::unique_ptr<TrafficLog> m_log;
    std::unique_ptr<TrafficLogWindow> m_window;
    // Takes the place of real dialogs. Its answer field decides how a confirmation is answered,
    // and its boxes list lets tests count and inspect what was shown.
    RecordingMessageBox m_boxes;
    // Filled by the chooser that exportTo installs, with each file name the window offered before
    // saving.
    QStringList m_suggested;
    // Base stamp for every recorded event; the events are placed at whole multiples of kMs after
    // it, so times and relative times can be predicted.
    traffic::Stamp m_t0 = 0;
};

void TestTrafficLogWindow::init()
{
    // The window keeps a raw pointer to this log, so the log must be built first and destroyed
    // last.
    m_log = std::make_unique<TrafficLog>(m_dir.path(), 4096);
    m_window = std::make_unique<TrafficLogWindow>(m_log.get());
    // Reset here because tests check the exact number of boxes, for example one box per click of
    // "清空".
    m_boxes = {};
    // Routes the clear confirmation and any export failure into the recorder, so a test never
    // blocks on a modal box.
    m_window->setMessageBoxer(&m_boxes);
    m_suggested.clear();
    m_t0 = trafficlog::Now();
}

void TestTrafficLogWindow::cleanup()
{
    // The window goes before the log it points into; reversing these two resets would leave the
    // window holding a dangling log for a moment.
    m_window.reset();
    m_log.reset();
}

void TestTrafficLogWindow::cellsPaintAsTheStandardDelegateDoes()
{
    // The table keeps its cells' layouts; what it paints must not differ by a pixel from what the
    // standard delegate paints: right-aligned counts, Chinese words, hex and text cut with "…",
    // a selected row, the current cell with the focus, control pictures.
    recordExchange();
    // 300 bytes running through 0 to 255 and then 0 to 43: far wider than its cells, so the hex
    // and text are cut with "…", and it includes control bytes that are drawn as control pictures.
    QByteArray longRow;
    for (int i = 0; i < 300; ++i)
        longRow += char(i % 256);
    m_log->onReceived(m_t0 + 600 * kMs, longRow);
    // The model only sees new rows on refresh or on its timer, so the rows are pulled in before
    // the window is grabbed.
    m_window->model()->refresh();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTableView* table = m_window->table();
    // Focus is needed for the current cell to be drawn with its focus frame. The selected row and
    // the current cell are placed on different rows so that both states show up in one picture.
    table->setFocus();
    table->selectRow(2);
    table->setCurrentIndex(table->model()->index(1, TrafficLogModel::Hex));
    const QImage ours = table->viewport()->grab().toImage();
    QStyledItemDelegate standard;
    QAbstractItemDelegate* kept = table->itemDelegate();
    // The standard delegate is a local, so the window's own delegate is put back before the
    // function returns; otherwise the table would keep a pointer to a destroyed object.
    table->setItemDelegate(&standard);
    const QImage theirs = table->viewport()->grab().toImage();
    table->setItemDelegate(kept);
    QCOMPARE(ours, theirs);
}

void TestTrafficLogWindow::cellsAreCutAsTheFontMetricsCutThem()
{
    // Cutting a cell's text measures only a prefix of it; what is cut must be what cutting the
    // whole text gives, for every width: ASCII, GBK text decoded (Chinese, control pictures),
    // characters outside the basic plane (a surrogate pair at the prefix's edge), short texts.
    QRandomGenerator rng(7305);
    // Fixed cases: a hex row, a text one character long, and 15 ASCII letters followed by three
    // emoji, so a prefix can end in the middle of a surrogate pair.
    QStringList texts{QStringLiteral("AA 55 02 F4 00 F6"), QStringLiteral("短"), QString(15, QChar(u'x')) + QStringLiteral("😀😀😀")};
    // A fixed seed gives the same 40 random 64-byte rows on every run. Each row is tried in both
    // its text form and its hex form.
    for (int n = 0; n < 40; ++n) {
        QByteArray bytes;
        for (int i = 0; i < 64; ++i)
            bytes += char(rng.bounded(256));
        texts << trafficlog::TextColumn(bytes) << trafficlog::HexColumn(bytes);
    }
    const QFont font = m_window->table()->font();
    for (const QString& text : texts) {
        // Widths run from zero, where nothing fits, up to 2000, where nothing needs to be cut.
        for (int width : {0, 5, 40, 97, 170, 260, 600, 2000})
            QCOMPARE(trafficlog::LogCellDelegate::cutAtRight(text, font, width),
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    }
}

void TestTrafficLogWindow::recordExchange()
{
    m_log->onOpened(m_t0, QStringLiteral("/dev/pts/7"), {9600, 8, 0, 0});
    m_log->onSent(m_t0 + 2 * kMs, TsFrame("02 F4"));
    m_log->onReceived(m_t0 + 9 * kMs, TsFrame("03 F3 F4"));
    // Judged with false, the verdict becomes the description of the received frame's row. The
    // later call with true adds a row of its own, which shows as 接收 with 0 bytes; together these
    // make the five rows the tests expect.
    m_log->onReplyJudged(m_t0 + 9 * kMs, QStringLiteral("TS帧 F3 确认 F4 获取信息，校验和正确，用时 7 ms"), false);
    m_log->onSent(m_t0 + 20 * kMs, QByteArray("a,\"b\"\r\nc"));
    m_log->onReplyJudged(m_t0 + 520 * kMs, QStringLiteral("无应答（已等待 500 ms）"), true);
    // Refreshed here so tests see all five rows at once, without waiting for the timer.
    m_window->model()->refresh();
}

QStringList TestTrafficLogWindow::shownColumn(int column) const
{
    // Reads the window's filtered model, not the table's page, so every row that passes the filter
    // is listed, including rows that are scrolled out of sight.
    QStringList texts;
    const TrafficLogModel* model = m_window->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, column)).toString();
    return texts;
}

QByteArray TestTrafficLogWindow::exportTo(const QString& fileName)
{
    // Replaces the save dialog: the name the window suggests is recorded, and the given path is
    // returned as if the user had chosen it.
    m_window->setSaveFileChooser([this, fileName](const QString& suggested) {
        m_suggested << suggested;
        return fileName;
    });
    // The spy is created before the click, so a finished signal sent during the click is still
    // caught.
    QSignalSpy finished(m_window->exporter(), &TrafficExporter::finished);
    QTest::mouseClick(m_window->exportButton(), Qt::LeftButton);
    // The export ends with the exporter's finished signal rather than with the click itself. If
    // the signal does not come within ten seconds, a marker is returned in place of the file's
    // contents.
    if (!finished.wait(10000))
        return "(no end)";
    return ReadAll(fileName);
}

void TestTrafficLogWindow::windowAndControlsAreNamed()
{
    m_window->showAndRaise();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("通信记录"));
    QVERIFY(m_window->isWindow());
    const QStringList headers = {QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("字节数"),
                                 QStringLiteral("十六进制"), QStringLiteral("文本"), QStringLiteral("说明")};
    for (int i = 0; i < headers.size(); ++i)
        QCOMPARE(m_window->model()->headerData(i, Qt::Horizontal).toString(), headers[i]);
    // Each of these controls must carry a non-empty accessible name for screen readers.
    for (QWidget* w : QList<QWidget*>{m_window->clearButton(), m_window->exportButton(), m_window->findBox(),
                                      m_window->filteredOnlyBox()}) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(w);
        QVERIFY(access);
        QVERIFY(!access->text(QAccessible::Name).isEmpty());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(m_window->exportButton())->text(QAccessible::Name),
             QStringLiteral("导出…"));
    QCOMPARE(QAccessible::queryAccessibleInterface(m_window->table())->role(), QAccessible::Table);
    // Closing hides it; the log goes on and showing it again shows everything.
    m_window->close();
    recordExchange();
    m_window->showAndRaise();
    // Two events are merged into one row, so five rows come from six events.
    QCOMPARE(m_window->model()->rowCount(), 5);
}

void TestTrafficLogWindow::followsNewestUnlessScrolledUp()
{
    // 300 pixels is too short for 200 rows, so the scroll bar gets a nonzero maximum.
    m_window->resize(700, 300);
    m_window->showAndRaise();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QScrollBar* bar = m_window->scrollBar();
    for (int i = 0; i < 200; ++i)
        m_log->onSent(m_t0 + i * kMs, "x");
    m_window->model()->refresh();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The timer catches up on its own too.
    m_log->onSent(m_t0 + 300 * kMs, "y");
    QTRY_COMPARE(m_window->model()->rowCount(), 201);
    QCOMPARE(bar->value(), bar->maximum());

    // Leaving the bottom turns following off, so 50 new rows leave the view on the first row.
    bar->setValue(0);
    for (int i = 0; i < 50; ++i)
        m_log->onSent(m_t0 + (400 + i) * kMs, "z");
    m_window->model()->refresh();
    QCOMPARE(m_window->model()->rowCount(), 251);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(m_window->table()->model()->index(0, TrafficLogModel::Text).data().toString(), QStringLiteral("x"));
}

// The table holds a page of rows; the scroll bar, the wheel and the keys page through the whole
// log, and rows stay selected while out of sight.
void TestTrafficLogWindow::pagesThroughALongLog()
{
    m_window->resize(700, 300);
    m_window->showAndRaise();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Each row's text is its index, from "0" to "999", so the text at the top of the page tells
    // which log row is showing there.
    for (int i = 0; i < 1000; ++i)
        m_log->onSent(m_t0 + i * kMs, QByteArray::number(i));
    m_window->model()->refresh();
    QTableView* table = m_window->table();
    QAbstractItemModel* page = table->model();
    // Proves the table holds a page of rows, not all 1000.
    QVERIFY(page->rowCount() > 3);
    QVERIFY(page->rowCount() < 100);
    const auto topText = [page] { return page->index(0, TrafficLogModel::Text).data().toString(); };
    QCOMPARE(page->index(page->rowCount() - 1, TrafficLogModel::Text).data().toString(), QStringLiteral("999"));

    QScrollBar* bar = m_window->scrollBar();
    bar->setValue(0);
    QCOMPARE(topText(), QStringLiteral("0"));
    // The scroll bar is at 0, so page row 1 is log row "1". The Ctrl+click below adds "999" after
    // the page has moved away from that row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(page->index(1, 0)).center());
    bar->setValue(bar->maximum());
    const QModelIndex last = page->index(page->rowCount() - 1, 0);
    QCOMPARE(last.siblingAtColumn(TrafficLogModel::Text).data().toString(), QStringLiteral("999"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, table->visualRect(last).center());

    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Field 4 of a tab-separated line is the text column. Both rows are copied, even though row
    // "1" is no longer on the page.
    QCOMPARE(lines[0].section(QLatin1Char('\t'), 4, 4), QStringLiteral("1"));
    QCOMPARE(lines[1].section(QLatin1Char('\t'), 4, 4), QStringLiteral("999"));

    // The row selected far above shows selected again when scrolled back to.
    bar->setValue(0);
    QVERIFY(table->selectionModel()->isRowSelected(1));
    QVERIFY(!table->selectionModel()->isRowSelected(2));

    // Keys at the page's edges scroll; a move without Shift selects the row landed on alone.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(page->index(2, 0)).center());
    QTest::keyClick(table, Qt::Key_PageDown);
    // The scroll bar's value is the log index of the top row. With a page step of 20, for example,
    // PageDown from top 0 shows "20" at the top and selects "22" alone.
    QCOMPARE(topText(), QString::number(bar->pageStep()));
    QCOMPARE(m_window->selectedText().count(QLatin1Char('\n')), 1);
    QCOMPARE(m_window->selectedText().section(QLatin1Char('\t'), 4, 4), QString::number(2 + bar->pageStep()));
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(m_window->selectedText().section(QLatin1Char('\t'), 4, 4), QStringLiteral("999"));
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(topText(), QStringLiteral("0"));
    QCOMPARE(m_window->selectedText().section(QLatin1Char('\t'), 4, 4), QStringLiteral("0"));
    QCOMPARE(m_window->selectedText().count(QLatin1Char('\n')), 1);
    // The wheel scrolls the log, not the page.
    QWheelEvent wheel(table->viewport()->rect().center(), table->viewport()->mapToGlobal(table->viewport()->rect().center()),
                      {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    QVERIFY(bar->value() > 0);
    // Bears out the same rule: the top row's text equals the scroll bar's value.
    QCOMPARE(topText(), QString::number(bar->value()));
}

void TestTrafficLogWindow::findAndDirectionNarrowTheRows()
{
    recordExchange();
    QCOMPARE(m_window->model()->rowCount(), 5);
    // Matching is case-insensitive here: "aa 55" finds both framed rows, whose hex reads "AA 55".
    // The event row, the no-reply row and the "a,\"b\"" row do not match.
    QTest::keyClicks(m_window->findBox(), QStringLiteral("aa 55"));
    QCOMPARE(shownColumn(TrafficLogModel::DirectionColumn), (QStringList{QStringLiteral("发送"), QStringLiteral("接收")}));
    // Index 0 shows every direction, 1 shows sent rows and 2 shows received rows.
    m_window->directionBox()->setCurrentIndex(2);  // 接收
    QCOMPARE(shownColumn(TrafficLogModel::Hex), QStringList{QStringLiteral("AA 55 03 F3 F4 01 EA")});
    m_window->findBox()->clear();
    QCOMPARE(shownColumn(TrafficLogModel::Description),
             (QStringList{QStringLiteral("TS帧 F3 确认 F4 获取信息，校验和正确，用时 7 ms"),
                          QStringLiteral("无应答（已等待 500 ms）")}));
    m_window->directionBox()->setCurrentIndex(1);  // 发送
    // The CR and LF bytes are shown as the control pictures ␍␊, not as a real line break.
    QCOMPARE(shownColumn(TrafficLogModel::Text),
             (QStringList{trafficlog::TextColumn(TsFrame("02 F4")), QStringLiteral("a,\"b\"␍␊c")}));
    m_window->directionBox()->setCurrentIndex(0);
    QCOMPARE(m_window->model()->rowCount(), 5);
}

void TestTrafficLogWindow::ctrlCCopiesSelectedRows()
{
    recordExchange();
    m_window->showAndRaise();
    QTableView* table = m_window->table();
    // Rows are selected in the order 3, then 1, yet the clipboard lists them in log order. Each
    // row is one tab-separated line ending in \n, and row 3's empty description leaves a trailing
    // tab.
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QString time1 = trafficlog::TimeColumn(m_t0 + 2 * kMs);
    const QString time3 = trafficlog::TimeColumn(m_t0 + 20 * kMs);
    QCOMPARE(QApplication::clipboard()->text(),
             time1 + QStringLiteral("\t发送\t6\tAA 55 02 F4 00 F6\t") + trafficlog::TextColumn(TsFrame("02 F4")) +
                 QStringLiteral("\tTS帧 F4 获取信息\n") + time3 +
                 QStringLiteral("\t发送\t8\t61 2C 22 62 22 0D 0A 63\ta,\"b\"␍␊c\t\n"));
}

void TestTrafficLogWindow::clearAsksFirst_data()
{
    QTest::addColumn<platform::MbResult>("answer");
    QTest::addColumn<int>("rowsAfter");
    // Cancel keeps all five rows; OK empties both the store and the model.
    QTest::newRow("cancelled") << platform::MbResult::Cancel << 5;
    QTest::newRow("confirmed") << platform::MbResult::Ok << 0;
}

void TestTrafficLogWindow::clearAsksFirst()
{
    QFETCH(platform::MbResult, answer);
    QFETCH(int, rowsAfter);
    recordExchange();
    m_boxes.answer = answer;
    QTest::mouseClick(m_window->clearButton(), Qt::LeftButton);
    QCOMPARE(m_boxes.boxes.size(), 1);
    // Exactly one confirmation is shown, with OK and Cancel as its buttons, whatever the answer
    // turns out to be.
    QCOMPARE(m_boxes.boxes[0].buttons, platform::MbButtons::OkCancel);
    QCOMPARE(m_log->store().rowCount(), rowsAfter);
    QCOMPARE(m_window->model()->rowCount(), rowsAfter);
    // The log records on after clearing.
    m_log->onSent(m_t0 + 900 * kMs, "n");
    m_window->model()->refresh();
    QCOMPARE(m_window->model()->rowCount(), rowsAfter + 1);
}

void TestTrafficLogWindow::exportReadsBack()
{
    recordExchange();
    const QString fileName = m_dir.filePath(QStringLiteral("all.csv"));
    // Rows in the log are exported whatever the window shows.
    m_window->findBox()->setText(QStringLiteral("zz"));
    const QByteArray file = exportTo(fileName);
    QCOMPARE(m_suggested.size(), 1);
    // The suggested name ends in 通信记录_, eight digits, _, six digits and .csv; on a mismatch the
    // name itself is printed.
    QVERIFY2(QRegularExpression(QStringLiteral("/通信记录_\\d{8}_\\d{6}\\.csv$")).match(m_suggested[0]).hasMatch(),
             qPrintable(m_suggested[0]));
    // A UTF-8 byte-order mark comes first, and it is skipped before comparing the text.
    QVERIFY(file.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(file.mid(3));
    const QString t = trafficlog::CsvTimeColumn(m_t0);
    const auto time = [this](int ms) { return trafficlog::CsvTimeColumn(m_t0 + ms * kMs); };
    // Relative times are milliseconds with three decimals, counted from the opening at m_t0. The
    // event row leaves the count, hex and text empty. The 20 ms row's text is quoted, with inner
    // quotes doubled and a raw CRLF kept inside the quotes; its empty description leaves a
    // trailing comma.
    const QString expected =
        QStringLiteral("时间,相对时间(ms),方向,字节数,十六进制,文本,说明\r\n") + t +
        QStringLiteral(",0.000,事件,,,,打开 /dev/pts/7：9600 波特，8 数据位，无校验，1 停止位\r\n") + time(2) +
        QStringLiteral(",2.000,发送,6,AA 55 02 F4 00 F6,") + trafficlog::TextColumn(TsFrame("02 F4"), true) +
        QStringLiteral(",TS帧 F4 获取信息\r\n") + time(9) + QStringLiteral(",9.000,接收,7,AA 55 03 F3 F4 01 EA,") +
        trafficlog::TextColumn(TsFrame("03 F3 F4"), true) +
        QStringLiteral(",TS帧 F3 确认 F4 获取信息，校验和正确，用时 7 ms\r\n") + time(20) +
        QStringLiteral(",20.000,发送,8,61 2C 22 62 22 0D 0A 63,\"a,\"\"b\"\"\r\nc\",\r\n") + time(520) +
        QStringLiteral(",520.000,接收,0,,,无应答（已等待 500 ms）\r\n");
    QCOMPARE(text, expected);
}

void TestTrafficLogWindow::exportOnlyFilteredRows()
{
    recordExchange();
    m_window->directionBox()->setCurrentIndex(1);  // 发送
    // With only sent rows shown and this box checked, the export takes just the two writes.
    m_window->filteredOnlyBox()->setChecked(true);
    // mid(3) strips the byte-order mark.
    const QString text = QString::fromUtf8(exportTo(m_dir.filePath(QStringLiteral("sent.csv"))).mid(3));
    // The header, and the two writes; the second one's text spans a line break inside quotes.
    QCOMPARE(text.count(QStringLiteral("\r\n")), 4);
    QVERIFY(text.contains(QStringLiteral("AA 55 02 F4 00 F6")));
    QVERIFY(text.contains(QStringLiteral("61 2C 22 62 22 0D 0A 63")));
    QVERIFY(!text.contains(QStringLiteral("接收")));
    QVERIFY(!text.contains(QStringLiteral("事件")));
}

void TestTrafficLogWindow::exportFailureLeavesNoFile()
{
    recordExchange();
    // The folder does not exist, so the file cannot be created.
    const QString fileName = m_dir.filePath(QStringLiteral("no such folder/log.csv"));
    // "(unreadable)" rather than "(no end)" means the export did finish, but no file could be read
    // back.
    QCOMPARE(exportTo(fileName), QByteArray("(unreadable)"));
    QCOMPARE(m_boxes.boxes.size(), 1);
    // A single warning box, naming the file, reports the failure.
    QVERIFY(m_boxes.boxes[0].text.startsWith(QStringLiteral("导出通信记录失败")));
    QVERIFY(m_boxes.boxes[0].text.contains(QStringLiteral("log.csv")));
    QCOMPARE(m_boxes.boxes[0].icon, platform::MbIcon::Warning);
    QVERIFY(!QFile::exists(fileName));
}

CORVANE_TEST_MAIN(TestTrafficLogWindow)
#include "tst_trafficlogwindow.moc"
