#pragma once
// Loading a file into the send box.
//
// With "按十六进制发送" checked, the file's bytes become hex text ("41 42 ", as the box shows
// bytes everywhere). Unchecked, the file's text goes in: UTF-8 when its bytes are valid UTF-8
// (a byte-order mark is dropped), else GBK, the console's code page, when they are valid GBK.
// Line breaks stay as the file has them; the send box then hands each over as CR LF, as it does
// typed ones (a lone CR stays CR), so a text with LF line breaks goes out with CR LF. To send a
// file's bytes exactly, load it as hex. A file that is neither UTF-8 nor GBK, or that holds NUL
// bytes, is no text: it is refused with a hint to load it as hex.
// Only a regular file is loaded: a FIFO, a terminal or any other device is refused (reading one
// would wait for a writer on the window thread). A file whose last UTF-8 sequence is cut off is
// not UTF-8: it is read as GBK when it is valid GBK, else refused.
// Files over kMaxLoadBytes are refused: they would not fit sensibly in an edit box (as hex, 1 MiB
// is already three million characters).

#include <QByteArray>
#include <QString>

inline constexpr qint64 kMaxLoadBytes = 1024 * 1024;

struct LoadedText {
    bool ok = false;
    QString text;   // for the send box, when ok
    QString error;  // for a message box, when not ok: names the file and the reason
};

LoadedText LoadForSendBox(const QString& fileName, bool hexSend);

// The send-box text of `bytes` as read from `fileName` (named in the error).
LoadedText SendBoxText(const QByteArray& bytes, bool hexSend, const QString& fileName);
