#pragma once
// The status line under the window's controls: the last reply verdict on the left, the bytes
// received and sent since the port was opened on the right.
//
// It is a status bar, so assistive technology reads it as one; its two texts are labels whose
// accessible names are the whole texts (the verdict is elided on screen when it does not fit,
// never for a screen reader, and its tool tip holds it whole). It never takes the focus, so
// Tab and clicks leave the controls above it as they were. A click on the counters, or
// "计数清零" in the line's context menu, sets both counters to zero. The context menu also holds
// "断线自动重连"; push buttons at the right end open the further windows ("通信记录", "测量曲线").
//
// Updates are cheap at any rate, for the window and for a screen reader: the counts and the
// verdict are kept at once; what the line shows changes at most once every kRefreshMs (a change
// after a quiet spell shows at once, a burst of changes shows its last at the end of the spell).

#include <QList>
#include <QRect>
#include <QStatusBar>
#include <QString>
#include <QTimer>

class QAction;
class QLabel;
class QPushButton;
namespace platform {
class ClickableLabel;
}

class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    // Four updates a second are enough to read counters by, and each update lays out and paints
    // the line: at 100 ms the line cost more window-thread time than checking every reply.
    static constexpr int kRefreshMs = 250;

    explicit StatusLine(QWidget* parent = nullptr);

    void setVerdict(const QString& words);
    // A lasting mark while the receive box keeps what arrives in memory (its file failed); its
    // tool tip says why. It stays until the store is back on file, whatever verdicts follow.
    void setStorageInMemory(bool inMemory, const QString& why = {});
    QLabel* storageLabel() const { return m_storage; }
    QString verdict() const { return m_verdict; }

    // The counts to show (the traffic path keeps them).
    void setCounters(qint64 receivedBytes, qint64 sentBytes);
    // The user's "计数清零": shows zeros and asks for the counts to start again (countersReset).
    void resetCounters();
    qint64 receivedBytes() const { return m_received; }
    qint64 sentBytes() const { return m_sent; }

    // "接收: 1,234 字节  发送: 56 字节"
    static QString CountersText(qint64 received, qint64 sent);

    // The line's height for its font: one line of text and a small margin.
    int lineHeight() const;

    QLabel* verdictLabel() const;
    platform::ClickableLabel* countersLabel() const { return m_counters; }
    QAction* resetAction() const { return m_resetAction; }
    // "断线自动重连" in the line's context menu: a check item, off until the user turns it on.
    QAction* reconnectAction() const { return m_reconnectAction; }

    // A push button at the line's right end that opens a further window, named by its caption
    // for assistive technology; it never takes the focus from the controls above.
    QPushButton* addWindowButton(const QString& caption);

signals:
    void countersReset();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCounters();
    void showVerdict();
    void refreshSoon();
    void onRefresh();

    // Where the line's widgets were at its last full repaint.
    QList<QRect> itemGeometry() const;
    QList<QRect> m_paintedGeometry;

    QLabel* m_verdictLabel = nullptr;
    QLabel* m_storage = nullptr;
    platform::ClickableLabel* m_counters = nullptr;
    QAction* m_resetAction = nullptr;
    QAction* m_reconnectAction = nullptr;
    QTimer m_refresh;
    QString m_verdict;
    qint64 m_received = 0;
    qint64 m_sent = 0;
    bool m_countersDirty = false;
    bool m_verdictDirty = false;
};
