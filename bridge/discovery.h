// Home Assistant's MQTT discovery: one retained config message per channel,
// the module as its device, available while both the module and its bridge are.
#pragma once

#include "bridge/config.h"
#include "bridge/linepoller.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace bridge {

struct DiscoveryMessage {
    QString topic;
    QByteArray payload;
};

QVector<DiscoveryMessage> DiscoveryMessages(const MqttConfig &mqtt, const ModuleInfo &module);

} // namespace bridge
