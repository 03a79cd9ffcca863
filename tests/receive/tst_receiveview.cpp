// The receive box on its own: how it keeps and wraps text, and that it still behaves as an edit
// box (typing, selection, copy, scrolling, the disabled look, accessibility).

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <limits>

#include "PaintCounter.h"
#include "ReceiveSamples.h"
#include "platform/window/SysColors.h"
#include "terminal/AsciiGlyphs.h"
#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveText.h"
#include "terminal/ReceiveView.h"
#include "terminal/SteadyScrollBar.h"
#include "TestProgram.h"

using terminal::ReceiveRows;
using terminal::ReceiveText;
using terminal::ReceiveView;

using receive_samples::hexOf;
using receive_samples::layout;
using receive_samples::rowStarts;
using receive_samples::testWidth;

class TestReceiveView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // ReceiveText / ReceiveRows
    void hexRendersEveryByte();
    void editsSplitHexUnits();
    void clipsRangesToTheText_data();
    void clipsRangesToTheText();
    void wrapping_data();
    void wrapping();
    void editAtAWideRowStartRewrapsAbove_data();
    void editAtAWideRowStartRewrapsAbove();
    void incrementalLayoutMatchesFresh_data();
    void incrementalLayoutMatchesFresh();
    void latin1RowsMatchCharacterByCharacter();
    void regularLinesKeepTheLayoutFlat_data();
    void regularLinesKeepTheLayoutFlat();
    void hexIsKeptAsBytes();

    // ReceiveView
    void typingAndDeleting();
    void selectionAndCopy();
    void contextMenuCopyAndSelectAll();
    void copyOverTheLimitCopiesNothing();
    void wrapsAtTheBoxWidth();
    void widthChangeLaysOutLongTextOnAnotherThread();
    void followsNewTextToTheEnd();
    void scrollsWithKeysWheelAndBar();
    void scrollBarRepaintsWhenItsLookChanges();
    void lineBreaksMakeRows();
    void wideCharactersTakeTwoCells();
    void disabledLook();
    void asciiGlyphsDrawAsDrawText_data();
    void asciiGlyphsDrawAsDrawText();
    void accessibleText();
    void accessibleAnswersAreAPageAtMost();
    void announcedChangesAreAPageAtMost();

private:
    ReceiveView* makeView();
    ReceiveView* m_view = nullptr;
};

void TestReceiveView::init()
{
    m_view = nullptr;
}

void TestReceiveView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

ReceiveView* TestReceiveView::makeView()
{
    // The receive box's size and font in the console's window.
    m_view = new ReceiveView;
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPointSize(9);
    m_view->setFont(font);
    m_view->resize(350, 210);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view))
        qWarning("view not exposed");
    return m_view;
}

// ---- the text and its rows -------------------------------------------------------------------

void TestReceiveView::hexRendersEveryByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    ReceiveText text;
    text.appendHex(all.constData(), all.size());
    QCOMPARE(text.size(), 768);
    QCOMPARE(text.mid(0, text.size()), hexOf(all));
    // A range may start and end inside units.
    QCOMPARE(text.mid(3 * 0x0D + 1, 5), QStringLiteral("D 0E "));
}

void TestReceiveView::editsSplitHexUnits()
{
    ReceiveText text;
    const QByteArray bytes("\x00\x0D\x0A\xFF", 4);
    text.appendHex(bytes.constData(), bytes.size());
    text.replace(4, 4, u"x");         // between 0 and D of "0D "
    QCOMPARE(text.mid(0, text.size()), QStringLiteral("00 0xD 0A FF "));
    text.replace(0, 3, u"");           // a whole unit
    QCOMPARE(text.mid(0, text.size()), QStringLiteral("0xD 0A FF "));
    text.replace(5, 8, u"中文");        // across a unit, with text that is not Latin-1
    QCOMPARE(text.mid(0, text.size()), QStringLiteral("0xD 0中文F "));
    text.appendText(u"\r\nAB");
    QCOMPARE(text.mid(0, text.size()), QStringLiteral("0xD 0中文F \r\nAB"));
    QCOMPARE(text.at(5), QChar(u'中'));
}

void TestReceiveView::clipsRangesToTheText_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("starting before the text") << qint64(-1) << qint64(2) << QStringLiteral("a");
    QTest::newRow("ending at the start") << qint64(-1) << qint64(1) << QString();
    QTest::newRow("wholly before") << qint64(-5) << qint64(2) << QString();
    QTest::newRow("reaching past the end") << qint64(1) << qint64(100) << QStringLiteral("bc");
    QTest::newRow("at the end") << qint64(3) << qint64(1) << QString();
    QTest::newRow("negative count") << qint64(1) << qint64(-1) << QString();
    QTest::newRow("all of it from before the start") << qint64(-2) << std::numeric_limits<qint64>::max()
                                                     << QStringLiteral("abc");
}

