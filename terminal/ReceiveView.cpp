#include "terminal/ReceiveView.h"

#include <QPainter>

namespace terminal {

ReceiveView::ReceiveView(QWidget* parent) : QAbstractScrollArea(parent) {}

void ReceiveView::appendText(const QString& text)
{
    m_text += text;
    viewport()->update();
}

void ReceiveView::appendHex(QByteArrayView bytes)
{
    for (char c : bytes)
        m_text += QStringLiteral("%1 ").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    viewport()->update();
}

void ReceiveView::clear()
{
    m_text.clear();
    viewport()->update();
}

QString ReceiveView::toPlainText() const { return m_text; }

void ReceiveView::setPlainText(const QString& text)
{
    m_text = text;
    viewport()->update();
}

void ReceiveView::moveCaretToStart() {}

void ReceiveView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.drawText(viewport()->rect(), Qt::TextWrapAnywhere, m_text);
}

}  // namespace terminal
