// The painted check box: box, mark and hot look, the caption font, the click order, pointer
// tracking, and the keyboard.

#include <QSignalSpy>
#include <QTimer>

#include "ControlHost.h"
#include "controls/CGuiCheckBox.h"
#include "TestProgram.h"

class TestCheckBox : public QObject {
    Q_OBJECT

private slots:
    void init() { m_host = MakeHost(); }
    void cleanup() { m_host.reset(); }

    void checkBoxBox_data();
    void checkBoxBox();
    void checkBoxMark_data();
    void checkBoxMark();
    void checkBoxHotInterior();
    void checkBoxCaptionFont();
    void checkBoxClick();
    void checkBoxReleaseOutside();
    void checkBoxPresetStartsHot();
    void checkBoxSpaceFlips();

private:
    std::unique_ptr<QWidget> m_host;
};

void TestCheckBox::checkBoxBox_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("boxHeight");
    QTest::newRow("10 pixels high: 13 x 10 from the top") << 10 << 0 << 10;
    QTest::newRow("13 pixels high") << 13 << 0 << 13;
    QTest::newRow("20 pixels high: 13 x 13 from top 3") << 20 << 3 << 13;
}

void TestCheckBox::checkBoxBox()
{
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, boxHeight);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, height);
    QVERIFY(ShowHost(m_host.get()));

    const QImage image = Shot(box);
    const int bottom = top + boxHeight - 1;
    // The ring's corners and the middle of each side, in the highlight colour.
    for (const QPoint p : {QPoint(0, top), QPoint(12, top), QPoint(0, bottom), QPoint(12, bottom),
                           QPoint(6, top), QPoint(6, bottom), QPoint(0, (top + bottom) / 2),
                           QPoint(12, (top + bottom) / 2)})
        QCOMPARE(At(image, p.x(), p.y()), kHighlight);
    // White just inside the ring, at both ends of the interior.
    QCOMPARE(At(image, 1, top + 1), kWhite);
    QCOMPARE(At(image, 11, bottom - 1), kWhite);
    // No background: the parent shows above the box, right of it and under the caption.
    if (top > 0)
        QCOMPARE(At(image, 6, top - 1), kWindow);
    QCOMPARE(At(image, 13, height / 2), kWindow);
    QCOMPARE(At(image, 79, height - 1), kWindow);
}

void TestCheckBox::checkBoxMark_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("showSaved");
    QTest::addColumn<int>("savedCheck");
    QTest::addColumn<bool>("mark");
    QTest::newRow("checked") << false << 1 << 0 << 0 << true;
    QTest::newRow("unchecked") << false << 0 << 0 << 1 << false;
    QTest::newRow("checked, saved copy 0 shown") << false << 1 << 1 << 0 << false;
    QTest::newRow("unchecked, saved copy 1 shown") << false << 0 << 1 << 1 << true;
    QTest::newRow("pressed shows the saved copy 1") << true << 0 << 0 << 1 << true;
    QTest::newRow("pressed shows the saved copy 0") << true << 1 << 0 << 0 << false;
}

void TestCheckBox::checkBoxMark()
{
    QFETCH(bool, pressed);
    QFETCH(int, checked);
    QFETCH(int, showSaved);
    QFETCH(int, savedCheck);
    QFETCH(bool, mark);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    QVERIFY(ShowHost(m_host.get()));
    box->m_bChecked = checked;
    box->m_bShowSaved = showSaved;
    box->m_bSavedCheck = savedCheck;
    box->setDown(pressed);

    // The mark is three strokes down to the tick's lowest point and up to the right, inside the
    // 9 x 9 mark area at (2, 2).
    const QImage image = Shot(box);
    const QSet<QPoint> teal = PixelsOf(image, kTeal, image.rect());
    if (!mark) {
        QVERIFY(teal.isEmpty());
        return;
    }
    for (const QPoint p : {QPoint(3, 7), QPoint(5, 9), QPoint(9, 5), QPoint(5, 7)})
        QVERIFY2(teal.contains(p), qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    QCOMPARE(PixelsOf(image, kTeal, QRect(2, 2, 9, 9)), teal);
}

void TestCheckBox::checkBoxHotInterior()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    QVERIFY(ShowHost(m_host.get()));
    box->m_bHover = 1;
    const QImage image = Shot(box);

    // The hot look: a pale top edge, an orange outer ring and inner ring, the highlight ring
    // around them unchanged.
    QCOMPARE(At(image, 1, 1), QColor(254, 255, 255));
    QCOMPARE(At(image, 1, 11), QColor(255, 203, 121));
    QCOMPARE(At(image, 10, 10), QColor(255, 204, 122));
    QCOMPARE(At(image, 0, 0), kHighlight);
    // The inner 7 x 7 are not painted: the parent shows through.
    QCOMPARE(At(image, 3, 3), kWindow);
    QCOMPARE(At(image, 9, 9), kWindow);
}

void TestCheckBox::checkBoxCaptionFont()
{
    const QFont font = CGuiCheckBox::CaptionFont();
    QCOMPARE(font.families(), (QStringList{QStringLiteral("微软雅黑"), QStringLiteral("宋体")}));
    QCOMPARE(font.pointSize(), 9);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 100, 13);
    box->setText(QStringLiteral("接收换行显示"));
    QVERIFY(ShowHost(m_host.get()));
    const QImage before = Shot(box);
    QVERIFY(!PixelsOf(before, Qt::black, QRect(14, 0, 86, 13)).isEmpty());
    QFont large;
    large.setPixelSize(30);
    box->setFont(large);  // the control's own font is not used
    QCOMPARE(Shot(box), before);
}

