// The framed edit: its two rings around the editor's text area, and the caret moved to the start
// whenever the editor gains the focus.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include "ControlHost.h"
#include "controls/CGuiEdit.h"
#include "TestProgram.h"

class TestEdit : public QObject {
    Q_OBJECT

private slots:
    // Each row gets a fresh host, and cleanup resets it, which deletes the host together with
    // every widget parented to it, so no focus or geometry carries over from one row to the next.
    void init() { m_host = MakeHost(); }
    void cleanup() { m_host.reset(); }

    void editRings_data();
    void editRings();
    void editCaretToStart_data();
    void editCaretToStart();

private:
    std::unique_ptr<QWidget> m_host;
};

void TestEdit::editRings_data()
{
    QTest::addColumn<int>("border");
    // Two rows, because the expected colour one pixel inside the outer edge depends on whether the
    // border zone is wider than one pixel.
    QTest::newRow("two-pixel border zone") << 2;
    QTest::newRow("one-pixel border zone") << 1;
}

void TestEdit::editRings()
{
    QFETCH(int, border);
    const QColor editFrame(61, 163, 9);

    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    edit->setBorderWidth(border);
    edit->setGeometry(20, 20, 60, 20);
    QVERIFY(ShowHost(m_host.get()));
    // The editor fills exactly the area inside the border zone: with border 2 the 60x20 frame puts
    // it at (2,2) sized 56x16, and with border 1 at (1,1) sized 58x18.
    QCOMPARE(edit->editor()->geometry(), QRect(border, border, 60 - 2 * border, 20 - 2 * border));

    const QImage image = Shot(edit);
    const QRect textArea = edit->editor()->geometry();
    // The outer ring in the button face, the ring inside it in the edit frame colour where the
    // border zone has room for it (else the text area's base colour reaches it).
    const QColor innerRing = border >= 2 ? editFrame : kBase;
    // One point on each outermost edge of the 60x20 frame: top, left at x 0, right at x 59 and
    // bottom at y 19.
    for (const QPoint p : {QPoint(0, 0), QPoint(30, 0), QPoint(59, 10), QPoint(30, 19)})
        QCOMPARE(At(image, p.x(), p.y()), kFace);
    // One pixel in from each edge. With border 1 these pixels already belong to the editor, which
    // is why innerRing falls back to kBase.
    for (const QPoint p : {QPoint(30, 1), QPoint(1, 10), QPoint(58, 10), QPoint(30, 18)})
        QCOMPARE(At(image, p.x(), p.y()), innerRing);
    // The text area is the editor's own: its base colour right up to its edges.
    for (const QPoint p : {textArea.topLeft(), textArea.topRight(), textArea.bottomLeft(), textArea.bottomRight()})
        QCOMPARE(At(image, p.x(), p.y()), kBase);
    // No pixel of the frame colour may show anywhere inside the editor's area.
    QVERIFY(PixelsOf(image, editFrame, textArea).isEmpty());
}

void TestEdit::editCaretToStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one-line edit, Tab focus (which selects all)") << QStringLiteral("line");
    QTest::newRow("plain multi-line edit scrolled to its end") << QStringLiteral("plain");
    QTest::newRow("rich text edit scrolled to its end") << QStringLiteral("rich");
    QTest::newRow("receive view") << QStringLiteral("view");
}

void TestEdit::editCaretToStart()
{
    QFETCH(QString, kind);
    QString lines;
    // A hundred lines give the multi-line editors enough content to scroll inside the
    // 60-pixel-high frame.
    for (int i = 0; i < 100; ++i)
        lines += QStringLiteral("line %1\n").arg(i);

    QWidget* editor = nullptr;
    if (kind == QLatin1String("line"))
        editor = new QLineEdit(QStringLiteral("abc"));
    else if (kind == QLatin1String("plain"))
        editor = new QPlainTextEdit(lines);
    else if (kind == QLatin1String("rich"))
        editor = new QTextEdit;
    else
        editor = new CaretView;
    auto* edit = new CGuiEdit(editor, m_host.get());
    edit->setGeometry(20, 20, 120, 60);
    auto* other = new QLineEdit(m_host.get());
    other->setGeometry(20, 100, 60, 20);
    QVERIFY(ShowHost(m_host.get()));

    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* plain = qobject_cast<QPlainTextEdit*>(editor);
    auto* rich = qobject_cast<QTextEdit*>(editor);
    // The rich edit is built empty and only gets its text here.
    if (rich)
        rich->setPlainText(lines);
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(editor->hasFocus());
    // Before the real check, the caret is moved away from the start: to the end of "abc" for the
    // line edit, and to the end with scrolling for the text edits. The scroll-bar checks make sure
    // the final comparisons against 0 can't pass without any change.
    if (line)
        line->setCursorPosition(3);
    if (plain) {
        plain->moveCursor(QTextCursor::End);
        plain->ensureCursorVisible();
        QVERIFY(plain->verticalScrollBar()->value() > 0);
    }
    if (rich) {
        rich->moveCursor(QTextCursor::End);
        rich->ensureCursorVisible();
        QVERIFY(rich->verticalScrollBar()->value() > 0);
    }

    // Focus moves to a second widget first, so the setFocus call below is a real new focus gain
    // for the editor.
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    auto* view = qobject_cast<CaretView*>(editor);
    // The count is recorded just before refocusing, and the view row expects exactly one more
    // afterwards.
    const int caretMovesBefore = view ? view->caretMoves : 0;
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(editor->hasFocus());

    if (line) {
        QCOMPARE(line->cursorPosition(), 0);
        // A Tab focus on a line edit selects all of its text, so this checks that the selection is
        // gone as well as that the caret is at 0.
        QVERIFY(!line->hasSelectedText());
    }
    if (plain) {
        QCOMPARE(plain->textCursor().position(), 0);
        QVERIFY(!plain->textCursor().hasSelection());
        // The caret is at the start and the view has also scrolled back to the top.
        QCOMPARE(plain->verticalScrollBar()->value(), 0);
    }
    if (rich) {
        QCOMPARE(rich->textCursor().position(), 0);
        QVERIFY(!rich->textCursor().hasSelection());
        QCOMPARE(rich->verticalScrollBar()->value(), 0);
    }
    if (view)
        QCOMPARE(view->caretMoves, caretMovesBefore + 1);
}

CORVANE_TEST_MAIN(TestEdit)
#include "tst_edit.moc"
