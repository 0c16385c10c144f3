// Numbers typed into the window's boxes.
//
// A number is an optional sign, digits with an optional decimal point and
// decimals, and an optional exponent, with blanks around it; the decimal point
// is '.' whatever the desktop's locale. Anything else, and an empty box, is
// not a number. Whole numbers are rounded with halves to the even neighbour.
#pragma once

#include <QString>
#include <optional>

namespace device {

std::optional<double> ParseNumber(const QString &text);

// v rounded to a whole number, halves to even; nullopt outside the 32-bit
// signed range (or for a value that is not finite).
std::optional<qint32> RoundToInt32(double v);

// The text rounded to a 32-bit whole number; nullopt when it is not a number
// or is beyond the 32-bit range.
std::optional<qint32> WholeNumber(const QString &text);

// The station address piece of a request: the address box's number, rounded,
// as its low 8 bits in two upper-case hexadecimal digits (256 gives "00",
// -1 "FF"); nullopt when the box does not hold a 32-bit number.
std::optional<QString> StationPiece(const QString &slaveAddrText);

} // namespace device
