#pragma once
// How the traffic log's table paints a cell: exactly as the standard item delegate does
// (background, selection, focus, the text cut with "…" at the right, in the cell's alignment),
// with the text's layout kept for the next paint.
//
// The table follows the log a few times a second, and the standard delegate lays out every
// cell's text afresh for each paint, three times over (to place it, to cut it, to draw it); for
// the hex and text columns, with the font fallback their characters need, that cost a fifth of a
// core while data arrived. Here a cell's cut text is laid out once, the way the style lays it
// out, kept by its contents, width and alignment, and drawn from that layout after that.

#include <QCache>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace trafficlog {

class LogCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // `text` cut at the right to `width` with "…", as QFontMetrics::elidedText() cuts it, having
    // measured no more of the text than it needs: a prefix of 16 characters, 32, 64, ... up to
    // the first that does not fit, since cutting that gives what cutting the whole text gives.
    // Measuring characters that are never drawn is what costs (the font engine loads each
    // one's metrics again every time).
    static QString cutAtRight(const QString& text, const QFont& font, int width);

private:
    struct CellText {
        QTextLayout layout;
        qreal top = 0;  // of the text in its area, as the style centres it
    };
    // A few screens of cells.
    static constexpr int kCachedCells = 1024;
    const CellText& laidOut(const QStyleOptionViewItem& cell, const QRect& area) const;

    mutable QCache<QString, CellText> m_cells{kCachedCells};
    mutable QFont m_font;  // the font the cached cells were laid out in
};

}  // namespace trafficlog
