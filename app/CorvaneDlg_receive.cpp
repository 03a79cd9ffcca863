// The receive display: what arrives on the port, shown as hex or as text, with a line break
// after each pause in the data.

#include "app/CorvaneDlg.h"

#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "terminal/ReceiveView.h"

namespace {

constexpr std::int64_t kReadChunk = 100;
constexpr int kLineBreakDelayMs = 50;

}  // namespace

int CCorvaneDlg::OnPortEvent(std::uint32_t eventBits)
{
    if (eventBits & platform::kEventReceived) {
        for (;;) {
            char buffer[kReadChunk];
            std::int64_t n = 0;
            m_serial.Read(buffer, kReadChunk, &n);
            if (n > 0 && !m_chkPauseDisplay->m_bChecked) {
                const QByteArrayView chunk(buffer, n);
                if (m_chkHexDisplay->m_bChecked) {
                    ReceiveView()->appendHex(chunk);
                } else {
                    QByteArray text = chunk.toByteArray();
                    text.replace('\0', '.');
                    ReceiveView()->appendText(m_receiveDecoder.decode(text));
                }
            }
            if (n != kReadChunk)
                break;
        }
    }
    if (m_bLineBreakDisplay)
        m_lineBreakTimer.start(kLineBreakDelayMs);
    return 0;
}

void CCorvaneDlg::AppendReceiveText(const QString& text)
{
    if (m_chkPauseDisplay->m_bChecked)
        return;
    ReceiveView()->appendText(text);
}

void CCorvaneDlg::OnLineBreakClicked()
{
    // The box reports the click before it flips: it switches to the inverse of its state.
    m_bLineBreakDisplay = m_chkLineBreak->m_bChecked ? 0 : 1;
}

void CCorvaneDlg::OnPauseClicked()
{
    UpdateData(true);
    m_editReceive->setEnabled(m_chkPauseDisplay->m_bChecked != 0);
}

void CCorvaneDlg::OnClearReceive()
{
    ReceiveView()->clear();
    UpdateData(true);
}
