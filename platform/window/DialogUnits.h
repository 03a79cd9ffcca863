#pragma once
// Dialog units: a dialog template's coordinates, scaled by its font. One horizontal unit is a
// quarter of the font's average character width, one vertical unit an eighth of its height.

#include <QFont>
#include <QRect>

namespace platform {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }
    // Rounded to the nearest pixel, halves away from zero.
    int mapX(int du) const { return mulDivRound(du, m_baseX, 4); }
    int mapY(int du) const { return mulDivRound(du, m_baseY, 8); }
    // A rectangle given by its top-left corner and size in dialog units, in pixels.
    QRect map(int x, int y, int width, int height) const;

private:
    static int mulDivRound(int value, int mul, int div)
    {
        const long long p = static_cast<long long>(value) * mul;
        return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
    }

    int m_baseX = 0;
    int m_baseY = 0;
};

}  // namespace platform
