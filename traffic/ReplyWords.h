#pragma once
// The reply check in words, as the status line shows it.
//
// One verdict is one line: what the frame is (a TS frame and its command, or a MODBUS reply with
// its address, function and contents), whether its sum or CRC is right, and, when it answers a
// request, the time from the request's last byte to the reply's last byte.

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

#include "protocol/ReplyScanner.h"

// The name of a TS command code as the console's buttons call it ("获取信息"); empty for codes
// the console never sends.
QString TsCommandName(std::uint8_t code);
// The name of a MODBUS function code ("读保持寄存器"); empty for others.
QString ModbusFunctionName(std::uint8_t function);
// A MODBUS exception code in words: "02 非法数据地址"; a code without a name as "异常码 XX".
QString ModbusExceptionWords(std::uint8_t code);

// A reply the scanner found; `elapsedMs` when it answers a request.
QString DescribeReply(const protocol::Reply& reply, std::optional<qint64> elapsedMs);
// Nothing valid came back within `waitedMs` of the request's last byte.
QString DescribeNoReply(qint64 waitedMs);
// A MODBUS request to address 0: every device acts on it and none answers.
QString DescribeBroadcast();

// A hex send whose text stopped parsing before its end: only the bytes before the stop went out.
// `characterNumber` counts from 1 in the send box.
QString DescribeHexSendStop(qsizetype characterNumber, qint64 bytesSent);