void TestReceiveView::clipsRangesToTheText()
{
    QFETCH(qint64, from);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    ReceiveText text;
    text.appendText(u"abc");
    QCOMPARE(text.mid(from, count), expected);
    QCOMPARE(text.at(from), from >= 0 && from < 3 ? QStringLiteral("abc").at(from) : QChar());
}

void TestReceiveView::wrapping_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("starts");

    // 17 units of "XX " fit 50 columns: the last blank hangs past the edge.
    QTest::newRow("hex at 50 columns") << 50 << hexOf(QByteArray(20, '\x41')) << QList<qint64>{0, 51};
    // At 49 columns the 17th unit does not fit and moves down whole.
    QTest::newRow("hex at 49 columns") << 49 << hexOf(QByteArray(20, '\x41')) << QList<qint64>{0, 48};
    QTest::newRow("words move down whole") << 10 << QStringLiteral("aaaa bbbb cccc") << QList<qint64>{0, 10};
    QTest::newRow("a word longer than a row is cut") << 4 << QStringLiteral("abcdefghij") << QList<qint64>{0, 4, 8};
    QTest::newRow("line ends make rows") << 20 << QStringLiteral("ab\r\n\r\ncd") << QList<qint64>{0, 4, 6};
    QTest::newRow("ending in a line end leaves an empty row") << 20 << QStringLiteral("ab\r\n") << QList<qint64>{0, 4};
    QTest::newRow("wide characters take two cells") << 5 << QStringLiteral("中文字") << QList<qint64>{0, 2};
    QTest::newRow("one column, wide character alone") << 1 << QStringLiteral("a中b") << QList<qint64>{0, 1, 2};
}

void TestReceiveView::wrapping()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, starts);
    ReceiveText t;
    t.appendText(text);
    const ReceiveRows rows = layout(t, columns);
    QCOMPARE(rowStarts(rows), starts);
    for (qint64 r = 0; r < rows.rowCount(); ++r)
        QCOMPARE(rows.rowOf(rows.rowStart(r)), r);
}

void TestReceiveView::editAtAWideRowStartRewrapsAbove_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QList<qint64>>("starts");

    // " bcd中" at 4 columns: "bcd中" does not fit beside the blank and not on a row of its own
    // either, so it is cut before 中, and the blank's row ends early. Without 中 the whole text
    // fits one row again: the row two above the edit changes.
    QTest::newRow("deleting the wide character") << 4 << QStringLiteral(" bcd中") << qint64(4) << qint64(5)
                                                 << QString() << QList<qint64>{0};
    QTest::newRow("replacing it with a carriage return") << 4 << QStringLiteral(" bcd中") << qint64(4) << qint64(5)
                                                         << QStringLiteral("\r") << QList<qint64>{0};
    QTest::newRow("replacing it with a narrow character") << 4 << QStringLiteral(" bcd中") << qint64(4) << qint64(5)
                                                          << QStringLiteral("e") << QList<qint64>{0, 1};
    QTest::newRow("deleting it after a line") << 4 << QStringLiteral("xy\r\n bcd中") << qint64(8) << qint64(9)
                                              << QString() << QList<qint64>{0, 4};
}

void TestReceiveView::editAtAWideRowStartRewrapsAbove()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, with);
    QFETCH(QList<qint64>, starts);
    ReceiveText t;
    t.appendText(text);
    ReceiveRows rows = layout(t, columns);
    t.replace(from, to, with);
    rows.edited(t, from);
    QCOMPARE(rowStarts(layout(t, columns)), starts);
    QCOMPARE(rowStarts(rows), starts);
}

void TestReceiveView::incrementalLayoutMatchesFresh_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 7305") << 7305u;
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 96") << 96u;
}

