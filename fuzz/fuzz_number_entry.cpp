// Number entry on arbitrary box texts, and the commands that read the boxes.
//
// The input is the text of a box (UTF-8). What the entry rules accept is a
// finite number whatever blanks surround it, reads as the C library reads it,
// and rounds to a whole number within half a unit; what they refuse is refused
// with its reason. The read and write commands, run on a window whose boxes
// hold the text, either refuse with a message and send nothing, or send a
// request text that is well formed.
#include "check.h"
#include "app/commands/commands.h"
#include "module/numberentry.h"
#include "modbus/frame.h"

#include <QLocale>
#include <QStringList>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using module::Entry;
using module::EntryError;

// The value of an accepted text as the C library reads it: the text without
// its surrounding blanks must be one whole number in the C locale.
void checkAgainstCLibrary(const QString &text, double v, const QString &detail)
{
    QString core = text;
    while (!core.isEmpty() && (core.front() == u' ' || core.front() == u'\t'))
        core.remove(0, 1);
    while (!core.isEmpty() && (core.back() == u' ' || core.back() == u'\t'))
        core.chop(1);
    for (QChar c : core) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == 'e' || u == 'E';
        FUZZ_CHECK(allowed, detail);
    }
    QByteArray ascii = core.toLatin1();
    if (ascii.startsWith('+'))
        ascii.remove(0, 1); // from_chars takes no plus sign
    double c = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), c);
    FUZZ_CHECK(ec == std::errc() && end == ascii.constData() + ascii.size(), detail);
    FUZZ_CHECK(c == v, detail + QStringLiteral(" read %1, the C library %2").arg(v, 0, 'g', 17).arg(c, 0, 'g', 17));
}

