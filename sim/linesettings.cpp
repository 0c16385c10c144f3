/*
 * Turns the three line codes of the module's registers into typed settings, derives character and
 * silence times from them, and decides whether a receiver at one setting can read a sender at
 * another. The enum values equal the register codes, so plain casts do once FromCodes has checked
 * the ranges. Framing feeds both time calculations, and FrameGapUs builds on CharTimeUs. The
 * ObservedLine factories describe the far side of the line, which Hears then compares with the
 * module's own settings.
 */
#include "sim/linesettings.h"

#include "module/registers.h"

namespace sim {

std::optional<LineSettings> LineSettings::FromCodes(int baudCode, int parityCode, int stopCode)
{
    // A negative rate marks a code without an entry. The ranges are tested before the casts below,
    // so parity code 3 gives nullopt and not an enum value outside the list.
    const int baud = module::BaudRateOfCode(baudCode);
    if (baud < 0 || parityCode < 0 || parityCode > 2 || stopCode < 0 || stopCode > 2)
        return std::nullopt;
    LineSettings l;
    l.baud = baud;
    l.parity = Parity(parityCode);
    l.stop = StopBits(stopCode);
    return l;
}

int LineSettings::BaudCode() const { return module::BaudCodeOf(baud); }

modbus::Framing LineSettings::Framing() const
{
    modbus::Framing f;
    f.dataBits = 8;
    f.parity = parity == Parity::None  ? modbus::Parity::None
               : parity == Parity::Odd ? modbus::Parity::Odd
                                       : modbus::Parity::Even;
    f.stop = stop == StopBits::One          ? modbus::StopHalves::One
             : stop == StopBits::OneAndHalf ? modbus::StopHalves::OneAndHalf
                                            : modbus::StopHalves::Two;
    return f;
}

int LineSettings::HalfBitsPerChar() const { return modbus::HalfBitsPerChar(Framing()); }

qint64 LineSettings::CharTimeUs() const { return modbus::CharMicroseconds(baud, Framing()); }

qint64 LineSettings::FrameGapUs() const
{
    // The module's receiver: 3.5 character times of silence end a frame, and
    // a fixed 1750 us above 19200 baud, as the Modbus serial line rule has it.
    if (baud > 19200)
        return 1750;
    // 3.5 characters are 7 halves; the added 1 rounds an odd product up. A character of 1041 us
    // gives (7287 + 1) / 2 = 3644 us.
    return (CharTimeUs() * 7 + 1) / 2;
}

QString LineSettings::Text() const
{
    const QChar p = parity == Parity::None  ? QLatin1Char('N')
                    : parity == Parity::Odd ? QLatin1Char('O')
                                            : QLatin1Char('E');
    const QString s = stop == StopBits::One          ? QStringLiteral("1")
                      : stop == StopBits::OneAndHalf ? QStringLiteral("1.5")
                                                     : QStringLiteral("2");
    return QStringLiteral("%1 8%2%3").arg(baud).arg(p).arg(s);
}

ObservedLine ObservedLine::Exactly(const LineSettings &l)
{
    ObservedLine o;
    o.baud = l.baud;
    // The flag has two states, so 1.5 stop bits count as two; 4800 8O1.5 is shown as 4800 8O2.
    o.twoStopBits = l.stop != StopBits::One;
    o.parityKnown = true;
    o.parity = l.parity;
    return o;
}

ObservedLine ObservedLine::OnPty(const LineSettings &l)
{
    ObservedLine o = Exactly(l);
    o.parityKnown = false;
    // A placeholder: Hears skips the parity while parityKnown is false.
    o.parity = Parity::None;
    return o;
}

QString ObservedLine::Text() const
{
    QString p;
    if (!parityKnown)
        p = QStringLiteral("?");
    else
        p = parity == Parity::None  ? QStringLiteral("N")
            : parity == Parity::Odd ? QStringLiteral("O")
                                    : QStringLiteral("E");
    return QStringLiteral("%1 8%2%3").arg(baud).arg(p).arg(twoStopBits ? 2 : 1);
}

bool Hears(const LineSettings &own, const ObservedLine &seen)
{
    if (seen.baud != own.baud)
        return false;
    if (seen.twoStopBits != (own.stop != StopBits::One))
        return false;
    return !seen.parityKnown || seen.parity == own.parity;
}

LineSettings ResetLine()
{
    // The dereference requires that FromCodes accepts the three reset codes; keep them inside its
    // lists.
    return *LineSettings::FromCodes(module::kResetBaudCode, module::kResetParityCode, module::kResetStopCode);
}

} // namespace sim
