#include "bridge/discovery.h"

#include "bridge/sample.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bridge {

QVector<DiscoveryMessage> DiscoveryMessages(const MqttConfig &mqtt, const ModuleInfo &m)
{
    const QString base = mqtt.baseTopic;
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("corvane_%1").arg(m.name)}},
        {QStringLiteral("name"), m.name},
        {QStringLiteral("manufacturer"), QStringLiteral("Corvane")},
        {QStringLiteral("model"), QStringLiteral("temperature transmitter, 12 channels")},
        {QStringLiteral("via_device"), QStringLiteral("corvane_bridge_%1").arg(mqtt.clientId)},
    };
    if (m.hardwareId >= 0)
        device.insert(QStringLiteral("hw_version"), QString::number(m.hardwareId));
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), QStringLiteral("%1/%2/availability").arg(base, m.name)}},
        QJsonObject{{QStringLiteral("topic"), QStringLiteral("%1/bridge/%2/status").arg(base, mqtt.clientId)}},
    };
    QVector<DiscoveryMessage> out;
    for (int ch = 1; ch <= module::kChannels; ++ch) {
        const int type = m.inputTypes.value(ch - 1, -1);
        const QString id = QStringLiteral("corvane_%1_ch%2").arg(m.name).arg(ch);
        QJsonObject o{
            {QStringLiteral("name"), QStringLiteral("CH%1").arg(ch)},
            {QStringLiteral("unique_id"), id},
            {QStringLiteral("object_id"), id},
            {QStringLiteral("state_topic"), QStringLiteral("%1/%2/state").arg(base, m.name)},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.temp[%1] }}").arg(ch - 1)},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("device"), device},
        };
        const QString unit = ChannelUnit(type, ch, m.units);
        if (!unit.isEmpty())
            o.insert(QStringLiteral("unit_of_measurement"), unit);
        if (IsTemperatureType(type))
            o.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        out.append({QStringLiteral("%1/sensor/%2/config").arg(mqtt.discoveryPrefix, id),
                    QJsonDocument(o).toJson(QJsonDocument::Compact)});
    }
    return out;
}

} // namespace bridge
