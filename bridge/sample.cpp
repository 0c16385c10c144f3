#include "bridge/sample.h"

#include "items/values.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bridge {

using items::Form;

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

QJsonValue ValueOf(const items::Item &item, quint16 raw, int inputType, QString *status)
{
    switch (item.form) {
    case Form::Temperature:
        if (qint16(raw) == module::kFailureMarker) {
            *status = QStringLiteral("sensor failed");
            return QJsonValue::Null;
        }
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

QByteArray StateMessage(const Sample &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), s.time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("seq"), double(s.seq));
    for (const ItemReading &r : s.items) {
        const bool list = r.item->scope != items::Scope::Module;
        QJsonArray values, statuses;
        bool failed = false;
        for (int i = 0; i < r.raw.size(); ++i) {
            QString status = r.error.value(i);
            QJsonValue v = QJsonValue::Null;
            if (status.isEmpty()) {
                const int type = r.item->scope == items::Scope::Channel ? s.inputTypes.value(i, -1) : -1;
                v = ValueOf(*r.item, r.raw.at(i), type, &status);
            }
            failed = failed || !status.isEmpty();
            values.append(v);
            statuses.append(status.isEmpty() ? QJsonValue(QStringLiteral("ok")) : QJsonValue(status));
        }
        const QString key = QString::fromLatin1(r.item->name);
        o.insert(key, list ? QJsonValue(values) : values.at(0));
        if (failed)
            o.insert(key + QStringLiteral("-status"), list ? QJsonValue(statuses) : statuses.at(0));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace bridge
