// Frame bytes as tests write them down.
#pragma once

#include "modbus/frame.h"

#include <QByteArray>
#include <QString>
#include <utility>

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
    return AppendCRC16(std::move(bytes));
}

} // namespace e2e
