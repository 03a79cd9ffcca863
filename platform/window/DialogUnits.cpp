#include "platform/window/DialogUnits.h"

#include <QFontMetrics>

namespace platform {

DialogUnits::DialogUnits(const QFont& dialogFont)
{
    const QFontMetrics fm(dialogFont);
    // The average width of the 52 Latin letters, rounded: the usual base unit of dialog layouts.
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = fm.height();
}

QRect DialogUnits::map(int x, int y, int width, int height) const
{
    // Map both corners, not the size, so that neighbours meet without gaps from rounding.
    const int left = mapX(x);
    const int top = mapY(y);
    return QRect(left, top, mapX(x + width) - left, mapY(y + height) - top);
}

}  // namespace platform
