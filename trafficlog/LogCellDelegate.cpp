#include "trafficlog/LogCellDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace trafficlog {

QString LogCellDelegate::cutAtRight(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // The first prefix tried holds about twice what fits at the font's average width: cut at
    // once for most texts, with no shorter prefixes measured first.
    const qsizetype first = 2 * (qsizetype(width) / std::max(1, metrics.averageCharWidth()) + 1);
    for (qsizetype k = std::max<qsizetype>(16, first);; k *= 2) {
        if (k < text.size() && text[k - 1].isHighSurrogate())
            ++k;  // a surrogate pair stays whole
        if (k >= text.size())
            return metrics.elidedText(text, Qt::ElideRight, width);
        const QString prefix = text.left(k);
        QString cut = metrics.elidedText(prefix, Qt::ElideRight, width);
        if (cut != prefix)
            return cut;
    }
}

const LogCellDelegate::CellText& LogCellDelegate::laidOut(const QStyleOptionViewItem& cell, const QRect& area) const
{
    if (cell.font != m_font) {
        m_cells.clear();
        m_font = cell.font;
    }
    // The same text is cut and placed differently in another width or alignment.
    const QString key = QString::number(area.width()) + QLatin1Char(' ') + QString::number(int(cell.displayAlignment)) +
                        QLatin1Char(' ') + QString::number(int(cell.direction)) + QLatin1Char('\n') + cell.text;
    if (const CellText* laid = m_cells.object(key))
        return *laid;
    // One line, cut at the right when wider than the area, aligned within the area's width and
    // centred in its height: the style's way for a cell that does not wrap.
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(cell.direction);
    option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    auto* laid = new CellText;
    laid->layout.setFont(cell.font);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    // The log's long cells are cut nearly always: cutting first (which gives the text back whole
    // when it fits) and laying out what is left measures little more than is drawn.
    laid->layout.setText(cell.textElideMode == Qt::ElideRight
                             ? cutAtRight(cell.text, cell.font, area.width())
                             : QFontMetrics(cell.font).elidedText(cell.text, cell.textElideMode, area.width()));
    laid->layout.beginLayout();
    QTextLine line = laid->layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, 0));
    }
    laid->layout.endLayout();
    const QSize size = laid->layout.boundingRect().size().toSize();
    laid->top = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment & Qt::AlignVertical_Mask, size, area).top() -
                area.top();
    m_cells.insert(key, laid);
    return *m_cells.object(key);
}

void LogCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty() || cell.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator |
                                                QStyleOptionViewItem::WrapText) ||
        cell.state & QStyle::State_Editing) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The background and the selection as the style draws them, without text; the focus frame
    // comes last, over the text, as the style draws it. With neither icon nor check box the
    // text's area is the cell's, whatever the text: asked for without it, the style does not lay
    // the text out to measure it.
    const QString text = std::exchange(cell.text, QString());
    const bool focus = cell.state & QStyle::State_HasFocus;
    cell.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    cell.text = text;

    // The text in the colour the style gives it: the highlighted text colour when selected.
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QColor colour = cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                        : QPalette::Text);
    const CellText& laid = laidOut(cell, area);
    painter->save();
    painter->setClipRect(cell.rect, Qt::IntersectClip);
    painter->setPen(colour);
    laid.layout.draw(painter, QPointF(area.x(), area.top() + laid.top));
    painter->restore();

    if (focus) {
        cell.state |= QStyle::State_HasFocus;
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(cell);
        frame.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
        frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup frameGroup = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        frame.backgroundColor = cell.palette.color(frameGroup, cell.state & QStyle::State_Selected ? QPalette::Highlight
                                                                                                  : QPalette::Window);
        painter->save();
        painter->setClipRect(cell.rect, Qt::IntersectClip);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, widget);
        painter->restore();
    }
}

}  // namespace trafficlog
