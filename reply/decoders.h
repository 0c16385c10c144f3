// What each kind of reply shows, and the number forms the controls use.
#pragma once

#include "reply/dispatcher.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace reply {

inline const QString kErrorText = QStringLiteral("错误");
inline const QString kResetDone = QStringLiteral("复位成功");
inline const QString kVoltageOnly = QStringLiteral("输入类型为电压/电流时有效");

// How a kind turns its reply into what a control shows.
enum class Shown {
    ResetEcho,       // message when bytes 4 and 5 echo the communication reset code
    UnsignedWhole,   // unsigned value, whole-number form
    LowByteWhole,    // low byte, whole-number form
    SignedPlain,     // signed value / 10, plain form
    SignedOneDecimal,// signed value / 10, one-decimal form, no error marker
    Temperature,     // temperature form
    AllTemperatures, // twelve temperature forms into PT_T1 .. PT_T12
    ListPosition,    // low byte as the selected position of a list of listSize entries
    InputType,       // low byte as a device code, shown by its IN_Type position
    RawValue,        // scaled by the input type selected when the reply is decoded
};

struct DecoderRow {
    int kind;
    Shown shown;
    const char *control; // nullptr for the reset echo and the twelve temperatures
    int listSize;        // ListPosition only
};

const QVector<DecoderRow> &DecoderRows();
const DecoderRow *FindDecoder(int kind);

// The signed value of a high and a low byte.
void byte_to_Integer(qint16 &Nums, quint8 a, quint8 B);

// Number forms.
QString OneDecimal(double v);       // "0.0"
QString TwoDecimal(double v);       // "0.00"
QString PlainTenths(int tenths);    // tenths / 10, shortest text: -200 "-20", 15 "1.5"
QString WholeText(qint64 v);      // decimal digits
QString TemperatureText(qint16 v);  // "错误" for the failure marker, else v / 10 in "0.0"

// The value box text of the raw register value u at input type position p;
// a null string when p is not a voltage or current type.
QString RawValueText(quint16 u, int p);

// The position a list of size entries selects for a low byte: -1 when the list
// has no such entry.
int ListPosition(int lowByte, int size);

} // namespace reply