void TestReceiveView::incrementalLayoutMatchesFresh()
{
    // Appends in pieces of every size, as hex and as text with line ends and wide characters,
    // and bursts of one length with their line breaks (one piece for many), with edits in the
    // middle now and then, some of them deleting or replacing a wide character
    // that starts a row: the rows kept up to date must be those of a fresh layout.
    QFETCH(quint32, seed);
    receive_samples::RandomFeed feed(seed, 160);
    QRandomGenerator& rng = feed.rng;
    for (int columns : {1, 2, 4, 5, 7, 49, 50, 51}) {
        ReceiveText text;
        feed.model.clear();
        ReceiveRows rows = layout(text, columns);
        for (int i = 0; i < 300; ++i) {
            feed.append(text);
            rows.appended(text);
            if (i % 25 == 24) {
                const qint64 from = qint64(rng.bounded(quint64(text.size())));
                const qint64 to = std::min<qint64>(text.size(), from + qint64(rng.bounded(40)));
                const QString typed = rng.bounded(2) ? QStringLiteral("xy\r\nz") : QString();
                text.replace(from, to, typed);
                feed.model.replace(qsizetype(from), qsizetype(to - from), typed);
                rows.edited(text, from);
            }
            if (i % 5 == 2) {
                // The first row that starts with a wide character, from a random row on.
                for (qint64 r = qint64(rng.bounded(quint64(rows.rowCount()))); r < rows.rowCount(); ++r) {
                    const qint64 start = rows.rowStart(r);
                    if (text.at(start) != QChar(u'中'))
                        continue;
                    static const QString kWith[] = {QString(), QStringLiteral("\r"), QStringLiteral("e"),
                                                    QStringLiteral("中中")};
                    const QString with = kWith[rng.bounded(4)];
                    text.replace(start, start + 1, with);
                    feed.model.replace(qsizetype(start), 1, with);
                    rows.edited(text, start);
                    break;
                }
            }
            const ReceiveRows fresh = layout(text, columns);
            QCOMPARE(rows.rowCount(), fresh.rowCount());
            if (i % 50 == 0 || i == 299) {
                QCOMPARE(text.mid(0, text.size()), feed.model);
                QCOMPARE(rowStarts(rows), rowStarts(fresh));
                // The same characters held as text take the character-by-character path, not
                // the arithmetic one for runs of hex: the rows must not differ.
                ReceiveText plain;
                plain.appendText(text.mid(0, text.size()));
                QCOMPARE(rowStarts(rows), rowStarts(layout(plain, columns)));
            }
        }
    }
}

void TestReceiveView::latin1RowsMatchCharacterByCharacter()
{
    // Text kept as Latin-1 is wrapped from its bytes, runs of plain characters at once; the same
    // characters kept as UTF-16 (short texts after a wide character join its piece) are wrapped
    // one by one. Blanks, line ends, carriage returns, control and accented characters, words
    // longer than a row and rows of carriage returns that reach 4,096 characters (where a row is
    // cut) must wrap alike.
    QRandomGenerator rng(7305);
    QString sample;
    for (int i = 0; i < 6000; ++i) {
        const int pick = int(rng.bounded(40));
        sample += pick == 0 ? QStringLiteral("\r\n") : pick == 1 ? QStringLiteral(" ") : pick == 2 ? QStringLiteral("\r")
                  : pick == 3 ? QStringLiteral("\t") : pick == 4 ? QStringLiteral("é")
                  : pick == 5 ? QString(int(rng.bounded(120)), QChar(u'w')) : QString(QChar(u'!' + pick));
    }
    sample += QString(5000, QChar(u'\r')) + QStringLiteral("end\n") + QString(4094, QChar(u'\r')) + QStringLiteral("cut");
    for (int columns : {1, 2, 3, 7, 48, 80}) {
        ReceiveText bytes;
        bytes.appendText(QStringLiteral("中"));
        bytes.appendText(sample);
        ReceiveText units;
        units.appendText(QStringLiteral("中"));
        for (qsizetype at = 0; at < sample.size(); at += 50)
            units.appendText(QStringView(sample).mid(at, 50));
        QCOMPARE(bytes.pieces().back().kind, ReceiveText::Kind::Latin1);
        QCOMPARE(units.pieces().size(), std::size_t(1));
        QCOMPARE(rowStarts(layout(bytes, columns)), rowStarts(layout(units, columns)));
    }
}

void TestReceiveView::regularLinesKeepTheLayoutFlat_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("lineBytes");  // bytes before each "\r\n"
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("referred");  // hex: the reads are referred to where they are stored
    QTest::newRow("text, two rows a line") << false << 64 << 48 << false;
    QTest::newRow("text, four rows a line") << false << 64 << 20 << false;
    QTest::newRow("text, a row a line") << false << 64 << 80 << false;
    QTest::newRow("text, line as wide as the box") << false << 64 << 64 << false;
    QTest::newRow("hex bursts") << true << 700 << 50 << false;
    QTest::newRow("hex frames, one row each") << true << 7 << 50 << false;
    QTest::newRow("hex bursts, referred to") << true << 700 << 50 << true;
    QTest::newRow("hex frames, one row each, referred to") << true << 7 << 50 << true;
}

