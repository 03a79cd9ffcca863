#pragma once
// The receive box: shows what arrived, as hex or text, however much of it there is.
// (Placeholder: the scroll-area view replaces this.)

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QString>

namespace terminal {

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText USER true)
public:
    explicit ReceiveView(QWidget* parent = nullptr);

    // Appends at the end of the text whatever the caret; the view follows to the end.
    void appendText(const QString& text);
    // Appends bytes shown as hex ("%02X " per byte).
    void appendHex(QByteArrayView bytes);
    void clear();

    QString toPlainText() const;
    void setPlainText(const QString& text);

public slots:
    void moveCaretToStart();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

}  // namespace terminal
