// The painted button: its frame and caption in each state, the colours it derives from the palette,
// pointer tracking with the hover timer and the click order.

#include <QLineEdit>
#include <QTimer>

#include "ControlHost.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiEdit.h"
#include "TestProgram.h"

// Each test function, and each data row of it, runs on a new host window: init builds the host
// before the function and cleanup destroys it after, so every control the test parented to the
// host goes with it and no flag, focus or palette carries over.
class TestButton : public QObject {
    Q_OBJECT

private slots:
    void init() { m_host = MakeHost(); }
    void cleanup() { m_host.reset(); }

    void derivedColours_data();
    void derivedColours();
    void buttonFrame_data();
    void buttonFrame();
    void buttonCaption();
    void buttonPaletteChange();
    void buttonHover();
    void buttonClick();

private:
    std::unique_ptr<QWidget> m_host;
};

void TestButton::derivedColours_data()
{
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("glow");
    QTest::addColumn<QColor>("editFrame");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("lightFace");
    // In both rows the expected edit frame is the highlight plus 10 in each channel, kept to eight
    // bits: the first row's blue 255 gives 9. The second row's face and light face reappear as the
    // button's face colour in buttonPaletteChange.
    QTest::newRow("blue highlight, light grey face")
        << QColor(51, 153, 255) << QColor(178, 204, 229) << QColor(61, 163, 9) << QColor(240, 240, 240)
        << QColor(241, 241, 241);
    QTest::newRow("navy highlight, warm grey face")
        << QColor(10, 36, 106) << QColor(199, 206, 223) << QColor(20, 46, 116) << QColor(212, 208, 200)
        << QColor(220, 217, 211);
}

// The derived colours as the controls paint them: glow on a focused button's corner, light face
// on its inner line, the edit frame colour on an edit's inner ring.
void TestButton::derivedColours()
{
    QFETCH(QColor, highlight);
    QFETCH(QColor, glow);
    QFETCH(QColor, editFrame);
    QFETCH(QColor, face);
    QFETCH(QColor, lightFace);

    QCOMPARE(CGuiButton::GlowColor(highlight), glow);
    QCOMPARE(CGuiButton::LightFaceColor(face), lightFace);
    QCOMPARE(CGuiEdit::EditFrameColor(highlight), editFrame);

    QPalette pal = TestPalette();
    pal.setColor(QPalette::Highlight, highlight);
    pal.setColor(QPalette::Button, face);
    // The palette goes on the host before the controls are created, so both inherit it and derive
    // their colours from its highlight and button entries.
    m_host->setPalette(pal);
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    edit->setGeometry(20, 60, 60, 20);
    QVERIFY(ShowHost(m_host.get()));

    button->setFocus();
    // QTRY_VERIFY polls, so the test waits until the focus change has been delivered before
    // grabbing.
    QTRY_VERIFY(button->hasFocus());
    QImage image = Shot(button);
    QCOMPARE(At(image, 1, 0), glow);        // corner pixel
    QCOMPARE(At(image, 1, 1), highlight);   // inner corner pixel

    // With the focus gone the button paints its normal frame, whose row 20 carries the derived
    // light face and row 21 the face colour.
    button->clearFocus();
    image = Shot(button);
    QCOMPARE(At(image, 10, 20), lightFace);  // inner line of the normal frame
    QCOMPARE(At(image, 10, 21), face);       // m_crFace until the palette changes

    // Row 1 at mid-width is the edit's ring just inside its outer frame, painted in the edit frame
    // colour.
    QCOMPARE(At(Shot(edit), 30, 1), editFrame);
}

