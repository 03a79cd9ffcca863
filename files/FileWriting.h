#pragma once
// What the console's file writers ("保存数据", the traffic log's export, the measurement CSV and
// its recording) share: a path as the user reads it, the reason a file operation failed in the
// console's words, and a write that does not stop short.

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace files {

// The path with the system's separators.
QString ShownPath(const QString& fileName);
// What went wrong in the console's words, then the system's own text:
// "磁盘空间不足（No space left on device）". The words are chosen by the file's error alone, so
// they are the same whatever language the system speaks.
QString FileFailureReason(const QFileDevice& file);
// Why open(2) failed with `error` (an errno value), the same way: "没有权限（Permission denied）".
QString OpenFailureReason(int error);
// Writes all of `bytes`. A write the system cuts short (the disk filled up) reports no error; the
// write of what is left then fails, leaving the reason on the file.
bool WriteAll(QFileDevice& file, const QByteArray& bytes);

}  // namespace files
