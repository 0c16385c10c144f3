// One poll of one module: the registers of its items as read, and the JSON
// state message made of them.
#pragma once

#include "items/itemtable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVector>
#include <optional>

namespace bridge {

struct ItemReading {
    const items::Item *item = nullptr;
    QVector<quint16> raw;   // one per channel or relay, one for a module item
    QVector<QString> error; // empty where read; else why not
};

struct Sample {
    QString module;
    quint64 seq = 0;
    QDateTime time; // UTC, when the last reply of the poll arrived
    QString boot;   // this run of the bridge: its start in UTC, to the millisecond
    QVector<ItemReading> items;
    QVector<int> inputTypes; // list positions per channel, -1 unknown
};

// The value of one register as the state message and the metrics carry it:
// a number in the module's own units, a list entry's text, or null (a failed
// sensor, a value that could not be read) with the reason in *status.
QJsonValue ValueOf(const items::Item &item, quint16 raw, int inputType, QString *status);

// {"time": ISO 8601 with milliseconds, "boot": the run's start, "seq": n,
// "<item>": value or a list of twelve, "<item>-status": what failed, only
// where something did}, written as text without a JSON tree.
QByteArray StateMessage(const Sample &sample);

// The unit of a channel's temperature register at an input type: °C for
// resistance thermometers, thermocouples and the NTC, Ω for RES, the user's
// unit (units) for a mV, V or mA channel, empty when not known.
QString ChannelUnit(int inputType, int channel, const QMap<int, QString> &units);
bool IsTemperatureType(int inputType);

} // namespace bridge
