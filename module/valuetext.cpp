/*
 * Turns raw register words into display text. RegisterValueText is the main path: FormOfRegister
 * classifies the register by its base address, and the form then selects a number formatter, a
 * list lookup or the input type search. Signed registers arrive as unsigned words and are
 * reinterpreted as qint16 before scaling. The column helpers at the top are independent of this
 * and serve to align text that mixes wide and narrow characters.
 */
#include "module/valuetext.h"

#include "module/registers.h"

namespace module {

// Counts UTF-16 units by range, so "PT100三线" takes 5 + 2 x 2 = 9 columns. A character stored as a
// surrogate pair counts one column for each half, two in all.
int DisplayColumns(const QString &text)
{
    int n = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                          || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
                          || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
        n += wide ? 2 : 1;
    }
    return n;
}

// Text that already fills the width is returned whole, never cut.
QString PadToColumns(const QString &text, int width)
{
    const int n = DisplayColumns(text);
    return n >= width ? text : text + QString(width - n, QLatin1Char(' '));
}

QString OneDecimal(double v) { return QString::number(v, 'f', 1); }

QString TwoDecimal(double v) { return QString::number(v, 'f', 2); }

// The sign is added at the end from tenths, because the whole part alone can lose it: -5 has the
// whole part 0 and must still read "-0.5". The 64-bit magnitude lets even the smallest int be
// negated.
QString PlainTenths(int tenths)
{
    // Formed from the integer so that no binary fraction shows through.
    const qint64 magnitude = tenths < 0 ? -qint64(tenths) : qint64(tenths);
    QString text = QString::number(magnitude / 10);
    if (magnitude % 10 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 10);
    return tenths < 0 ? QLatin1Char('-') + text : text;
}

QString WholeText(qint64 v) { return QString::number(v); }

QString TemperatureText(qint16 v)
{
    // Tested before the division, since the marker would otherwise read as -204.8.
    if (v == kFailureMarker)
        return kErrorText;
    return OneDecimal(v / 10.0);
}

// Only the type at kTypeMinus100mV reads the word as signed: 0xFF38 is -200 there and gives
// "-2.00", while the other types take it as 65336.
QString RawValueText(quint16 u, int p)
{
    switch (p) {
    case kTypeMinus100mV:
        return TwoDecimal(qint16(u) / 100.0);
    case kType500mV:
        return TwoDecimal(u / 100.0);
    case kType1V:
    case kType2V:
        return OneDecimal(u / 10.0);
    case kType4to20mA: {
        if (u > 21000)
            return kErrorText;
        const qint32 product = qint32(u) * 16; // beyond 16 bits from u = 2048 on
        // This amounts to u x 0.08 + 400: 0 gives "400.0" and 20000 gives "2000.0".
        return OneDecimal(product / 20.0 / 10.0 + 400.0);
    }
    default:
        return {};
    }
}

int ListPosition(int lowByte, int size) { return lowByte >= 0 && lowByte < size ? lowByte : -1; }

// Expects the base itself, not an address inside a run: the second temperature register, 0x0029,
// yields None.
ValueForm FormOfRegister(quint16 base)
{
    switch (base) {
    case reg::StationAddress:
        return ValueForm::StationAddress;
    case reg::BaudRate:
    case reg::StopBits:
    case reg::Parity:
    case reg::ChannelEnable:
    case reg::RelayMode:
    case reg::RelaySource:
        return ValueForm::List;
    case reg::InputType:
        return ValueForm::InputType;
    case reg::HardwareId:
    case reg::KValue:
    case reg::BValue:
    case reg::Resistance:
        return ValueForm::Whole;
    case reg::Offset:
    case reg::ConversionUpper:
    case reg::ConversionLower:
    case reg::ErrorOutput:
        return ValueForm::Tenths;
    case reg::RelayUpper:
    case reg::RelayLower:
        return ValueForm::OneDecimal;
    case reg::ModuleTemperature:
    case reg::Temperature:
        return ValueForm::Temperature;
    case reg::RawValue:
        return ValueForm::RawByType;
    case reg::RelaySwitch:
        return ValueForm::Switch;
    default:
        return ValueForm::None;
    }
}

// Every base that FormOfRegister calls a List needs a case here, because RegisterValueText calls
// the returned function without a null check.
EntriesFunction ListEntriesOfRegister(quint16 base)
{
    switch (base) {
    case reg::BaudRate:
        return BaudRateEntries;
    case reg::StopBits:
        return StopBitsEntries;
    case reg::Parity:
        return ParityEntries;
    case reg::ChannelEnable:
        return ChannelEnableEntries;
    case reg::RelayMode:
        return RelayModeEntries;
    case reg::RelaySource:
        return RelaySourceEntries;
    default:
        return nullptr;
    }
}

QString RegisterValueText(quint16 base, quint16 raw, int inputTypePosition)
{
    // Station, list and input type forms use this byte alone, so a baud rate word of 0x0105 still
    // shows entry 5, "9600".
    const int lo = raw & 0xFF;
    switch (FormOfRegister(base)) {
    case ValueForm::StationAddress:
        return WholeText(lo);
    case ValueForm::List: {
        const QStringList &entries = ListEntriesOfRegister(base)();
        const int p = ListPosition(lo, int(entries.size()));
        return p < 0 ? QString() : entries.at(p);
    }
    case ValueForm::InputType: {
        // Preset because type_to_ListIndex leaves it untouched for an unlisted code; 0 then
        // selects the first row.
        quint8 position = 0;
        type_to_ListIndex(quint8(lo), position);
        return QString::fromUtf8(InputTypes()[position].entry);
    }
    case ValueForm::Whole:
        return WholeText(raw);
    case ValueForm::Tenths:
        return PlainTenths(qint16(raw));
    case ValueForm::OneDecimal:
        return OneDecimal(qint16(raw) / 10.0);
    case ValueForm::Temperature:
        return TemperatureText(qint16(raw));
    case ValueForm::RawByType: {
        const QString text = RawValueText(raw, inputTypePosition);
        return text.isNull() ? QString() : text;
    }
    case ValueForm::Switch:
        return raw ? QStringLiteral("on") : QStringLiteral("off");
    case ValueForm::None:
        break;
    }
    return {};
}

} // namespace module
