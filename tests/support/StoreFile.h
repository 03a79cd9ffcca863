#pragma once
// Reaches the receive box's store file from a test, as a failing disk would: the file has no
// name, so it is found among this process's open files by the directory it was made in.

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

// Cuts every unnamed file made in `directory` and still open in this process to nothing, so that
// what was written to it can no longer be read back. Returns how many files it cut.
inline int CutStoreFilesShort(const QString& directory)
{
    const QString prefix = QFileInfo(directory).canonicalFilePath() + QLatin1Char('/');
    int cut = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(name)).symLinkTarget();
        if (target.startsWith(prefix) && target.endsWith(QStringLiteral(" (deleted)")) &&
            ::ftruncate(name.toInt(), 0) == 0)
            ++cut;
    }
    return cut;
}
