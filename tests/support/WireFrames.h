#pragma once
// Frames as they appear on the line, written in tests as hex text ("03 F3 F4"): a TS frame around a
// payload, an RTU message with its CRC, a frame whose last byte was damaged in transit, and the
// bytes a command of the command set goes out as.

#include <QByteArray>
#include <QString>

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"

inline QByteArray FromHex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray TsFrame(const char* payload)
{
    const QByteArray bytes = FromHex(payload);
    const protocol::Bytes frame = protocol::BuildTsFrame(protocol::Bytes(bytes.begin(), bytes.end())).value();
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

inline QByteArray Rtu(const char* message)
{
    const QByteArray bytes = FromHex(message);
    protocol::Bytes withCrc(bytes.begin(), bytes.end());
    protocol::AppendModbusCrc(withCrc);
    return QByteArray(reinterpret_cast<const char*>(withCrc.data()), qsizetype(withCrc.size()));
}

// The frame with its last byte (a sum or CRC byte) flipped in its lowest bit.
inline QByteArray Damaged(QByteArray bytes)
{
    bytes.back() = char(bytes.back() ^ 0x01);
    return bytes;
}

// The bytes `command` goes out as: its TS frame, or its RTU message with the CRC.
inline QByteArray Sent(const protocol::Command& command)
{
    protocol::Bytes bytes = command.bytes;
    if (command.frame == protocol::FrameKind::Rtu)
        protocol::AppendModbusCrc(bytes);
    else
        bytes = protocol::BuildTsFrame(bytes).value();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A TS frame as typed into the send box in hex.
inline const QString kFrameText = QStringLiteral("AA 55 02 F1 00 F3 ");