void TestReceiveView::regularLinesKeepTheLayoutFlat()
{
    // Lines of one length, arriving in reads that cut them anywhere: the layout is the fresh
    // one, row by row, and it stops growing once the pattern repeats.
    QFETCH(bool, hex);
    QFETCH(int, lineBytes);
    QFETCH(int, columns);
    QFETCH(bool, referred);
    terminal::ReceivedBytes received;
    ReceiveText text;
    ReceiveRows rows = layout(text, columns);
    QRandomGenerator rng(lineBytes * 1000 + columns);
    qint64 memoryAfterWarmUp = -1;
    std::size_t piecesAfterWarmUp = 0;
    QString model;
    const int lines = hex ? 300 : 3000;
    for (int line = 0; line < lines; ++line) {
        QByteArray bytes(lineBytes, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(hex ? rng.bounded(256) : rng.bounded(0x21, 0x7F));
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = std::min<qsizetype>(bytes.size() - at, rng.bounded(1, 2 * lineBytes));
            if (referred) {
                const terminal::ReceivedBytes::Span span = received.append(bytes.constData() + at, n);
                text.appendHex(bytes.constData() + at, n, &span);
            } else if (hex) {
                text.appendHex(bytes.constData() + at, n);
            } else {
                text.appendText(QString::fromLatin1(bytes.constData() + at, n));
            }
            rows.appended(text);
            at += n;
        }
        text.appendText(QStringLiteral("\r\n"));
        rows.appended(text);
        model += (hex ? hexOf(bytes) : QString::fromLatin1(bytes)) + QStringLiteral("\r\n");
        if (line == 20) {
            memoryAfterWarmUp = rows.memoryUsed();
            piecesAfterWarmUp = text.pieces().size();
        }
    }
    // Neither the rows nor the pieces grow with each line: hex bursts of one length with their
    // line breaks are one piece, however many.
    QCOMPARE(rows.memoryUsed(), memoryAfterWarmUp);
    QCOMPARE(text.pieces().size(), piecesAfterWarmUp);
    QCOMPARE(text.pieces().size(), std::size_t(1));
    QCOMPARE(text.mid(0, text.size()), model);

    // The rows of one line, worked out by hand: full rows, then the rest with its "\r\n" ("\r"
    // takes no room). A hex unit's blank hangs past the edge, so a hex line that ends a row
    // exactly puts its "\r\n" on a row of its own.
    QList<qint64> lineRows;
    if (hex) {
        const int units = (columns + 1) / 3;
        const int full = (lineBytes - 1) / units;
        const int rest = lineBytes - full * units;
        lineRows = QList<qint64>(full, 3 * units);
        lineRows << (rest == units ? QList<qint64>{3 * units, 2} : QList<qint64>{3 * rest + 2});
    } else {
        const int full = (lineBytes - 1) / columns;
        lineRows = QList<qint64>(full, columns);
        lineRows << lineBytes - full * columns + 2;
    }
    const ReceiveRows fresh = layout(text, columns);
    QCOMPARE(rows.rowCount(), lines * lineRows.size() + 1);  // and the empty row after the last line
    QCOMPARE(fresh.rowCount(), rows.rowCount());
    qint64 start = 0;
    for (qint64 r = 0; r < rows.rowCount(); ++r) {
        const qint64 length = r + 1 < rows.rowCount() ? lineRows[r % lineRows.size()] : 0;
        QCOMPARE(rows.rowStart(r), start);
        QCOMPARE(rows.rowLength(r), length);
        QCOMPARE(fresh.rowStart(r), start);
        QCOMPARE(fresh.rowLength(r), length);
        QCOMPARE(rows.rowOf(start), r);
        if (length > 1)
            QCOMPARE(rows.rowOf(start + length - 1), r);
        start += length;
    }
}

void TestReceiveView::hexIsKeptAsBytes()
{
    // 8 MB of hex in reads of 100 bytes, one endless row: the bytes go to the pool's file,
    // memory keeps a few blocks of them, and the layout is a handful of runs.
    ReceiveText text;
    ReceiveRows rows;
    rows.setGeometry(50, testWidth);
    rows.relayout(text);
    const QByteArray chunk(100, '\x5A');
    constexpr qint64 kBytes = 8000000;
    for (qint64 n = 0; n < kBytes; n += chunk.size()) {
        text.appendHex(chunk.constData(), chunk.size());
        rows.appended(text);
    }
    QCOMPARE(text.size(), 3 * kBytes);
    QCOMPARE(rows.rowCount(), (kBytes + 16) / 17);
    text.flushStore();
    QVERIFY2(text.memoryUsed() + rows.memoryUsed() < qint64(terminal::ReceivePool::kCachedBlocks + 3) << 20,
             QByteArray::number(text.memoryUsed() + rows.memoryUsed()));
    QVERIFY(text.fileBytes() >= 7 << 20);
    QCOMPARE(text.mid(3 * kBytes - 6, 6), QStringLiteral("5A 5A "));
}

// ---- the view as an edit box -----------------------------------------------------------------

void TestReceiveView::typingAndDeleting()
{
    ReceiveView* view = makeView();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("abc"));
    QCOMPARE(view->toPlainText(), QStringLiteral("abc"));
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(view->toPlainText(), QStringLiteral("ac"));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(view->toPlainText(), QStringLiteral("a\r\nc"));
    QTest::keyClick(view, Qt::Key_Backspace);  // the line end goes as one
    QCOMPARE(view->toPlainText(), QStringLiteral("ac"));
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(view->toPlainText(), QStringLiteral("c"));
    // Typing into received hex splits the unit it lands in.
    view->appendHex(QByteArrayView("\x12\x34", 2));
    view->setCursorPosition(2);
    QTest::keyClicks(view, QStringLiteral("-"));
    QCOMPARE(view->toPlainText(), QStringLiteral("c1-2 34 "));
}

