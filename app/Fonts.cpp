/*
 * Registers process-wide QFont substitutions: four dialog and Chinese faces fall back to one
 * Chinese font.
 */
#include "app/Fonts.h"

#include <QFont>
#include <QStringList>

void InstallFontSubstitutions()
{
    const QString chinese = QStringLiteral("WenQuanYi Micro Hei");
    const QString mono = QStringLiteral("Liberation Mono");
    for (const char* face : {"MS Shell Dlg", "黑体", "微软雅黑", "宋体"})
        QFont::insertSubstitutions(QString::fromUtf8(face), {chinese});
    // Courier New tries the monospace font first, then the Chinese one.
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {mono, chinese});
}
