#pragma once
// The traffic log's rows in words: what a write asks, what a port event was, and the columns'
// texts (time, direction, hex, text).

#include <QByteArray>
#include <QString>

#include "protocol/DeviceCommands.h"
#include "platform/serial/LineSettings.h"
#include "trafficlog/TrafficTypes.h"

namespace trafficlog {

// What a write asks when it is one whole frame of `mode`, the way the status line names
// commands: "TS帧 F4 获取信息", "TS帧 F8 采样率，地址 5，值 02",
// "MODBUS 03 读 0x0000 共 5 个，地址 01". Empty for anything else (text, a frame of another mode,
// a wrong sum or CRC, a part of a frame).
QString DescribeWrite(protocol::InterfaceMode mode, const QByteArray& bytes);

// "9600 波特，8 数据位，无校验，1 停止位"
QString LineSettingsWords(const platform::LineSettings& line);
QString OpenedWords(const QString& port, const platform::LineSettings& line);
QString LineSettingsChangedWords(const platform::LineSettings& line);
// Closed by the user, or lost with the reason.
QString ClosedWords(const QString& port, bool lost, const QString& why);

QString DirectionText(Direction direction);
// "AA 55 02 F4": every byte as two upper-case hex digits, blank between.
QString HexColumn(const QByteArray& bytes);
// The bytes as GBK text with every control character shown as its picture (CR as ␍, LF as ␊,
// NUL as ␀, DEL as ␡), so a row stays one line. With `keepLineBreaks`, CR, LF and TAB stay as
// they are (for CSV, where quoting carries them). The row's bytes are decoded as one piece: a
// character that the row does not complete (a lead byte last) shows as U+FFFD, as the receive
// box shows half a character, instead of vanishing.
QString TextColumn(const QByteArray& bytes, bool keepLineBreaks = false);

// Local wall-clock time of a monotonic stamp in milliseconds since the epoch. The offset between
// the two clocks is taken once, at the first call, so that rows keep their order and spacing
// whatever the wall clock does later.
qint64 WallClockMs(traffic::Stamp at);
// "HH:MM:SS.mmm", local time.
QString TimeColumn(traffic::Stamp at);
// "yyyy-MM-dd HH:MM:SS.mmm", local time: the CSV's time, which must order rows of several days.
QString CsvTimeColumn(traffic::Stamp at);
// Milliseconds from the port's opening to the row, three decimals; empty before any opening.
QString RelativeMsColumn(const TrafficRow& row);

}  // namespace trafficlog
