/*
 * Opens a file with open(2) only when it is a regular file, checking the name before opening and
 * the descriptor after. The result comes back in an OpenedFile as a descriptor, a not-regular
 * refusal or the errno.
 */
#include "files/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileWriting.h"

namespace files {

OpenedFile OpenRegularFile(const QString& fileName, int flags)
{
    OpenedFile opened;
    if (const QFileInfo info(fileName); info.exists() && !info.isFile()) {
        opened.notRegular = true;
        return opened;
    }
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat status {};
    // fstat checks what was actually opened, since the name may have been replaced after the first
    // check; a failing fstat counts as not regular.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        opened.notRegular = true;
        return opened;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    return opened;
}

QString NotRegularFileWords(const QString& fileName, const QString& refused)
{
    return QStringLiteral("“%1”不是普通文件，不能%2。").arg(ShownPath(fileName), refused);
}

}  // namespace files
