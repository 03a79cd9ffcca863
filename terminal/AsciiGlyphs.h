#pragma once
// Draws runs of printable ASCII from glyphs looked up once per font, skipping the text layout
// that QPainter::drawText does for every call. The receive box repaints all its rows many times
// a second while data streams in, and nearly all of them are ASCII (hex always is): laying them
// out again each time was most of the cost of showing received data. With a fixed-pitch font the
// glyphs and their positions are the ones drawText would use, so the pixels are the same; other
// fonts are left to drawText.

#include <QFont>
#include <QRawFont>
#include <QStringView>

#include <array>
#include <cstdint>

class QPainter;
class QPointF;

namespace terminal {

class AsciiGlyphs {
public:
    void setFont(const QFont& font);
    // Draws `text` with its baseline starting at `at`, as p.drawText(at, text) would. False, and
    // nothing drawn, when the text holds anything but printable ASCII, the font has no glyph for
    // it or the font is not fixed-pitch: the caller then draws it with drawText.
    bool draw(QPainter& p, const QPointF& at, QStringView text) const;

private:
    QRawFont m_raw;
    std::array<quint32, 128> m_glyph{};  // 0: no glyph
    std::array<qreal, 128> m_advance{};
    bool m_usable = false;
};

}  // namespace terminal
