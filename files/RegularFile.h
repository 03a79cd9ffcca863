#pragma once
// Opening a file only when it is a regular one.
//
// A FIFO or a terminal chosen in a file dialog would block the window: opening a FIFO waits for
// its other end, reading one waits for a writer. So the name is checked before opening, and what
// was opened is checked again (the name may have changed hands in between); the open itself does
// not wait (O_NONBLOCK, cleared again once the file is known to be regular).

#include <QString>

namespace files {

struct OpenedFile {
    int fd = -1;              // the open file, when >= 0; the caller closes it
    bool notRegular = false;  // refused: the name is a FIFO, a terminal, a folder or a device
    int error = 0;            // errno of a failed open, when neither of the above
};

// Opens `fileName` with open(2)'s `flags` (O_RDONLY, or O_WRONLY | O_CREAT | O_APPEND ...), a
// new file with mode 0666 less the umask.
OpenedFile OpenRegularFile(const QString& fileName, int flags);

// "“/tmp/fifo”不是普通文件，不能载入发送区。" for `refused` "载入发送区".
QString NotRegularFileWords(const QString& fileName, const QString& refused);

}  // namespace files
