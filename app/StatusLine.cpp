#include "app/StatusLine.h"

#include <QAction>
#include <QPushButton>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include "platform/window/ClickableLabel.h"

namespace {

// Digits in groups of three: 1234567 gives "1,234,567" whatever the locale.
QString Grouped(qint64 value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(','));
    }
    return digits;
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("状态栏"));
    // Filled first, the line covers its own area: a change of a counter does not repaint the
    // dialog beneath it.
    setAutoFillBackground(true);

    m_verdictLabel = new QLabel(this);
    m_verdictLabel->setFocusPolicy(Qt::NoFocus);
    // The verdict takes what room is left and never widens the line.
    m_verdictLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_verdictLabel->setTextFormat(Qt::PlainText);
    m_verdictLabel->installEventFilter(this);
    addWidget(m_verdictLabel, 1);

    m_storage = new QLabel(QStringLiteral("数据暂存内存"), this);
    m_storage->setFocusPolicy(Qt::NoFocus);
    m_storage->setTextFormat(Qt::PlainText);
    m_storage->hide();
    addPermanentWidget(m_storage);

    m_counters = new platform::ClickableLabel(this);
    m_counters->setFocusPolicy(Qt::NoFocus);
    m_counters->setTextFormat(Qt::PlainText);
    m_counters->setToolTip(QStringLiteral("单击计数清零"));
    addPermanentWidget(m_counters);
    connect(m_counters, &platform::ClickableLabel::clicked, this, &StatusLine::resetCounters);

    m_resetAction = new QAction(QStringLiteral("计数清零"), this);
    connect(m_resetAction, &QAction::triggered, this, &StatusLine::resetCounters);
    addAction(m_resetAction);
    m_reconnectAction = new QAction(QStringLiteral("断线自动重连"), this);
    m_reconnectAction->setCheckable(true);
    addAction(m_reconnectAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &StatusLine::onRefresh);

    setFixedHeight(lineHeight());
    showCounters();
    showVerdict();
}

QPushButton* StatusLine::addWindowButton(const QString& caption)
{
    auto* button = new QPushButton(caption, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(caption);
    button->setFlat(true);
    button->setFixedHeight(lineHeight() - 2);
    addPermanentWidget(button);
    return button;
}

QLabel* StatusLine::verdictLabel() const
{
    return m_verdictLabel;
}

QString StatusLine::CountersText(qint64 received, qint64 sent)
{
    return QStringLiteral("接收: %1 字节  发送: %2 字节").arg(Grouped(received), Grouped(sent));
}

int StatusLine::lineHeight() const
{
    return QFontMetrics(font()).height() + 6;
}

void StatusLine::setStorageInMemory(bool inMemory, const QString& why)
{
    m_storage->setToolTip(why);
    m_storage->setAccessibleDescription(why);
    m_storage->setVisible(inMemory);
}

void StatusLine::setVerdict(const QString& words)
{
    m_verdict = words;
    m_verdictDirty = true;
    refreshSoon();
}

void StatusLine::setCounters(qint64 receivedBytes, qint64 sentBytes)
{
    if (receivedBytes == m_received && sentBytes == m_sent)
        return;
    m_received = receivedBytes;
    m_sent = sentBytes;
    m_countersDirty = true;
    refreshSoon();
}

void StatusLine::resetCounters()
{
    m_received = 0;
    m_sent = 0;
    m_countersDirty = false;
    showCounters();
    emit countersReset();
}

void StatusLine::refreshSoon()
{
    if (!m_refresh.isActive()) {
        onRefresh();
    }
}

void StatusLine::onRefresh()
{
    if (!m_countersDirty && !m_verdictDirty) {
        return;
    }
    if (m_countersDirty) {
        showCounters();
    }
    if (m_verdictDirty) {
        showVerdict();
    }
    m_countersDirty = false;
    m_verdictDirty = false;
    m_refresh.start();
}

void StatusLine::showCounters()
{
    m_counters->setText(CountersText(m_received, m_sent));
}

void StatusLine::showVerdict()
{
    const QFontMetrics metrics(m_verdictLabel->font());
    m_verdictLabel->setText(metrics.elidedText(m_verdict, Qt::ElideRight, m_verdictLabel->contentsRect().width()));
    m_verdictLabel->setToolTip(m_verdict);
    m_verdictLabel->setAccessibleName(m_verdict);
}

QList<QRect> StatusLine::itemGeometry() const
{
    QList<QRect> geometry;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        geometry.append(child->isVisible() ? child->geometry() : QRect());
    return geometry;
}

bool StatusLine::event(QEvent* event)
{
    // A new count changes a label's text, and the label asks for a layout. The status bar answers
    // every such request by repainting the whole line, so that the frames it draws around its
    // widgets follow them. Its layout has placed them already when the request gets here; while
    // none has moved, the label's own repaint is all the change needs.
    if (event->type() == QEvent::LayoutRequest) {
        QList<QRect> geometry = itemGeometry();
        if (geometry == m_paintedGeometry)
            return QWidget::event(event);
        m_paintedGeometry = std::move(geometry);
    }
    return QStatusBar::event(event);
}

void StatusLine::changeEvent(QEvent* event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(lineHeight());
        showVerdict();
    }
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_verdictLabel && event->type() == QEvent::Resize) {
        showVerdict();
    }
    return QStatusBar::eventFilter(watched, event);
}

#include "moc_StatusLine.cpp"