void TestReceiveView::selectionAndCopy()
{
    ReceiveView* view = makeView();
    view->setFocus();
    view->appendHex(QByteArrayView("\x00\x0D\x0A\xFF", 4));
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->cursorPosition(), 0);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view->selectedText(), QStringLiteral("00 0D"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("00 0D"));

    // A drag with the mouse selects from the press to the release.
    const QRect first = view->characterRect(3);
    const QRect last = view->characterRect(8);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(1, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(last.topLeft() + QPoint(1, 2)),
                     view->viewport()->mapToGlobal(QPointF(last.topLeft() + QPoint(1, 2))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, last.topLeft() + QPoint(1, 2));
    QCOMPARE(view->selectedText(), QStringLiteral("0D 0A"));

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("00 0D 0A FF "));
}

void TestReceiveView::contextMenuCopyAndSelectAll()
{
    ReceiveView* view = makeView();
    view->appendText(QStringLiteral("hello world"));
    QGuiApplication::clipboard()->clear();

    // Picks an action of the menu the view is about to show, by its object name.
    auto pickFromMenu = [view](const QString& action) {
        QTimer::singleShot(0, view, [action] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            auto* a = menu->findChild<QAction*>(action);
            QVERIFY(a && a->isEnabled());
            a->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->viewport(), &event);
    };
    pickFromMenu(QStringLiteral("selectAll"));
    QCOMPARE(view->selectedText(), QStringLiteral("hello world"));
    pickFromMenu(QStringLiteral("copy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
}

void TestReceiveView::copyOverTheLimitCopiesNothing()
{
    // Over the limit, Ctrl+C and Ctrl+X leave the clipboard, the selection and the text as they
    // were, and say so; at the limit, the copy is whole.
    ReceiveView* view = makeView();
    view->setFocus();
    view->setCopyLimit(10);
    view->appendText(QStringLiteral("0123456789ABCDEF"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy refused(view, &ReceiveView::copyRefused);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(view->toPlainText(), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(view->selectedText(), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused[0][0].value<std::int64_t>(), 16);
    QCOMPARE(refused[0][1].value<std::int64_t>(), 10);

    view->setSelection(6, 16);
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("6789ABCDEF"));
    QCOMPARE(view->toPlainText(), QStringLiteral("012345"));
    QCOMPARE(refused.size(), 2);
}

void TestReceiveView::wrapsAtTheBoxWidth()
{
    ReceiveView* view = makeView();
    const qreal cell = QFontMetricsF(view->font()).horizontalAdvance(QString(64, u'0')) / 64.0;
    const int columns = int((view->viewport()->width() - 4) / cell);
    QCOMPARE(view->columns(), columns);
    const int unitsPerRow = (columns + 1) / 3;
    view->appendHex(QByteArray(10 * unitsPerRow + 1, '\x7E'));
    QCOMPARE(view->rowCount(), 11);
    QCOMPARE(view->rowStart(1), 3 * unitsPerRow);
    // Every row's text fits the viewport.
    QVERIFY(view->characterRect(3 * unitsPerRow - 2).right() < view->viewport()->width());

    // A narrower box wraps the same text again.
    view->resize(200, 210);
    QTRY_VERIFY(view->columns() < columns);
    QCOMPARE(view->rowStart(1), 3 * ((view->columns() + 1) / 3));
}

void TestReceiveView::widthChangeLaysOutLongTextOnAnotherThread()
{
    ReceiveView* view = makeView();
    view->setBackgroundLayoutThreshold(1000);
    QString lines;
    for (int i = 0; i < 30000; ++i)
        lines += QStringLiteral("line %1 of the log, and more\r\n").arg(i);
    view->appendText(lines);
    QTRY_VERIFY(!view->updatePending());
    auto freshStarts = [view] {
        ReceiveText copy;
        copy.appendText(view->text(0, view->characterCount()));
        return rowStarts(layout(copy, view->columns()));
    };
    auto viewStarts = [view] {
        QList<qint64> starts;
        for (qint64 r = 0; r < view->rowCount(); ++r)
            starts << view->rowStart(r);
        return starts;
    };

    // Narrower: the rows at the end are there at once, at the new width; the rest follows.
    const int columns = view->columns();
    view->resize(view->width() - 60, view->height());
    QVERIFY(view->columns() < columns);
    QVERIFY(view->layoutPending());
    const QList<qint64> fresh = freshStarts();
    const QList<qint64> tail = viewStarts();
    QVERIFY(tail.size() < fresh.size());
    QCOMPARE(tail, fresh.mid(fresh.size() - tail.size()));
    QScrollBar* bar = view->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // Data that arrives meanwhile is shown and laid out with the rest.
    view->appendText(QStringLiteral("arrived meanwhile\r\n"));
    QTRY_VERIFY(!view->layoutPending());
    QTRY_VERIFY(!view->updatePending());
    QCOMPARE(viewStarts(), freshStarts());
    QCOMPARE(bar->value(), bar->maximum());

    // Typing while the other thread works starts it again on the new text.
    view->resize(view->width() + 30, view->height());
    QVERIFY(view->layoutPending());
    view->setSelection(5, 9);
    view->insert(QStringLiteral("typed\r\n"));
    QTRY_VERIFY(!view->layoutPending());
    QCOMPARE(view->text(0, 12), QStringLiteral("line typed\r\n"));
    QCOMPARE(viewStarts(), freshStarts());

    // One endless row has no line break to start the end's rows from: laid out at once.
    view->clear();
    view->appendText(QString(200000, QChar(u'x')));
    QTRY_VERIFY(!view->updatePending());
    view->resize(view->width() - 30, view->height());
    QVERIFY(!view->layoutPending());
    QCOMPARE(viewStarts(), freshStarts());
}

void TestReceiveView::followsNewTextToTheEnd()
{
    ReceiveView* view = makeView();
    QScrollBar* bar = view->verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        view->appendText(QStringLiteral("line %1\r\n").arg(i));
    // One batched update shows the end.
    QVERIFY(view->updatePending());
    QTRY_VERIFY(!view->updatePending());
    QCOMPARE(view->shownCharacterCount(), view->characterCount());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->cursorPosition(), view->characterCount());

    // The frame's focus handling brings the caret and the view back to the start...
    view->moveCaretToStart();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(view->cursorPosition(), 0);
    // ...and the next data goes to the end and takes the view there again.
    view->appendHex(QByteArrayView("\x01", 1));
    QVERIFY(view->toPlainText().endsWith(QStringLiteral("line 99\r\n01 ")));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->cursorPosition(), view->characterCount());
}

void TestReceiveView::scrollsWithKeysWheelAndBar()
{
    ReceiveView* view = makeView();
    view->setFocus();
    for (int i = 0; i < 100; ++i)
        view->appendText(QStringLiteral("%1\r\n").arg(i));
    QTRY_VERIFY(!view->updatePending());
    QScrollBar* bar = view->verticalScrollBar();

    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
    QCOMPARE(view->firstVisibleRow(), bar->value());
    const int afterPage = bar->value();
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->text(view->cursorPosition(), 2), QString::number(view->visibleRows() - 3).left(2));

    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QVERIFY(bar->value() > afterPage);

    bar->setValue(40);
    QCOMPARE(view->firstVisibleRow(), 40);
    // The top row's text is what sits at the top of the viewport.
    QCOMPARE(view->text(view->positionAt(QPoint(3, 2)), 3), QStringLiteral("40\r"));
}

void TestReceiveView::scrollBarRepaintsWhenItsLookChanges()
{
    ReceiveView* view = makeView();
    QScrollBar* bar = view->verticalScrollBar();
    for (int i = 0; i < 20000; ++i)
        view->appendText(QStringLiteral("%1\r\n").arg(i));
    QTRY_VERIFY(!view->updatePending());
    PaintCounter paints(bar);
    QTest::qWait(2 * terminal::SteadyScrollBar::kFollowPaintMs);

    // One more row among twenty thousand leaves the handle where it was, at the end.
    paints.reset();
    view->appendText(QStringLiteral("one more\r\n"));
    QTRY_VERIFY(!view->updatePending());
    QTest::qWait(2 * terminal::SteadyScrollBar::kFollowPaintMs);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(paints.paints, 0);

    // The user's scrolling shows at once.
    bar->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(paints.paints > 0);

    // Received data takes the view and the handle back to the end; the handle is painted there.
    paints.reset();
    view->appendText(QStringLiteral("back to the end\r\n"));
    QTRY_VERIFY(paints.paints > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QImage shown(bar->size(), QImage::Format_ARGB32);
    bar->render(&shown);
    QScrollBar fresh(Qt::Vertical);
    fresh.resize(bar->size());
    fresh.setRange(bar->minimum(), bar->maximum());
    fresh.setPageStep(bar->pageStep());
    fresh.setValue(bar->value());
    QImage expected(bar->size(), QImage::Format_ARGB32);
    fresh.render(&expected);
    QCOMPARE(shown, expected);
}

void TestReceiveView::lineBreaksMakeRows()
{
    ReceiveView* view = makeView();
    view->appendText(QStringLiteral("AB\r\nCD\r\n"));
    QCOMPARE(view->rowCount(), 3);
    QCOMPARE(view->rowStart(1), 4);
    QCOMPARE(view->characterRect(4).left(), view->characterRect(0).left());
    QVERIFY(view->characterRect(4).top() > view->characterRect(0).top());
}

void TestReceiveView::wideCharactersTakeTwoCells()
{
    ReceiveView* view = makeView();
    view->appendText(QStringLiteral("a中b"));
    const QRect a = view->characterRect(0);
    const QRect wide = view->characterRect(1);
    const QRect b = view->characterRect(2);
    QCOMPARE(wide.left() - a.left(), b.left() - wide.left() - (wide.left() - a.left()));
    QCOMPARE(view->positionAt(QPoint(b.left() + 1, b.center().y())), 2);
}

void TestReceiveView::disabledLook()
{
    ReceiveView* view = makeView();
    view->appendText(QStringLiteral("text"));
    QTRY_VERIFY(!view->updatePending());
    const QPoint empty(view->viewport()->width() - 5, view->viewport()->height() - 5);
    QCOMPARE(view->viewport()->grab().toImage().pixelColor(empty), view->palette().color(QPalette::Base));
    view->setEnabled(false);
    QCOMPARE(view->viewport()->grab().toImage().pixelColor(empty),
             platform::SysColor(view, platform::COLOR_BTNFACE));
    // Disabled, it takes no typing.
    QTest::keyClicks(view, QStringLiteral("x"));
    QCOMPARE(view->toPlainText(), QStringLiteral("text"));
}

void TestReceiveView::asciiGlyphsDrawAsDrawText_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<qreal>("x");  // where the text starts: cells of a fractional width
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromGlyphs");  // false: left to drawText
    const QString hex = QStringLiteral("00 1F 7E AA 55 0D 0A FF 9C 3B ");
    QString printable;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        printable += QChar(c);
    QTest::newRow("hex, the box's font") << "Liberation Mono" << 9 << 2.0 << hex << true;
    QTest::newRow("hex at a fractional cell") << "Liberation Mono" << 9 << 2.0 + 7 * 7.2 << hex << true;
    QTest::newRow("printable ASCII") << "Liberation Mono" << 9 << 2.0 << printable << true;
    QTest::newRow("a larger font") << "Liberation Mono" << 15 << 9.6 << printable << true;
    QTest::newRow("another fixed-pitch font") << "DejaVu Sans Mono" << 10 << 3.3 << printable << true;
    // Pairs such as "AV" are kerned: only drawText knows.
    QTest::newRow("a proportional font") << "DejaVu Sans" << 9 << 3.3 << printable << false;
}

void TestReceiveView::asciiGlyphsDrawAsDrawText()
{
    // The rows are drawn from glyphs looked up once, not laid out at each repaint: the pixels
    // must be those drawText gives.
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(qreal, x);
    QFETCH(QString, text);
    QFETCH(bool, fromGlyphs);
    QFont font(family);
    font.setPointSize(pointSize);
    terminal::AsciiGlyphs glyphs;
    glyphs.setFont(font);
    auto paint = [&](bool glyphsFirst) {
        QImage image(900, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        const QPointF at(x, 25);
        if (!glyphsFirst)
            p.drawText(at, text);
        else if (!glyphs.draw(p, at, text))
            return QImage();
        return image;
    };
    const QImage byGlyphs = paint(true);
    QCOMPARE(!byGlyphs.isNull(), fromGlyphs);
    if (fromGlyphs)
        QCOMPARE(byGlyphs, paint(false));
    // Anything but printable ASCII is left to drawText.
    QImage scratch(10, 10, QImage::Format_RGB32);
    QPainter p(&scratch);
    QVERIFY(!glyphs.draw(p, QPointF(), u"a中"));
    QVERIFY(!glyphs.draw(p, QPointF(), u"a\tb"));
}

void TestReceiveView::accessibleText()
{
    ReceiveView* view = makeView();
    view->appendHex(QByteArrayView("\x41\x42", 2));
    view->appendText(QStringLiteral("\r\n中"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().editable);
    QVERIFY(iface->state().multiLine);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("41 42 \r\n中"));
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 9);
    QCOMPARE(text->text(3, 5), QStringLiteral("42"));
    QCOMPARE(text->cursorPosition(), 9);
    text->setSelection(0, 0, 2);
    QCOMPARE(view->selectedText(), QStringLiteral("41"));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 2);
    const QRect r = text->characterRect(8);
    QCOMPARE(text->offsetAtPoint(r.topLeft() + QPoint(1, 1)), 8);
}

