// The module's serial line settings and what a client's side of a pty shows.
#pragma once

#include "modbus/linetime.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace sim {

// Values are the module's register codes.
enum class Parity { None = 0, Odd = 1, Even = 2 };
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    StopBits stop = StopBits::One;

    // nullopt when a code is outside the module's lists.
    static std::optional<LineSettings> FromCodes(int baudCode, int parityCode, int stopCode);
    int BaudCode() const;

    // The line's framing: eight data bits, the parity and the stop bits.
    modbus::Framing Framing() const;
    // Start bit, eight data bits, parity bit, stop bits, in half bits.
    int HalfBitsPerChar() const;
    qint64 CharTimeUs() const;
    // Silence that ends a frame.
    qint64 FrameGapUs() const;

    QString Text() const; // "9600 8N1", "19200 8E2", "4800 8O1.5"

    bool operator==(const LineSettings &o) const { return baud == o.baud && parity == o.parity && stop == o.stop; }
    bool operator!=(const LineSettings &o) const { return !(*this == o); }
};

// The line as seen on the far side (the client's termios on a pty, or the
// settings of a real port). On a pty the kernel keeps the baud rate and
// CSTOPB but clears PARENB; PARODD survives, but clients that switch parity
// off often clear only PARENB, so on a pty the parity is never known.
struct ObservedLine {
    int baud = 9600;
    bool twoStopBits = false;
    bool parityKnown = true;
    Parity parity = Parity::None; // only when parityKnown

    // A real port set to these settings: everything is known.
    static ObservedLine Exactly(const LineSettings &l);
    // A pty client that set these settings.
    static ObservedLine OnPty(const LineSettings &l);
    QString Text() const;
};

// Whether a module at own reads the bytes sent with seen as valid characters.
// A module at 1.5 stop bits reads a sender with two (a PC cannot send 1.5);
// an unknown parity matches any.
bool Hears(const LineSettings &own, const ObservedLine &seen);

// The settings that a communication reset returns to.
LineSettings ResetLine();

} // namespace sim
