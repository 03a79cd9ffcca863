#pragma once
// Whole-file reads and writes for tests that check what the console saved or give it a file to load.

#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes; "(unreadable)" when it cannot be opened, so a comparison shows why it failed.
inline QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

inline bool WriteFile(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
