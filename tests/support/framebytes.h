// Frame bytes as tests write them down.
#pragma once

#include "modbus/frame.h"

#include <QByteArray>
#include <QString>
#include <utility>

namespace e2e {

// Spaced hexadecimal bytes ("01 03 02 00 FA 38 07", as the monitor logs them)
// as bytes. A text that is not such a list stops the test: it is a fault of
// the test data, never something to skip over.
inline QByteArray BytesOfHex(const QString &text)
{
    const HexTextResult r = HexTextToBytes(text, QLatin1Char(' '));
    if (!r.ok)
        qFatal("BytesOfHex(\"%s\"): %s", qPrintable(text), qPrintable(r.error));
    return r.bytes;
}

// The bytes with their CRC appended, low byte first.
inline QByteArray WithCrc(QByteArray bytes)
{
    return AppendCRC16(std::move(bytes));
}

} // namespace e2e
