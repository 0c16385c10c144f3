/*
 * Turns the register words of one poll into the text of a JSON state message. StateMessage goes
 * through the readings in order and has ValueOf interpret each word by its item's form, unless a
 * read error is already noted for it. An empty status string means success, and one non-empty
 * status is enough to add the item's "-status" key. Text is appended to a single byte array, so
 * the order of the calls is the order of the message.
 */
#include "bridge/sample.h"

#include "items/values.h"
#include "module/registers.h"

#include <QLocale>

namespace bridge {

using items::Form;

// Thermocouples are matched as one closed range, so a position inserted between the first and last
// constant counts as one.
bool IsTemperatureType(int t)
{
    return t == module::kTypePT100ThreeWire || t == module::kTypePT1000ThreeWire
           || (t >= module::kTypeFirstThermocouple && t <= module::kTypeLastThermocouple) || t == module::kTypeNtc
           || t == module::kTypePT100TwoWire || t == module::kTypePT1000TwoWire;
}

QString ChannelUnit(int inputType, int channel, const QMap<int, QString> &units)
{
    if (IsTemperatureType(inputType))
        return QStringLiteral("°C");
    if (inputType == module::kTypeRes)
        return QStringLiteral("Ω");
    if (module::IsVoltageOrCurrentPosition(inputType))
        return units.value(channel);
    return {};
}

// Writes *status only on failure, so the caller passes an empty string in and tests it afterwards.
QJsonValue ValueOf(const items::Item &item, quint16 raw, int inputType, QString *status)
{
    switch (item.form) {
    case Form::Temperature:
        // Checked before scaling, or the marker would go out as an ordinary temperature.
        if (qint16(raw) == module::kFailureMarker) {
            *status = QStringLiteral("sensor failed");
            return QJsonValue::Null;
        }
        // The cast restores the sign: 0xFFF6 is -10 as a qint16 and gives -1.0.
        return qint16(raw) / 10.0;
    case Form::Tenths:
    case Form::OneDecimal:
        return qint16(raw) / 10.0;
    case Form::Whole:
        return int(raw);
    case Form::StationAddress:
        return int(raw & 0xFF);
    case Form::RawByType: {
        bool ok = false;
        // ReadText does the scaling; its text must parse as a number from end to end, so a unit
        // behind the digits would end in null.
        const double v = items::ReadText(item, raw, inputType).toDouble(&ok);
        if (ok)
            return v;
        *status = QStringLiteral("not a voltage or current input");
        return QJsonValue::Null;
    }
    case Form::List:
    case Form::InputType: {
        const QString text = items::ReadText(item, raw, inputType);
        if (!text.isEmpty())
            return text;
        *status = QStringLiteral("code %1 has no entry").arg(raw);
        return QJsonValue::Null;
    }
    case Form::Switch:
    case Form::None:
        break;
    }
    return int(raw);
}

namespace {

// JSON text written straight into the message: no tree, no second copy.
void AppendString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(uchar(c) >> 4) & 0xF];
                out += hex[uchar(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendValue(QByteArray &out, const QJsonValue &v)
{
    if (v.isDouble())
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    else if (v.isString())
        AppendString(out, v.toString());
    else if (v.isBool())
        out += v.toBool() ? "true" : "false";
    else
        out += "null";
}

void AppendKey(QByteArray &out, const char *key)
{
    // The leading comma needs a member before it, and the key is not escaped, so it must hold no
    // quote, backslash or control character.
    out += ",\"";
    out += key;
    out += "\":";
}

} // namespace

QByteArray StateMessage(const Sample &s)
{
    QByteArray out;
    out.reserve(512);
    out += "{\"time\":";
    AppendString(out, s.time.toUTC().toString(Qt::ISODateWithMs));
    if (!s.boot.isEmpty()) {
        out += ",\"boot\":";
        AppendString(out, s.boot);
    }
    out += ",\"seq\":";
    out += QByteArray::number(s.seq);
    QVector<QJsonValue> values;
    QVector<QString> statuses;
    for (const ItemReading &r : s.items) {
        // The scope decides on brackets, not the count: a channel item with one reading is still a
        // list.
        const bool list = r.item->scope != items::Scope::Module;
        values.clear();
        statuses.clear();
        bool failed = false;
        for (int i = 0; i < r.raw.size(); ++i) {
            QString status = r.error.value(i);
            QJsonValue v = QJsonValue::Null;
            if (status.isEmpty()) {
                // Only a channel item's index is a channel number; a relay's index would pick up
                // an unrelated input type.
                const int type = r.item->scope == items::Scope::Channel ? s.inputTypes.value(i, -1) : -1;
                v = ValueOf(*r.item, r.raw.at(i), type, &status);
            }
            failed = failed || !status.isEmpty();
            values.append(v);
            statuses.append(status);
        }
        AppendKey(out, r.item->name);
        if (list)
            out += '[';
        for (int i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendValue(out, values.at(i));
        }
        if (list)
            out += ']';
        else if (values.isEmpty())
            out += "null";
        if (!failed)
            continue;
        // Each position gets an entry, so that it lines up with the values: [21.5,null] goes with
        // ["ok","sensor failed"].
        out += ",\"";
        out += r.item->name;
        out += "-status\":";
        if (list)
            out += '[';
        for (int i = 0; i < statuses.size(); ++i) {
            if (i > 0)
                out += ',';
            if (statuses.at(i).isEmpty())
                out += "\"ok\"";
            else
                AppendString(out, statuses.at(i));
        }
        if (list)
            out += ']';
    }
    out += '}';
    return out;
}

} // namespace bridge
