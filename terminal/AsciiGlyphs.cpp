#include "terminal/AsciiGlyphs.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QPainter>
#include <QVarLengthArray>

namespace terminal {

void AsciiGlyphs::setFont(const QFont& font)
{
    m_raw = QRawFont::fromFont(font);
    m_glyph.fill(0);
    m_advance.fill(0);
    // A proportional font may kern pairs of letters, which only the layout knows of: it is
    // left to drawText. A fixed-pitch font puts every glyph one advance after the last.
    m_usable = m_raw.isValid() && QFontInfo(font).fixedPitch();
    if (!m_usable)
        return;
    QString printable;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        printable += QChar(c);
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(printable);
    if (glyphs.size() != printable.size()) {
        m_usable = false;
        return;
    }
    const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        m_glyph[0x20 + i] = glyphs[i];
        m_advance[0x20 + i] = advances[i].x();
    }
}

bool AsciiGlyphs::draw(QPainter& p, const QPointF& at, QStringView text) const
{
    if (!m_usable)
        return false;
    QVarLengthArray<quint32, 256> glyphs(text.size());
    QVarLengthArray<QPointF, 256> positions(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || c >= 0x7F || (m_glyph[c] == 0 && c != u' '))
            return false;
        glyphs[i] = m_glyph[c];
        positions[i] = QPointF(x, 0);
        x += m_advance[c];
    }
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
    p.drawGlyphRun(at, run);
    return true;
}

}  // namespace terminal
