// Frame bytes as tests write them down.
#pragma once

#include "modbus/frame.h"

#include <QByteArray>
#include <QString>

namespace e2e {

// Spaced hexadecimal bytes ("01 03 02 00 FA 38 07", as the monitor logs them)
// as bytes.
inline QByteArray BytesOfHex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

// The bytes with their CRC appended, low byte first.
inline QByteArray WithCrc(QByteArray bytes)
{
    quint8 lo = 0;
    quint8 hi = 0;
    CalcCRC16(bytes, int(bytes.size()), lo, hi);
    bytes.append(char(lo));
    bytes.append(char(hi));
    return bytes;
}

} // namespace e2e
