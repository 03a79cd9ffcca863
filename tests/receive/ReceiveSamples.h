#pragma once
// What the receive text tests share: a layout and its row starts, the cell widths of a fixed-pitch
// grid, and random received data with the text it must show kept alongside.

#include <QList>
#include <QRandomGenerator>
#include <QString>

#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveText.h"

namespace receive_samples {

// CJK characters take two cells, everything else one.
inline int testWidth(char16_t c)
{
    return c >= 0x2E80 ? 2 : 1;
}

inline terminal::ReceiveRows layout(const terminal::ReceiveText& text, int columns)
{
    terminal::ReceiveRows rows;
    rows.setGeometry(columns, testWidth);
    rows.relayout(text);
    return rows;
}

inline QList<qint64> rowStarts(const terminal::ReceiveRows& rows)
{
    QList<qint64> starts;
    for (qint64 r = 0; r < rows.rowCount(); ++r)
        starts << rows.rowStart(r);
    return starts;
}

inline QString hexOf(const QByteArray& bytes)
{
    QString out;
    for (char b : bytes)
        out += QString::asprintf("%02X ", unsigned(quint8(b)));
    return out;
}

// Appends of 1 to maxChunk - 1 bytes, two in three as hex, the others as text with line ends,
// blanks and wide characters; `model` is the text they make. With `received` set, the bytes of
// hex go there first and the text refers to them, as the box does with what the port read; so
// do reads of ASCII shown as text (half the hex appends of an odd length become such reads).
struct RandomFeed {
    RandomFeed(quint32 seed, int chunkLimit) : rng(seed), maxChunk(chunkLimit) {}
    void append(terminal::ReceiveText& text)
    {
        const int n = int(rng.bounded(1, maxChunk));
        if (rng.bounded(4) == 0) {
            // A burst of one length and its line break, as the box shows a device's replies:
            // these fold into one piece, which edits must split again.
            QByteArray b(kBurst, Qt::Uninitialized);
            for (char& c : b)
                c = char(rng.bounded(256));
            appendHex(text, b);
            text.appendText(QStringLiteral("\r\n"));
            model += hexOf(b) + QStringLiteral("\r\n");
            return;
        }
        if (rng.bounded(3) == 0) {
            QString s;
            for (int k = 0; k < n; ++k) {
                const int pick = int(rng.bounded(12));
                s += pick == 0 ? QStringLiteral("\r\n") : pick == 1 ? QStringLiteral(" ")
                     : pick == 2 ? QStringLiteral("中") : QString(QChar(u'a' + pick));
            }
            text.appendText(s);
            model += s;
        } else {
            QByteArray b(n, Qt::Uninitialized);
            for (char& c : b)
                c = char(rng.bounded(256));
            if (received && n % 2 == 1) {
                for (char& c : b)
                    c &= 0x7F;
                const terminal::ReceivedBytes::Span span = received->append(b.constData(), b.size());
                text.appendLatin1(b.constData(), b.size(), &span);
                model += QString::fromLatin1(b);
                return;
            }
            appendHex(text, b);
            model += hexOf(b);
        }
    }
    void appendHex(terminal::ReceiveText& text, const QByteArray& b)
    {
        if (!received) {
            text.appendHex(b.constData(), b.size());
            return;
        }
        const terminal::ReceivedBytes::Span span = received->append(b.constData(), b.size());
        text.appendHex(b.constData(), b.size(), &span);
    }
    static constexpr int kBurst = 13;
    QRandomGenerator rng;
    int maxChunk;
    QString model;
    terminal::ReceivedBytes* received = nullptr;
};

}  // namespace receive_samples
