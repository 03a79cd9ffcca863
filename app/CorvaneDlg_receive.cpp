// The receive display: what arrives on the port, shown as hex or as text, with a line break
// after each pause in the data.
//
// The port session drains the port at each port event, reading everything waiting, stores each
// read once among the received bytes and announces it (ShowReceived) before the event itself
// (OnPortEvent); the box and the traffic log refer to the read where it is stored rather than
// copy it. Each read is shown at the end of the receive box unless the display is paused;
// paused, the bytes are still read (and counted, checked and logged by the session), and not
// shown. The data exchange is not run after a display update: with the interval box empty it
// would pile up one error box per read.
//
// Text is decoded from GBK by the path's one decoder that lives across reads, so a character
// split between two reads is shown whole. It starts afresh at "清除显示" and at each opening of
// the port, and whenever a read is not shown as text. A read of ASCII alone, with no half
// character pending, goes to the box as it is: it decodes to itself.
//
// A copy of more than the box lets go at once (ReceiveView::copyLimit()) copies nothing, and a
// message box points to "保存数据".

#include "app/CorvaneDlg.h"

#include <QLocale>

#include <cstdint>
#include <cstring>

#include "app/StatusLine.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficLog.h"

namespace {

constexpr int kLineBreakDelayMs = 50;

bool IsAscii(QByteArrayView bytes)
{
    // Eight bytes at a time: the high bits of all of them together.
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    std::uint64_t any = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; p < end; ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080u) == 0;
}

}  // namespace

void CCorvaneDlg::ShowReceived(traffic::Stamp /*at*/, const QByteArray& chunk,
                               const terminal::ReceivedBytes::Span& stored)
{
    if (chunk.isEmpty())
        return;
    const bool shown = !m_chkPauseDisplay->m_bChecked;
    const bool asText = shown && !m_chkHexDisplay->m_bChecked;
    if (shown) {
        if (!asText) {
            m_receiveView->appendHex(chunk, &stored);
        } else {
            QByteArray text = chunk;
            const bool asRead = !text.contains('\0');  // NUL shows as '.': not the stored bytes
            if (!asRead)
                text.replace('\0', '.');
            if (m_serial.DecoderIdle() && IsAscii(text))
                m_receiveView->appendLatin1(text, asRead ? &stored : nullptr);  // ASCII decodes to itself
            else
                m_receiveView->appendText(m_serial.DecodeText(text));
        }
    }
    // A character is joined across reads only when both reads are shown as text: the first byte
    // of one cut by a pause or by hex display must not pair with later bytes.
    if (!asText)
        m_serial.RestartDecoder();
}

void CCorvaneDlg::OnPortEvent(std::uint32_t /*eventBits*/)
{
    // The line break comes kLineBreakDelayMs after the last read of a burst. A running timer is
    // not started again for each read (a stream reads hundreds of times a second): when it runs
    // out early, the line break waits for the rest of the time from the last read.
    if (!m_bLineBreakDisplay)
        return;
    m_lastReadClock.start();
    if (!m_lineBreakTimer.isActive())
        m_lineBreakTimer.start(kLineBreakDelayMs);
}

bool CCorvaneDlg::LineBreakDue()
{
    const qint64 sinceRead = m_lastReadClock.isValid() ? m_lastReadClock.elapsed() : kLineBreakDelayMs;
    if (sinceRead >= kLineBreakDelayMs)
        return true;
    m_lineBreakTimer.start(static_cast<int>(kLineBreakDelayMs - sinceRead));
    return false;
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
    // The reads may still be kept in memory for the traffic log, which refers to them too.
    m_serial.receivedStore().startAfreshIfUnused();
    if (!m_receiveView->storedInMemory() && !m_serial.receivedStore().inMemoryOnly() &&
        (!m_trafficLog || !m_trafficLog->store().inMemoryOnly()))
        m_statusLine->setStorageInMemory(false);
    StartReceiveAfresh();
    UpdateData(true);
}

void CCorvaneDlg::OnCopyRefused(std::int64_t characters, std::int64_t limit)
{
    // A box so full is taken out through its store on disk, which costs no memory.
    const QLocale grouping(QLocale::English);
    MessageBox(QStringLiteral("选中的内容太多，没有复制：共 %1 个字符，一次最多复制 %2 个字符。\n"
                              "要取出全部接收数据，请用“保存数据”保存到文件。")
                   .arg(grouping.toString(qlonglong(characters)), grouping.toString(qlonglong(limit))),
               QStringLiteral("复制"), platform::MbButtons::Ok, platform::MbIcon::Information);
}

void CCorvaneDlg::StartReceiveAfresh()
{
    // Half a character from before must not pair with the first byte that follows.
    m_serial.RestartDecoder();
}
