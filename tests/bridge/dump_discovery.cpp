// Prints the bridge's Home Assistant discovery messages for modules of every
// kind the bridge meets, one "TOPIC<tab>PAYLOAD" a line, for the offline
// schema check (ha_discovery_check.py): every input type, a configured unit
// of each class and one of none, a type not known yet, a name in Chinese with
// blanks, and every writable item.
#include "bridge/discovery.h"
#include "items/itemtable.h"
#include "module/registers.h"

#include <cstdio>

int main()
{
    bridge::MqttConfig mqtt;
    mqtt.baseTopic = QStringLiteral("corvane");
    mqtt.clientId = QStringLiteral("hall-1");
    bridge::WritesConfig writes;
    writes.allow = true;
    for (const items::Item &item : items::Items()) {
        const QString name = QString::fromLatin1(item.name);
        const bool communication = name == QLatin1String("address") || name == QLatin1String("baud")
                                   || name == QLatin1String("parity") || name == QLatin1String("stop");
        if (item.writable && !communication)
            writes.items << name;
    }

    QVector<bridge::ModuleInfo> modules;
    // Every input type over two modules; the mV, V and mA ones with units of
    // each class and none.
    for (int first : {0, 12}) {
        bridge::ModuleInfo m;
        m.name = first == 0 ? QStringLiteral("boiler-1") : QStringLiteral("锅炉 2 号");
        m.hardwareId = 23100 + first;
        for (int ch = 0; ch < module::kChannels; ++ch)
            m.inputTypes << (first + ch) % module::kInputTypeCount;
        m.units = {{1, QStringLiteral("mV")}, {2, QStringLiteral("V")},  {3, QStringLiteral("mA")},
                   {4, QStringLiteral("bar")}, {5, QStringLiteral("%")}, {6, QStringLiteral("m³/h")}};
        m.items = QStringList{QStringLiteral("temp"), QStringLiteral("device-temp")} + writes.items;
        m.items.removeAll(QStringLiteral("relay"));
        modules << m;
    }
    // Not described yet: no hardware ID, no types; polled items without the
    // writable ones (their entities have no state then).
    bridge::ModuleInfo unknown;
    unknown.name = QStringLiteral("Hall 3 oven");
    unknown.inputTypes = QVector<int>(module::kChannels, -1);
    unknown.items = QStringList{QStringLiteral("temp")};
    modules << unknown;

    for (const bridge::ModuleInfo &m : modules) {
        for (const bridge::DiscoveryMessage &d : bridge::DiscoveryMessages(mqtt, writes, m))
            std::printf("%s\t%s\n", d.topic.toUtf8().constData(), d.payload.constData());
    }
    return 0;
}