void TestCheckBox::checkBoxClick()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    QVERIFY(ShowHost(m_host.get()));
    auto* timer = box->findChild<QTimer*>(QStringLiteral("hoverTimer"));
    QVERIFY(timer);

    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });

    QTest::mouseMove(box, QPoint(6, 6));
    QCOMPARE(box->m_bHover, 1);
    QCOMPARE(timer->interval(), 100);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(timer->interval(), 10);
    QCOMPARE(box->m_bShowSaved, 1);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, 6));

    QCOMPARE(seen, QList<int>{0});  // the handler sees the state before the click
    QCOMPARE(box->m_bChecked, 1);
    QCOMPARE(box->m_bSavedCheck, 1);
    QCOMPARE(box->m_bShowSaved, 0);
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());
    // Not hot although the pointer is still over it, and the mark drawn.
    QCOMPARE(box->m_bHover, 0);
    QImage image = Shot(box);
    QCOMPARE(At(image, 1, 1), kWhite);
    QCOMPARE(At(image, 3, 7), kTeal);

    QTest::mouseMove(box, QPoint(7, 6));
    QCOMPARE(box->m_bHover, 1);
    QCOMPARE(At(Shot(box), 1, 1), QColor(254, 255, 255));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(seen, (QList<int>{0, 1}));
    QCOMPARE(box->m_bChecked, 0);
    QCOMPARE(At(Shot(box), 3, 7), kWhite);
}

void TestCheckBox::checkBoxReleaseOutside()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    QVERIFY(ShowHost(m_host.get()));
    QSignalSpy clicked(box, &QAbstractButton::clicked);

    QTest::mouseMove(box, QPoint(6, 6));
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCursor::setPos(m_host->mapToGlobal(QPoint(200, 150)));  // dragged out
    QTest::mouseMove(box, QPoint(150, 6));
    QCOMPARE(PixelsOf(Shot(box), kTeal, QRect(0, 0, 13, 13)).size(), 0);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(150, 6));

    QCOMPARE(clicked.count(), 0);
    QCOMPARE(box->m_bChecked, 0);
    QTRY_COMPARE(box->m_bHover, 0);  // the next tick finds the pointer outside
    QCOMPARE(box->m_bShowSaved, 1);
    QVERIFY(!box->findChild<QTimer*>(QStringLiteral("hoverTimer"))->isActive());
    QCOMPARE(PixelsOf(Shot(box), kTeal, QRect(0, 0, 13, 13)).size(), 0);
}

void TestCheckBox::checkBoxPresetStartsHot()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    box->m_bChecked = 1;
    box->m_bHover = 1;
    QVERIFY(ShowHost(m_host.get()));
    auto* timer = box->findChild<QTimer*>(QStringLiteral("hoverTimer"));

    QImage image = Shot(box);
    QCOMPARE(At(image, 1, 1), QColor(254, 255, 255));  // hot interior
    QCOMPARE(At(image, 3, 7), kTeal);                  // with its mark

    QTest::mouseMove(box, QPoint(6, 6));
    QTest::mouseMove(m_host.get(), QPoint(200, 150));
    QVERIFY(!timer->isActive());  // moves are dropped: still hot, nothing tracks the pointer
    QCOMPARE(box->m_bHover, 1);

    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(box->m_bSavedCheck, 1);
    QCOMPARE(At(Shot(box), 3, 7), kTeal);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(box->m_bChecked, 0);
}

// Space on a focused box flips it after the click notification, like a click inside; during the
// key press the mark shows the state at the press.
void TestCheckBox::checkBoxSpaceFlips()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    box->m_bChecked = 1;  // preset: the saved copy is still 0
    box->m_bHover = 1;
    QVERIFY(ShowHost(m_host.get()));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });

    QTest::keyPress(box, Qt::Key_Space);
    QVERIFY(box->isDown());
    QCOMPARE(At(Shot(box), 3, 7), kTeal);
    QTest::keyRelease(box, Qt::Key_Space);
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(box->m_bChecked, 0);
    QCOMPARE(box->m_bSavedCheck, 0);
    QCOMPARE(box->m_bShowSaved, 0);
    QCOMPARE(box->m_bHover, 0);
    QCOMPARE(At(Shot(box), 3, 7), kWhite);

    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(seen, (QList<int>{1, 0}));
    QCOMPARE(box->m_bChecked, 1);
    QCOMPARE(At(Shot(box), 3, 7), kTeal);

    // The caption's mnemonic is a keyboard click too.
    box->setText(QStringLiteral("&Hex"));
    m_host->setFocus();
    QTest::keyClick(m_host.get(), Qt::Key_H, Qt::AltModifier);
    QCOMPARE(seen, (QList<int>{1, 0, 1}));
    QCOMPARE(box->m_bChecked, 0);
    QVERIFY(box->hasFocus());
}

CORVANE_TEST_MAIN(TestCheckBox)
#include "tst_checkbox.moc"