void TestButton::buttonFrame_data()
{
    // The button is 60 x 24: outline columns 0 and Rf = 56, rows 0 and Bf = 22.
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("faceAt");     // (10, 10)
    QTest::addColumn<QColor>("outline");    // (10, 0), (0, 10), (56, 10), (10, 22)
    QTest::addColumn<QColor>("rowT1");      // (10, 1): just inside the top outline
    QTest::addColumn<QColor>("innerLine");  // (10, 21): m_crFace line, or the frames
    QTest::addColumn<QColor>("lightLine");  // (10, 20)
    QTest::addColumn<QColor>("rightLine");  // (55, 10)
    QTest::addColumn<QColor>("corner");     // (1, 0), glow corner pixel
    QTest::addColumn<QColor>("innerCorner");  // (1, 1)

    // In the normal row the face at (10, 10) is white, and the palette's button colour shows only
    // on row 21 and column 55. Row 1 is left unpainted, so the parent shows there.
    QTest::newRow("normal") << false << false << false << true << kWhite << kHighlight << kWindow << kFace
                            << kLightFace << kFace << kGlow << kHighlight;
    QTest::newRow("hot") << true << false << false << true << kWhite << kHighlight << kHotA << kHotB << kHotB
                         << kHotB << kGlow << kHighlight;
    QTest::newRow("focus") << false << true << false << true << kWhite << kHighlight << kGlow << kGlow << kGlow
                           << kGlow << kGlow << kHighlight;
    QTest::newRow("hot beats focus") << true << true << false << true << kWhite << kHighlight << kHotA << kHotB
                                     << kHotB << kHotB << kGlow << kHighlight;
    // Pressed wins over hover and focus: the face turns to the face colour and the lines match the
    // normal row.
    QTest::newRow("pressed beats hot and focus") << true << true << true << true << kFace << kHighlight << kWindow
                                                 << kFace << kLightFace << kFace << kGlow << kHighlight;
    // Disabled and not hot: the outline turns to the shadow colour, every inner line to white, and
    // both corner pixels show the parent.
    QTest::newRow("disabled: open outline, no inner lines") << false << false << false << false << kWhite << kShadow
                                                            << kWindow << kWhite << kWhite << kWhite << kWindow
                                                            << kWindow;
    // The hover flag decides ahead of the enabled state: a disabled hot button paints exactly like
    // the enabled hot row.
    QTest::newRow("disabled but hot") << true << false << false << false << kWhite << kHighlight << kHotA << kHotB
                                      << kHotB << kHotB << kGlow << kHighlight;
}

void TestButton::buttonFrame()
{
    QFETCH(bool, hot);
    QFETCH(bool, focus);
    QFETCH(bool, pressed);
    QFETCH(bool, enabled);

    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    // A second focusable control takes the focus once the host is shown, so the button is
    // unfocused except in the rows that give it the focus.
    auto* other = new QLineEdit(m_host.get());
    other->setGeometry(20, 100, 60, 20);
    QVERIFY(ShowHost(m_host.get()));
    other->setFocus();

    // The hover flag is written directly while the pointer stays parked away, so no mouse event is
    // involved. grab renders the control anew, so the written flags show in the shot without an
    // update.
    button->m_bHover = hot ? 1 : 0;
    if (focus) {
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
    }
    button->setDown(pressed);
    button->setEnabled(enabled);

    const QImage image = Shot(button);
    QTEST(At(image, 10, 10), "faceAt");
    QTEST(At(image, 10, 0), "outline");
    QTEST(At(image, 0, 10), "outline");
    QTEST(At(image, 56, 10), "outline");
    QTEST(At(image, 10, 22), "outline");
    QTEST(At(image, 10, 1), "rowT1");
    QTEST(At(image, 10, 21), "innerLine");
    QTEST(At(image, 10, 20), "lightLine");
    QTEST(At(image, 55, 10), "rightLine");
    QTEST(At(image, 1, 0), "corner");
    QTEST(At(image, 1, 1), "innerCorner");

    // Never painted by the button: the outer corners, the three columns right of the frame and
    // the bottom row.
    for (const QPoint p : {QPoint(0, 0), QPoint(56, 0), QPoint(0, 22), QPoint(56, 22), QPoint(57, 10),
                           QPoint(59, 10), QPoint(10, 23), QPoint(59, 23)})
        QCOMPARE(At(image, p.x(), p.y()), kWindow);
}

