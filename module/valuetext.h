// Register values as the module's users read them: the number forms of the
// value boxes, the failure marker's text, and list positions.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace module {

// What a failed measurement shows in place of a number.
inline const QString kErrorText = QStringLiteral("错误");

// The columns text takes on a terminal: a wide (CJK) character two, others one.
int DisplayColumns(const QString &text);
// text padded with blanks to width columns (as QString::leftJustified, by columns).
QString PadToColumns(const QString &text, int width);

QString OneDecimal(double v);      // "0.0"
QString TwoDecimal(double v);      // "0.00"
QString PlainTenths(int tenths);   // tenths / 10, shortest text: -200 "-20", 15 "1.5"
QString WholeText(qint64 v);       // decimal digits
QString TemperatureText(qint16 v); // "错误" for the failure marker, else v / 10 in "0.0"

// The text of the raw register value u at input type position p; a null
// string when p is not a voltage or current type.
QString RawValueText(quint16 u, int p);

// The position a list of size entries selects for a low byte: -1 when the list
// has no such entry.
int ListPosition(int lowByte, int size);

// --- how each register's value shows ------------------------------------

enum class ValueForm {
    StationAddress, // the low byte, whole
    List,           // the entry of a list whose positions are the codes
    InputType,      // the input type entry of a device code
    Whole,          // unsigned whole number
    Tenths,         // signed tenths, shortest text (PlainTenths)
    OneDecimal,     // signed tenths, always one decimal
    Temperature,    // one decimal, or the failure marker's text
    RawByType,      // scaled by the channel's input type (RawValueText)
    Switch,         // "on" or "off" (write only)
    None,           // not a value (the probe, command codes)
};

// The form of the register with this base (module::reg), as the window shows it.
ValueForm FormOfRegister(quint16 base);

// The list of a ValueForm::List register; nullptr for any other.
using EntriesFunction = const QStringList &(*)();
EntriesFunction ListEntriesOfRegister(quint16 base);

// The text of value raw of the register with this base. inputTypePosition is
// the channel's input type position (RawByType only). A list code without an
// entry, a raw value at a type that is neither a voltage nor a current, and a
// register that is no value give an empty text; a device code without an
// input type shows the first entry, as the window's list does.
QString RegisterValueText(quint16 base, quint16 raw, int inputTypePosition = -1);

} // namespace module
