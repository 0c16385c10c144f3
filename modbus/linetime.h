// The time characters and frames take on a serial line. One place for the
// framing rule (start bit, data bits, parity bit, stop bits); each caller adds
// its own margins and gaps on top, and says why where it does.
#pragma once

#include <QtGlobal>

// One character on the line (start bit, data, parity and stop bits, counted
// in half bits so that 1.5 stop bits fit) in whole microseconds, rounded.
// 0 for a baud rate of 0 or below.
qint64 CharTimeMicroseconds(int baud, int halfBitsPerChar);

// Silence that ends a frame: 3.5 characters, and a fixed 1750 µs above
// 19200 baud, where 3.5 characters are shorter than a PC can time.
qint64 FrameGapMicroseconds(int baud, int halfBitsPerChar);

namespace modbus {

enum class Parity { None, Even, Odd };
// Stop bits in half bits: 2 is one stop bit, 3 is 1.5, 4 is two.
enum class StopHalves : int { One = 2, OneAndHalf = 3, Two = 4 };

struct Framing {
    int dataBits = 8;
    Parity parity = Parity::None;
    StopHalves stop = StopHalves::One;
};

// Half bits a character takes: 2 × (start + data + parity) + stop halves.
int HalfBitsPerChar(const Framing &);

// Framing from the letters the programs use: 'N', 'E', 'O' and 1 or 2 stop bits.
Framing FramingOf(char parity, int stopBits, int dataBits = 8);

// One character's time in whole microseconds, rounded; 0 for baud <= 0.
qint64 CharMicroseconds(int baud, const Framing &);

// The time bytes characters take back to back, rounded up to whole
// microseconds; 0 for baud <= 0 or bytes <= 0.
qint64 FrameMicroseconds(int baud, const Framing &, int bytes);

// The silence that ends a frame at this framing (FrameGapMicroseconds).
qint64 FrameGapMicroseconds(int baud, const Framing &);

// The same, rounded up to whole milliseconds.
int FrameMilliseconds(int baud, const Framing &, int bytes);

} // namespace modbus
