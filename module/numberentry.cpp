#include "module/numberentry.h"

#include "module/registers.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace module {

namespace {

// ASCII digits only: full-width digits and other scripts are not numbers here.
// \z, not $: '$' would also match before a final line break.
// Groups: 1 the number, 2 sign, 3 integer digits, 4 or 5 decimals, 6 exponent.
const QRegularExpression &NumberForm()
{
    static const QRegularExpression form(
        QStringLiteral("^[ \\t]*(([+-]?)(?:([0-9]+)\\.?([0-9]*)|\\.([0-9]+))(?:[eE]([+-]?[0-9]+))?)[ \\t]*\\z"));
    return form;
}

// Exponents beyond this only ever mean "far too big" or "rounds to zero".
constexpr qint64 kExponentCap = 1000000;

qint64 ExponentValue(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const bool negative = text.at(0) == QLatin1Char('-');
    qint64 e = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            continue; // the sign
        e = e * 10 + (c.unicode() - '0');
        if (e > kExponentCap) {
            e = kExponentCap;
            break;
        }
    }
    return negative ? -e : e;
}

// Largest count of integer digits handled exactly; every accepted range is
// far inside it.
constexpr int kMaxIntegerDigits = 18;

qint64 DigitsValue(const QString &digits)
{
    qint64 v = 0;
    for (QChar c : digits)
        v = v * 10 + (c.unicode() - '0');
    return v;
}

} // namespace

std::optional<double> ParseNumber(const QString &text)
{
    const QRegularExpressionMatch m = NumberForm().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok); // always the C locale
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint32> RoundToInt32(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const double r = std::nearbyint(v); // the default rounding mode takes halves to even
    if (r < double(std::numeric_limits<qint32>::min()) || r > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(r);
}

std::optional<qint32> WholeNumber(const QString &text)
{
    const std::optional<double> v = ParseNumber(text);
    if (!v)
        return std::nullopt;
    return RoundToInt32(*v);
}

std::optional<QString> StationPiece(const QString &slaveAddrText)
{
    // Rounded from the digits as typed, like every other box, so that the
    // address piece and the address write never disagree on a long entry.
    const Entry e = WholeEntry(slaveAddrText, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (!e.ok())
        return std::nullopt;
    return HexPiece(e.value);
}

namespace {

// ScaledEntry's rule; exact refuses a number that would be rounded.
Entry ScaledOrExact(const QString &text, int decimals, qint32 min, qint32 max, bool exact)
{
    Entry out;
    const QRegularExpressionMatch m = NumberForm().match(text);
    if (!m.hasMatch())
        return out; // NotANumber

    out.error = EntryError::OutOfRange;
    const bool negative = m.captured(2) == QLatin1String("-");
    const QString whole = m.captured(3);
    const QString fraction = m.capturedLength(5) > 0 ? m.captured(5) : m.captured(4);

    // The number is digits x 10^exponent, exactly as typed.
    QString digits = whole + fraction;
    qint64 exponent = ExponentValue(m.captured(6)) - fraction.size() + qBound(0, decimals, 9);
    int lead = 0;
    while (lead < digits.size() && digits.at(lead) == QLatin1Char('0'))
        ++lead;
    digits = digits.mid(lead);

    qint64 magnitude = 0;
    // Digits right of the point after scaling, that a rounding would drop.
    const auto dropsDigits = [&digits, exponent] {
        for (qint64 i = qMax<qint64>(0, digits.size() + exponent); i < digits.size(); ++i) {
            if (digits.at(i) != QLatin1Char('0'))
                return true;
        }
        return false;
    };
    if (exact && exponent < 0 && dropsDigits()) {
        out.error = EntryError::NotWhole;
        return out;
    }
    if (digits.isEmpty()) {
        magnitude = 0;
    } else if (exponent >= 0) {
        if (digits.size() + exponent > kMaxIntegerDigits)
            return out;
        magnitude = DigitsValue(digits);
        for (qint64 i = 0; i < exponent; ++i)
            magnitude *= 10;
    } else {
        const qint64 dropped = -exponent; // digits right of the point after scaling
        if (dropped > digits.size()) {
            magnitude = 0; // below 0.1 of a unit: rounds to zero
        } else {
            const int keep = int(digits.size() - dropped);
            if (keep > kMaxIntegerDigits)
                return out;
            magnitude = DigitsValue(digits.left(keep));
            const QString rest = digits.mid(keep);
            const QChar first = rest.at(0);
            bool restBeyondFirst = false;
            for (int i = 1; i < rest.size(); ++i) {
                if (rest.at(i) != QLatin1Char('0')) {
                    restBeyondFirst = true;
                    break;
                }
            }
            const bool up =
                first > QLatin1Char('5') || (first == QLatin1Char('5') && (restBeyondFirst || (magnitude % 2) != 0));
            if (up)
                ++magnitude;
        }
    }

    const qint64 value = negative ? -magnitude : magnitude;
    if (value < min || value > max)
        return out;
    out.value = qint32(value);
    out.error = EntryError::None;
    return out;
}

} // namespace

Entry ScaledEntry(const QString &text, int decimals, qint32 min, qint32 max)
{
    return ScaledOrExact(text, decimals, min, max, false);
}

Entry ExactWholeEntry(const QString &text, qint32 min, qint32 max) { return ScaledOrExact(text, 0, min, max, true); }

Entry WholeSettingEntry(const QString &text) { return ExactWholeEntry(text, kWholeSettingMin, kWholeSettingMax); }

Entry TenthsEntry(const QString &text)
{
    return ScaledEntry(text, 1, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
}

Entry WholeEntry(const QString &text, qint32 min, qint32 max) { return ScaledEntry(text, 0, min, max); }

Entry PatternEntry(const QString &text) { return WholeEntry(text, kPatternMin, kPatternMax); }

quint16 StationAddressWord(qint32 value) { return quint16(((value / 256) & 0xFF) << 8 | ((value % 256) & 0xFF)); }

} // namespace module
