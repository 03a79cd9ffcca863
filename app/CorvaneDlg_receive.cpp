// The receive display: what arrives on the port, shown as hex or as text, with a line break
// after each pause in the data.
//
// One port event drains the port: each read takes everything waiting (up to 64 KiB), and the
// reads stop after the first that comes back short. A read costs about the same whatever its
// size, so a few large reads keep a fast line cheap. Each read is shown at the end of the receive
// box unless the display is paused; paused, the bytes are still read, and dropped. The data
// exchange is not run after a display update: with the interval box empty it would pile up one
// error box per read.
//
// Text is decoded from GBK by one decoder that lives across reads, so a character split between
// two reads is shown whole. It starts afresh at "清除显示" and at each opening of the port, and
// whenever a read is not shown as text.

#include "app/CorvaneDlg.h"

#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "terminal/ReceiveView.h"

#include <vector>

namespace {

constexpr std::int64_t kReadChunk = 64 * 1024;
constexpr int kLineBreakDelayMs = 50;

}  // namespace

void CCorvaneDlg::OnPortEvent(std::uint32_t eventBits)
{
    if (eventBits & platform::kEventReceived) {
        static std::vector<char> readBuffer(kReadChunk);  // the window thread's only
        char* const buffer = readBuffer.data();
        for (;;) {
            std::int64_t n = 0;
            m_serial.Read(buffer, kReadChunk, &n);  // a failed read leaves n at 0: nothing to show
            NoteReceived(QByteArrayView(buffer, n));  // received, also while the display is paused
            const bool shown = n > 0 && !m_chkPauseDisplay->m_bChecked;
            const bool asText = shown && !m_chkHexDisplay->m_bChecked;
            if (shown) {
                const QByteArrayView chunk(buffer, n);
                if (!asText) {
                    m_receiveView->appendHex(chunk);
                } else {
                    QByteArray text = chunk.toByteArray();
                    text.replace('\0', '.');
                    m_receiveView->appendText(m_receiveDecoder.decode(text));
                }
            }
            // A character is joined across reads only when both reads are shown as text: the
            // first byte of one cut by a pause or by hex display must not pair with later bytes.
            if (n > 0 && !asText)
                m_receiveDecoder.resetState();
            if (n != kReadChunk)
                break;
        }
    }
    // A running timer starts again: the line break comes after the last of a burst.
    if (m_bLineBreakDisplay)
        m_lineBreakTimer.start(kLineBreakDelayMs);
}

void CCorvaneDlg::AppendReceiveText(const QString& text)
{
    if (m_chkPauseDisplay->m_bChecked)
        return;
    m_receiveView->appendText(text);
}

void CCorvaneDlg::OnLineBreakClicked()
{
    // The box reports the click before it flips: it switches to the inverse of its state. A line
    // break already pending is still added.
    m_bLineBreakDisplay = m_chkLineBreak->m_bChecked ? 0 : 1;
}

void CCorvaneDlg::OnPauseClicked()
{
    UpdateData(true);
    // Checked now means being unchecked: the box is enabled exactly while the display runs.
    const bool pausing = m_chkPauseDisplay->m_bChecked == 0;
    m_editReceive->setEnabled(!pausing);
}

void CCorvaneDlg::OnClearReceive()
{
    m_receiveView->clear();
    StartReceiveAfresh();
    UpdateData(true);
}

void CCorvaneDlg::StartReceiveAfresh()
{
    // Half a character from before must not pair with the first byte that follows.
    m_receiveDecoder.resetState();
}
