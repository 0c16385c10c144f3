// Numbers typed into the window's boxes.
//
// A number is an optional sign, digits with an optional decimal point and
// decimals, and an optional exponent, with blanks around it; the decimal point
// is '.' whatever the desktop's locale. Anything else, and an empty box, is
// not a number. Whole numbers are rounded with halves to the even neighbour.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace module {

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

// --- entries with a range, for the write commands ------------------------

enum class EntryError {
    None,
    NotANumber, // empty, or not of the number form above
    OutOfRange, // a number, but its scaled and rounded value is outside the range
    NotWhole,   // a number with a fraction, where only whole numbers are taken
};

struct Entry {
    qint32 value = 0;
    EntryError error = EntryError::NotANumber;

    bool ok() const { return error == EntryError::None; }
};

// The text's number times 10^decimals (decimals 0..9), rounded to a whole
// number with halves to the even neighbour, accepted when it lies in
// min..max (both within the 32-bit range). The rounding works on the decimal
// digits as typed, not on a binary double, so 12.35 in tenths is 124 (a
// double would hold 123.4999...).
Entry ScaledEntry(const QString &text, int decimals, qint32 min, qint32 max);

// Tenths of a decimal entry in the signed 16-bit range: -3276.8 to 3276.7
// (-3276.85 still rounds to -32768; 3276.75 rounds to 32768 and is refused).
Entry TenthsEntry(const QString &text);

// A whole-number entry in min..max.
Entry WholeEntry(const QString &text, qint32 min, qint32 max);

// The range of a whole number written as a register's 16-bit pattern: the
// register is shown unsigned, but a negative entry keeps meaning its pattern.
constexpr qint32 kPatternMin = -32768;
constexpr qint32 kPatternMax = 65535;
Entry PatternEntry(const QString &text);

// A whole number exactly as typed, in min..max: a fraction is refused
// (NotWhole), not rounded, and a number outside the range is refused, not
// taken as its 16-bit pattern; "1000.0" and "1e3" are 1000.
Entry ExactWholeEntry(const QString &text, qint32 min, qint32 max);

// The whole-number settings (K and B) as the module takes them: 1 to 65535,
// exactly (1000.5 and -5 are refused).
constexpr qint32 kWholeSettingMin = 1;
constexpr qint32 kWholeSettingMax = 65535;
Entry WholeSettingEntry(const QString &text);

// The word the station address write sends for an entry: the high byte from
// the quotient by 256, the low byte from the remainder, both truncated toward
// zero (-1 gives 00 FF).
quint16 StationAddressWord(qint32 value);

} // namespace module