void TestReceiveView::accessibleAnswersAreAPageAtMost()
{
    // Lines of words, far more than a page: every answer is a page at most, counted in the
    // text's own positions; the count is the whole text's.
    ReceiveView* view = makeView();
    constexpr int kPage = 64;
    view->setTextPage(kPage);
    QString all;
    for (int i = 0; i < 100; ++i)
        all += QStringLiteral("word%1 and more\r\n").arg(i, 2, 10, QLatin1Char('0'));
    view->appendText(all);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleTextInterface* text = iface->textInterface();
    QCOMPARE(text->characterCount(), all.size());

    QCOMPARE(text->text(0, text->characterCount()), all.left(kPage));
    QCOMPARE(text->text(100, -1), all.mid(100, kPage));
    QCOMPARE(iface->text(QAccessible::Value), all.right(kPage));  // the page around the caret, at the end
    view->setCursorPosition(700);
    QCOMPARE(iface->text(QAccessible::Value), all.mid(700 - kPage / 2, kPage));

    struct Ask {
        QAccessible::TextBoundaryType type;
        int side;  // -1 before, 0 at, 1 after
    };
    const int at = int(all.indexOf(QStringLiteral("word50"))) + 2;
    for (const Ask ask : {Ask{QAccessible::CharBoundary, -1}, Ask{QAccessible::CharBoundary, 1},
                          Ask{QAccessible::WordBoundary, 0}, Ask{QAccessible::WordBoundary, 1},
                          Ask{QAccessible::LineBoundary, 0}, Ask{QAccessible::LineBoundary, -1},
                          Ask{QAccessible::LineBoundary, 1}, Ask{QAccessible::ParagraphBoundary, 0},
                          Ask{QAccessible::NoBoundary, 0}}) {
        int start = -1, end = -1;
        const QString found = ask.side < 0   ? text->textBeforeOffset(at, ask.type, &start, &end)
                              : ask.side > 0 ? text->textAfterOffset(at, ask.type, &start, &end)
                                             : text->textAtOffset(at, ask.type, &start, &end);
        const QByteArray what = QByteArray::number(ask.type) + " " + QByteArray::number(ask.side);
        QVERIFY2(!found.isEmpty() && found.size() <= kPage, what);
        QVERIFY2(start >= 0 && end - start == found.size() && all.mid(start, end - start) == found, what);
    }
    int start = -1, end = -1;
    QCOMPARE(text->textAtOffset(at, QAccessible::WordBoundary, &start, &end), QStringLiteral("word50"));
    QCOMPARE(text->textAfterOffset(at, QAccessible::CharBoundary, &start, &end), QStringLiteral("d"));
    // A line is a row as the box wraps it.
    const QString line = text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, view->rowStart(view->rowOf(at)));
    QCOMPARE(end - start, view->rowLength(view->rowOf(at)));

    // An input method is given a page of the selection too.
    view->selectAll();
    QCOMPARE(static_cast<QWidget*>(view)->inputMethodQuery(Qt::ImCurrentSelection).toString(), all.left(kPage));
}

