/*
 * Converts between the texts a user sees or types and the 16-bit words the registers hold. The
 * item's form picks the conversion: number forms go through the module library's entry rules,
 * while lists, input types and switches are matched as text. Accepts and NumberRuleOf describe the
 * same limits for messages and for callers, so a changed range has to be changed in each of them.
 * WriteWord uses Accepts for its refusal text.
 */
#include "items/values.h"

#include "module/numberentry.h"

namespace items {

using namespace module;

namespace {

// The position an entry text or a position names, -1 for none.
int ListEntry(const QStringList &entries, const QString &typed)
{
    // Three passes in order of precedence: the entry's text, an equal number, then a position.
    // With an entry "1.0" in the list, "1" therefore picks that entry rather than position 1.
    const QString text = typed.trimmed();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    // A number equal to a numeric entry names that entry ("1" is "1.0").
    if (const std::optional<double> v = ParseNumber(text)) {
        for (int i = 0; i < entries.size(); ++i) {
            if (const std::optional<double> e = ParseNumber(entries.at(i)); e && *e == *v)
                return i;
        }
    }
    QString digits = text;
    if (digits.startsWith(QLatin1Char('#')))
        digits = digits.mid(1);
    bool ok = false;
    const int p = digits.toInt(&ok, 10);
    // toInt would also take a sign or leading spaces, as in "+1" or "# 1"; the digit test refuses
    // those.
    if (ok && p >= 0 && p < entries.size() && !digits.isEmpty() && digits.at(0).isDigit())
        return p;
    return -1;
}

QString Tenths(qint32 v) { return PlainTenths(v); }

} // namespace

QString ReadText(const Item &item, quint16 raw, int inputType) { return RegisterValueText(item.base, raw, inputType); }

QString Accepts(const Item &item)
{
    // There is no default case, so a compiler that warns about unhandled enum values points out a
    // Form added later.
    switch (item.form) {
    case Form::StationAddress:
        return QStringLiteral("whole numbers from %1 to %2").arg(kPatternMin).arg(kPatternMax);
    case Form::Whole:
        return QStringLiteral("whole numbers from %1 to %2").arg(kWholeSettingMin).arg(kWholeSettingMax);
    case Form::Tenths:
    case Form::OneDecimal:
        // The register holds tenths: a finer entry is rounded to the step.
        return QStringLiteral("numbers from %1 to %2 in steps of 0.1").arg(Tenths(-32768), Tenths(32767));
    case Form::List:
    case Form::InputType: {
        const QStringList entries = EntriesOf(item);
        return QStringLiteral("%1, or a position 0 to %2")
            .arg(entries.join(QStringLiteral(", ")))
            .arg(entries.size() - 1);
    }
    case Form::Switch:
        return QStringLiteral("on, off, 1 or 0");
    case Form::Temperature:
    case Form::RawByType:
    case Form::None:
        break;
    }
    return QStringLiteral("nothing: it is read only");
}

std::optional<NumberRule> NumberRuleOf(const Item &item)
{
    // Checked before the form, because a number form alone doesn't say that the item can be
    // written.
    if (!item.writable)
        return std::nullopt;
    switch (item.form) {
    case Form::StationAddress:
        return NumberRule{double(kPatternMin), double(kPatternMax), 1};
    case Form::Whole:
        return NumberRule{double(kWholeSettingMin), double(kWholeSettingMax), 1};
    case Form::Tenths:
    case Form::OneDecimal:
        // These are the limits that Accepts prints from -32768 and 32767 tenths.
        return NumberRule{-3276.8, 3276.7, 0.1};
    case Form::List:
    case Form::InputType:
    case Form::Switch:
    case Form::Temperature:
    case Form::RawByType:
    case Form::None:
        break;
    }
    return std::nullopt;
}

std::optional<quint16> WriteWord(const Item &item, const QString &text, QString *error)
{
    const QString name = QString::fromLatin1(item.name);
    // Returns the empty optional itself, so each branch can refuse in one expression. A null error
    // is allowed and drops the message.
    auto refuse = [&]() -> std::optional<quint16> {
        if (error)
            *error = item.writable ? QStringLiteral("%1 accepts %2, got %3").arg(name, Accepts(item), text)
                                   : QStringLiteral("%1 is read only").arg(name);
        return std::nullopt;
    };
    if (!item.writable)
        return refuse();
    switch (item.form) {
    case Form::StationAddress: {
        const Entry e = PatternEntry(text);
        // The station address has its own conversion to a word, unlike the other number forms,
        // which are cast.
        return e.ok() ? std::optional<quint16>(StationAddressWord(e.value)) : refuse();
    }
    case Form::Whole: {
        // Exactly as typed: a fraction or a negative number is no K or B value.
        const Entry e = WholeSettingEntry(text);
        return e.ok() ? std::optional<quint16>(quint16(e.value)) : refuse();
    }
    case Form::Tenths:
    case Form::OneDecimal: {
        const Entry e = TenthsEntry(text);
        // The cast keeps negative values as two's complement: -0.5 is -5 tenths and is sent as
        // 65531.
        return e.ok() ? std::optional<quint16>(quint16(e.value)) : refuse();
    }
    case Form::List: {
        const int p = ListEntry(item.entries(), text);
        // For a plain list the register word is the position itself.
        return p >= 0 ? std::optional<quint16>(quint16(p)) : refuse();
    }
    case Form::InputType: {
        const int p = ListEntry(InputTypeEntries(), text);
        if (p < 0)
            return refuse();
        quint8 code = 0;
        // The input type register holds a type code, not a list position, so the position is
        // translated into code. ReadTargets goes the other way with InputTypePosition.
        ListIndex_to_type(quint8(p), code);
        return quint16(code);
    }
    case Form::Switch: {
        // Case and surrounding spaces don't matter; numbers other than 1 and 0 are refused.
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("on") || t == QLatin1String("1"))
            return quint16(1);
        if (t == QLatin1String("off") || t == QLatin1String("0"))
            return quint16(0);
        return refuse();
    }
    case Form::Temperature:
    case Form::RawByType:
    case Form::None:
        break;
    }
    // Forms without a write conversion end here, even for an item marked writable.
    return refuse();
}

} // namespace items