void TestButton::buttonCaption()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 80, 30);
    button->setFont(SharpFont());
    QVERIFY(ShowHost(m_host.get()));
    // The face rectangle stays two pixels clear of each side, past the outline and inner lines, so
    // black pixels in it can come only from the caption.
    const QRect face(2, 2, 72, 26);

    button->setText(QStringLiteral("HM"));
    QVERIFY2(PixelsOf(Shot(button), Qt::black, face).isEmpty(), "a caption before SetCaption() is not painted");

    button->SetCaption(QStringLiteral("打开"));
    button->setText(QStringLiteral("HM"));  // later captions are painted
    // The sharp font draws every glyph pixel exactly black, so this set is the caption's whole
    // shape.
    const QSet<QPoint> normal = PixelsOf(Shot(button), Qt::black, face);
    QVERIFY(!normal.isEmpty());

    button->setDown(true);
    // Pressing moves the caption down by exactly one pixel: each black pixel reappears at y + 1,
    // and no pixel is lost or added.
    QCOMPARE(PixelsOf(Shot(button), Qt::black, face), Shifted(normal, QPoint(0, 1)));
    button->setDown(false);

    // Disabled: embossed, the shadow part in COLOR_BTNSHADOW where the caption stood (the white
    // part vanishes on the white face).
    button->setEnabled(false);
    const QImage disabled = Shot(button);
    QVERIFY(PixelsOf(disabled, Qt::black, face).isEmpty());
    // The area is one pixel smaller on each side, so this equality also needs the normal caption
    // to stay clear of the face rectangle's outer ring.
    QCOMPARE(PixelsOf(disabled, kShadow, face.adjusted(1, 1, -1, -1)), normal);
}

void TestButton::buttonPaletteChange()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    QVERIFY(ShowHost(m_host.get()));
    // Until the palette changes, the face colour is the palette's button colour itself.
    QCOMPARE(button->m_crFace, kFace);

    QPalette pal = TestPalette();
    pal.setColor(QPalette::Button, QColor(212, 208, 200));
    m_host->setPalette(pal);  // reaches the button as a palette change
    // After the change the face colour is derived again: button colour (212, 208, 200) gives (220,
    // 217, 211), the value LightFaceColor returns for it in derivedColours.
    QCOMPARE(button->m_crFace, QColor(220, 217, 211));
    button->setDown(true);
    // A pressed button fills (10, 10) with the face colour, so the new value reaches the paint.
    QCOMPARE(At(Shot(button), 10, 10), QColor(220, 217, 211));
}

void TestButton::buttonHover()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    QVERIFY(ShowHost(m_host.get()));
    // The timer is found by its object name; the lookups here and in buttonClick depend on that
    // name.
    auto* timer = button->findChild<QTimer*>(QStringLiteral("hoverTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 10);

    // (30, 12) is the middle of the 60 x 24 button. Entering sets the hover flag at once and
    // starts the timer.
    QTest::mouseMove(button, QPoint(30, 12));
    QCOMPARE(button->m_bHover, 1);
    QVERIFY(timer->isActive());
    QCOMPARE(At(Shot(button), 10, 1), kHotA);

    QTest::mouseMove(m_host.get(), QPoint(200, 150));
    // Leaving does not clear the flag by itself. A timer tick that finds the pointer outside does,
    // so QTRY_COMPARE polls until that tick has run, and the timer is stopped afterwards.
    QTRY_COMPARE(button->m_bHover, 0);
    QVERIFY(!timer->isActive());
    QCOMPARE(At(Shot(button), 10, 1), kWindow);
}

void TestButton::buttonClick()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    QVERIFY(ShowHost(m_host.get()));
    auto* timer = button->findChild<QTimer*>(QStringLiteral("hoverTimer"));

    QList<int> hoverInHandler;
    // The handler records the hover flag at the moment clicked is emitted, which pins whether the
    // hot state is reset before or after the notification.
    connect(button, &QAbstractButton::clicked, this, [&] { hoverInHandler << button->m_bHover; });

    QTest::mouseMove(button, QPoint(30, 12));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 12));
    QCOMPARE(hoverInHandler, QList<int>{1});  // the handler runs before the hot look is dropped
    // The click clears the hover flag although the pointer is still over the button, and it leaves
    // the timer running, so a later move can make the button hot again.
    QCOMPARE(button->m_bHover, 0);
    QVERIFY(timer->isActive());
    const QImage afterClick = Shot(button);
    QCOMPARE(At(afterClick, 10, 1), kGlow);  // focused by the click, no longer hot
    QCOMPARE(At(afterClick, 10, 21), kGlow);

    // A one-pixel move inside the button is enough to restore the hot look.
    QTest::mouseMove(button, QPoint(31, 12));
    QCOMPARE(button->m_bHover, 1);
    QCOMPARE(At(Shot(button), 10, 1), kHotA);

    // Press inside, release outside: no click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 12));
    // x 90 lies right of the 60-pixel-wide button, so the release ends the press without emitting
    // clicked.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(90, 12));
    QCOMPARE(hoverInHandler.size(), 1);
    QVERIFY(!button->isDown());
}

CORVANE_TEST_MAIN(TestButton)
#include "tst_button.moc"
