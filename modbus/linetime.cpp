#include "modbus/linetime.h"

qint64 CharTimeMicroseconds(int baud, int halfBitsPerChar)
{
    if (baud <= 0)
        return 0;
    return (qint64(halfBitsPerChar) * 1000000 + baud) / (2 * qint64(baud));
}

qint64 FrameGapMicroseconds(int baud, int halfBitsPerChar)
{
    if (baud > 19200)
        return 1750;
    return (CharTimeMicroseconds(baud, halfBitsPerChar) * 7 + 1) / 2;
}

namespace modbus {

int HalfBitsPerChar(const Framing &f)
{
    const int parityBits = f.parity == Parity::None ? 0 : 1;
    return 2 * (1 + f.dataBits + parityBits) + int(f.stop);
}

Framing FramingOf(char parity, int stopBits, int dataBits)
{
    Framing f;
    f.dataBits = dataBits;
    f.parity = parity == 'E' || parity == 'e'   ? Parity::Even
               : parity == 'O' || parity == 'o' ? Parity::Odd
                                                : Parity::None;
    f.stop = stopBits == 2 ? StopHalves::Two : StopHalves::One;
    return f;
}

qint64 CharMicroseconds(int baud, const Framing &f) { return CharTimeMicroseconds(baud, HalfBitsPerChar(f)); }

qint64 FrameGapMicroseconds(int baud, const Framing &f) { return ::FrameGapMicroseconds(baud, HalfBitsPerChar(f)); }

qint64 FrameMicroseconds(int baud, const Framing &f, int bytes)
{
    if (baud <= 0 || bytes <= 0)
        return 0;
    const qint64 halfBits = qint64(bytes) * HalfBitsPerChar(f);
    return (halfBits * 1000000 + 2 * qint64(baud) - 1) / (2 * qint64(baud));
}

int FrameMilliseconds(int baud, const Framing &f, int bytes)
{
    const qint64 us = FrameMicroseconds(baud, f, bytes);
    return int(qMin<qint64>((us + 999) / 1000, 1 << 30));
}

} // namespace modbus
