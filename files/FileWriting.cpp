/*
 * Helpers shared by the file writers. ShownPath converts separators for display, and the two
 * failure-reason functions pair a fixed phrase chosen by error code with the system's own message.
 * WriteAll loops until every byte is written.
 */
#include "files/FileWriting.h"

#include <QDir>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace files {

QString ShownPath(const QString& fileName)
{
    return QDir::toNativeSeparators(fileName);
}

QString FileFailureReason(const QFileDevice& file)
{
    QString what;
    switch (file.error()) {
    case QFileDevice::OpenError: what = QStringLiteral("无法创建文件"); break;
    case QFileDevice::ResourceError: what = QStringLiteral("磁盘空间不足"); break;
    case QFileDevice::RenameError: what = QStringLiteral("无法替换原文件"); break;
    default: what = QStringLiteral("写入失败"); break;
    }
    // The phrase depends only on the error kind, not the system language; errorString adds the
    // system's detail in brackets.
    return QStringLiteral("%1（%2）").arg(what, file.errorString());
}

QString OpenFailureReason(int error)
{
    QString what;
    switch (error) {
    case ENOENT:
    case ENOTDIR: what = QStringLiteral("路径不存在"); break;
    case EACCES:
    case EPERM:
    case EROFS: what = QStringLiteral("没有权限"); break;
    case ENOSPC:
    case EDQUOT: what = QStringLiteral("磁盘空间不足"); break;
    default: what = QStringLiteral("无法打开文件"); break;
    }
    return QStringLiteral("%1（%2）").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

bool WriteAll(QFileDevice& file, const QByteArray& bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // A return of 0 would loop forever and -1 would move `done` backwards, so either one ends
        // the write as failed.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace files
