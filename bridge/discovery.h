// Home Assistant's MQTT discovery: one retained config message per entity of
// a module, the module as its device, available while both the module and
// its bridge are. The module's channels and its own temperature are
// sensors; a writable item is a number (a list item a select) on its set
// topic, with its state from the module's state message; the relays' manual
// switch, which cannot be read, is a pair of buttons.
#pragma once

#include "bridge/config.h"
#include "bridge/linepoller.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace bridge {

struct DiscoveryMessage {
    QString topic;
    QByteArray payload; // empty: clears a config the broker holds
};

QVector<DiscoveryMessage> DiscoveryMessages(const MqttConfig &mqtt, const WritesConfig &writes,
                                            const ModuleInfo &module);

// The device class Home Assistant allows for a unit (mV and V voltage, mA and
// A current, bar pressure, °C temperature); empty where no class fits.
QString DeviceClassOfUnit(const QString &unit);

} // namespace bridge