// Nearest whole number, halves to even, worked out without the rounding mode.
double nearestEven(double v)
{
    const double fl = std::floor(v);
    const double frac = v - fl; // exact for every finite double
    if (frac < 0.5)
        return fl;
    if (frac > 0.5)
        return fl + 1;
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

void checkRounding(double v)
{
    const QString detail = QStringLiteral("value %1").arg(v, 0, 'g', 17);
    const std::optional<qint32> r = module::RoundToInt32(v);
    if (!std::isfinite(v)) {
        FUZZ_CHECK(!r, detail);
        return;
    }
    const double n = nearestEven(v);
    const bool inRange = n >= double(INT_MIN) && n <= double(INT_MAX);
    FUZZ_CHECK(r.has_value() == inRange, detail);
    if (r) {
        FUZZ_CHECK(double(*r) == n, detail + QStringLiteral(" gave %1").arg(*r));
        FUZZ_CHECK(std::fabs(double(*r) - v) <= 0.5, detail);
    }
}

void checkParse(const QString &text)
{
    const QString detail = QStringLiteral("text \"%1\"").arg(text);
    const std::optional<double> v = module::ParseNumber(text);
    const std::optional<qint32> whole = module::WholeNumber(text);
    const std::optional<QString> piece = module::StationPiece(text);
    // The address piece is rounded from the digits as typed, like every box.
    const Entry entry = module::WholeEntry(text, INT_MIN, INT_MAX);

    FUZZ_CHECK(module::ParseNumber(QStringLiteral(" ") + text + QStringLiteral("  ")) == v, detail);
    FUZZ_CHECK(piece.has_value() == entry.ok(), detail);
    if (piece) {
        const QString expect = QStringLiteral("%1").arg(quint8(entry.value & 0xFF), 2, 16, QLatin1Char('0')).toUpper();
        FUZZ_CHECK(*piece == expect, detail + QStringLiteral(" piece ") + *piece);
    }
    if (!v) {
        FUZZ_CHECK(!whole, detail);
        return;
    }
    FUZZ_CHECK(std::isfinite(*v), detail);
    checkAgainstCLibrary(text, *v, detail);
    checkRounding(*v);
    FUZZ_CHECK(whole == module::RoundToInt32(*v), detail);
}

// Digits of the mantissa from the first non-zero one: up to 15 of them a
// double holds exactly enough to tell an exact half from a near one.
int significantDigits(const QString &text)
{
    int n = 0;
    bool started = false;
    for (QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (c < u'0' || c > u'9')
            continue;
        started = started || c != u'0';
        if (started)
            ++n;
    }
    return n;
}

struct Scale {
    int decimals;
    qint32 min;
    qint32 max;
};
constexpr Scale kScales[] = {
    {1, -32768, 32767}, // tenths
    {0, -32768, 65535}, // a 16-bit pattern
    {0, INT_MIN, INT_MAX}, {0, 1, 247}, {2, -100, 100}, {9, INT_MIN, INT_MAX},
};

void checkScaled(const QString &text)
{
    const std::optional<double> v = module::ParseNumber(text);
    for (const Scale &s : kScales) {
        const QString detail =
            QStringLiteral("text \"%1\" decimals %2 range %3..%4").arg(text).arg(s.decimals).arg(s.min).arg(s.max);
        const Entry e = module::ScaledEntry(text, s.decimals, s.min, s.max);
        const Entry blanks =
            module::ScaledEntry(QStringLiteral("\t ") + text + QStringLiteral(" "), s.decimals, s.min, s.max);
        FUZZ_CHECK(e.error == blanks.error && (!e.ok() || e.value == blanks.value), detail);
        if (e.ok()) {
            FUZZ_CHECK(e.value >= s.min && e.value <= s.max, detail + QStringLiteral(" gave %1").arg(e.value));
        }
        if (!v) {
            // Beyond what a double holds (1e999, 1e-999) the entry may still
            // decide; a text that is no number at all never gives a value.
            if (e.ok())
                FUZZ_CHECK(text.contains(u'e') || text.contains(u'E'), detail);
            continue;
        }
        FUZZ_CHECK(e.error != EntryError::NotANumber, detail);
        const double x = *v * std::pow(10.0, s.decimals);
        const double tol = std::fabs(x) * 1e-12 + 1e-9;
        if (e.ok()) {
            FUZZ_CHECK(std::fabs(double(e.value) - x) <= 0.5 + tol, detail + QStringLiteral(" gave %1").arg(e.value));
            // An exact half goes to the even neighbour.
            if (std::fabs(x) < 1e15 && x - std::floor(x) == 0.5 && significantDigits(text) <= 15)
                FUZZ_CHECK(e.value % 2 == 0, detail + QStringLiteral(" gave %1").arg(e.value));
        } else {
            FUZZ_CHECK(x <= double(s.min) - 0.5 + tol || x >= double(s.max) + 0.5 - tol, detail);
        }
    }
    const Entry tenths = module::TenthsEntry(text);
    const Entry scaled = module::ScaledEntry(text, 1, -32768, 32767);
    FUZZ_CHECK(tenths.error == scaled.error && tenths.value == scaled.value, text);
    const Entry w = module::WholeEntry(text, INT_MIN, INT_MAX);
    const Entry ws = module::ScaledEntry(text, 0, INT_MIN, INT_MAX);
    FUZZ_CHECK(w.error == ws.error && w.value == ws.value, text);
    // K and B: taken only where the rounding entry takes the same value
    // without rounding anything; refused as a fraction only where it rounds.
    const Entry k = module::WholeSettingEntry(text);
    const Entry kr = module::WholeEntry(text, module::kWholeSettingMin, module::kWholeSettingMax);
    if (k.ok())
        FUZZ_CHECK(kr.ok() && kr.value == k.value && (!v || *v == double(k.value)), text);
    else if (k.error == EntryError::NotWhole)
        FUZZ_CHECK(!v || *v != std::floor(*v) || significantDigits(text) > 15, text);
    else
        FUZZ_CHECK(!kr.ok(), text);
}

// --- the commands -----------------------------------------------------------

const QStringList kBoxes = {
    QStringLiteral("TM_User_revise"), QStringLiteral("Array_Rp"),     QStringLiteral("Array_Bx"),
    QStringLiteral("ERRoutdata"),     QStringLiteral("Conversion_H"), QStringLiteral("Conversion_L"),
    QStringLiteral("ADCOUT1_H"),      QStringLiteral("ADCOUT1_L"),    QStringLiteral("fhGPRSaddr"),
};
const QStringList kLists = {
    QStringLiteral("IN_Type"),      QStringLiteral("CH_EN"),    QStringLiteral("bt"),
    QStringLiteral("usart_stop"),   QStringLiteral("usart_PS"), QStringLiteral("relay_mode"),
    QStringLiteral("DACOUT_Type1"),
};

bool isHexPiece(const QString &p)
{
    if (p.size() != 2)
        return false;
    for (QChar c : p) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

void checkOutcome(const commands::CommandSpec &cmd, const commands::FormState &form, bool write, const QString &input)
{
    const commands::CommandOutcome out = cmd.build(form);
    const QString detail = QStringLiteral("%1 with %2").arg(cmd.button, input);
    if (!out.message.isEmpty())
        FUZZ_CHECK(!out.sends(), detail + QStringLiteral(" message ") + out.message);
    if (!out.sends())
        return;
    FUZZ_CHECK(out.replyKind.has_value(), detail);
    // Writes are only logged, but for the communication reset, whose echo
    // shows a message (kind 2).
    const int kind = int(*out.replyKind);
    FUZZ_CHECK(write ? (kind == 0 || kind == 2) : kind > 0, detail);

    // Pieces of two digits joined by single blanks: the only texts the tool
    // may hand to the frame codec.
    const QStringList pieces = out.request.split(u' ');
    for (const QString &p : pieces)
        FUZZ_CHECK(isHexPiece(p), detail + QStringLiteral(" request \"%1\"").arg(out.request));
    const FrameResult f = FrameFromText(out.request);
    FUZZ_CHECK(f.ok, detail + QStringLiteral(" request \"%1\"").arg(out.request));

    const std::optional<QString> station = module::StationPiece(form.slaveAddr);
    const QString first = pieces.first().toUpper();
    FUZZ_CHECK(first == QLatin1String("00") || (station && first == *station),
               detail + QStringLiteral(" request \"%1\"").arg(out.request));

    const auto function = quint8(f.frame.at(1));
    if (!write) {
        FUZZ_CHECK(function == 0x03 && f.frame.size() == 8,
                   detail + QStringLiteral(" request \"%1\"").arg(out.request));
    } else if (function == 0x06) {
        FUZZ_CHECK(f.frame.size() == 8, detail + QStringLiteral(" request \"%1\"").arg(out.request));
    } else {
        FUZZ_CHECK(function == 0x10 && f.frame.size() >= 9,
                   detail + QStringLiteral(" request \"%1\"").arg(out.request));
        const int registers = quint8(f.frame.at(4)) * 256 + quint8(f.frame.at(5));
        const int count = quint8(f.frame.at(6));
        FUZZ_CHECK(count == 2 * registers && f.frame.size() == 9 + count,
                   detail + QStringLiteral(" request \"%1\"").arg(out.request));
    }
}

void checkCommands(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    commands::FormState form;
    form.channel = int(data[0] % 14) - 1; // -1 .. 12: none, every channel, one beyond
    form.relay = int(data[1] % 8) - 1;    // -1 .. 6
    const int position = int(data[2] % 22) - 1;
    const QString rest = QString::fromUtf8(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    const int cut = int(rest.indexOf(u'\n'));
    form.slaveAddr = cut < 0 ? rest : rest.left(cut);
    const QString box = cut < 0 ? rest : rest.mid(cut + 1);
    for (const QString &name : kBoxes)
        form.text.insert(name, box);
    for (const QString &name : kLists)
        form.position.insert(name, position);

    const QString input = QStringLiteral("channel %1 relay %2 lists %3 address \"%4\" boxes \"%5\"")
                              .arg(form.channel)
                              .arg(form.relay)
                              .arg(position)
                              .arg(form.slaveAddr, box);
    for (const commands::CommandSpec &cmd : commands::WriteCommands())
        checkOutcome(cmd, form, true, input);
    for (const commands::CommandSpec &cmd : commands::ReadCommands())
        checkOutcome(cmd, form, false, input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Boxes are read the same whatever the desktop's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkParse(text);
    checkScaled(text);
    if (size >= sizeof(double)) {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        checkRounding(v);
    }
    checkCommands(data, size);
    return 0;
}