void TestReceiveView::announcedChangesAreAPageAtMost()
{
    // What arrives, what is typed and what is cleared is announced with a page of its text at
    // most, at its true position, in the events the accessibility bridge reads by their type.
    struct Seen {
        QAccessible::Event type;
        int position;
        QString text;
        bool typed;  // an event of the class its type stands for
    };
    static QList<Seen> seen;
    seen.clear();
    ReceiveView* view = makeView();
    constexpr int kPage = 16;
    view->setTextPage(kPage);
    ReceiveView::setAnnouncementHook([](QAccessibleEvent& told) {
        QAccessibleEvent* event = &told;
        if (event->type() == QAccessible::TextInserted) {
            auto* e = dynamic_cast<QAccessibleTextInsertEvent*>(event);
            seen.append({event->type(), e ? e->changePosition() : -1, e ? e->textInserted() : QString(), e != nullptr});
        } else if (event->type() == QAccessible::TextRemoved || event->type() == QAccessible::TextUpdated) {
            auto* e = dynamic_cast<QAccessibleTextRemoveEvent*>(event);
            seen.append({event->type(), e ? e->changePosition() : -1, e ? e->textRemoved() : QString(), e != nullptr});
        }
    });
    const auto unhook = qScopeGuard([] { ReceiveView::setAnnouncementHook({}); });
    const QString arrived = QString(100, u'x');
    view->appendText(QStringLiteral("ab"));
    QTRY_COMPARE(seen.size(), 1);
    view->appendText(arrived);
    QTRY_COMPARE(seen.size(), 2);
    view->setCursorPosition(1);
    QTest::keyClicks(view, QStringLiteral("T"));
    view->clear();

    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0].text, QStringLiteral("ab"));
    QCOMPARE(seen[1].type, QAccessible::TextInserted);
    QCOMPARE(seen[1].position, 2);
    QCOMPARE(seen[1].text, arrived.left(kPage));
    QCOMPARE(seen[2].position, 1);
    QCOMPARE(seen[2].text, (QStringLiteral("Tb") + arrived).left(kPage));
    QCOMPARE(seen[3].type, QAccessible::TextRemoved);
    QVERIFY(seen[3].typed);
    QCOMPARE(seen[3].position, 0);
    QCOMPARE(seen[3].text, (QStringLiteral("aTb") + arrived).left(kPage));
}

CORVANE_TEST_MAIN(TestReceiveView)
#include "tst_receiveview.moc"
