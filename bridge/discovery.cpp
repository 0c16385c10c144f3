/*
 * Builds the Home Assistant MQTT discovery messages for one module: a topic and a compact JSON
 * payload for each entity. DiscoveryMessages decides from the module's polled items and the
 * allowed writes which entities exist, and a Builder assembles them. Its constructor prepares the
 * device and availability blocks that the entities share; sensor and writable then extend the
 * common fields from entity, and add queues the result under a topic made from its unique id.
 * Channel and relay indexes count from 0 inside the code and in value templates, but from 1 in
 * ids, labels, unit lookups and set topics.
 */
#include "bridge/discovery.h"

#include "bridge/names.h"
#include "bridge/sample.h"
#include "items/values.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifndef CORVANE_VERSION
// Must be a string literal, because it is joined to the adjacent literal "corvane-bridge " at
// compile time.
#define CORVANE_VERSION "0"
#endif

namespace bridge {

QString DeviceClassOfUnit(const QString &unit)
{
    // The units Home Assistant's sensor and number classes take (its
    // DEVICE_CLASS_UNITS), for the classes a transmitter's channel can be.
    static const struct {
        const char *klass;
        QStringList units;
    } classes[] = {
        {"temperature", {QStringLiteral("°C"), QStringLiteral("°F"), QStringLiteral("K")}},
        {"voltage",
         {QStringLiteral("µV"), QStringLiteral("mV"), QStringLiteral("V"), QStringLiteral("kV"), QStringLiteral("MV")}},
        {"current", {QStringLiteral("mA"), QStringLiteral("A")}},
        {"pressure",
         {QStringLiteral("Pa"), QStringLiteral("hPa"), QStringLiteral("kPa"), QStringLiteral("bar"),
          QStringLiteral("cbar"), QStringLiteral("mbar"), QStringLiteral("mmHg"), QStringLiteral("inHg"),
          QStringLiteral("psi")}},
    };
    for (const auto &c : classes) {
        // The match is exact and case-sensitive, which keeps "mV" (millivolt) apart from "MV"
        // (megavolt). An empty or unlisted unit matches nothing and gives an empty class, which
        // callers take as a sign to leave the key out.
        if (c.units.contains(unit))
            return QString::fromLatin1(c.klass);
    }
    return {};
}

namespace {

// The state message's value of an item at an index, as a template reads it.
QString ValueTemplate(const items::Item &item, int index)
{
    const QString key = QString::fromLatin1(item.name);
    // A template would read value_json.device-temp as a subtraction, so a name with a hyphen needs
    // the bracket form: value_json['device-temp'].
    const QString value = key.contains(QLatin1Char('-')) ? QStringLiteral("value_json['%1']").arg(key)
                                                         : QStringLiteral("value_json.%1").arg(key);
    // A module item is a single value in the state message, while the other scopes are arrays
    // indexed from 0: temp at index 2 gives {{ value_json.temp[2] }}.
    if (item.scope == items::Scope::Module)
        return QStringLiteral("{{ %1 }}").arg(value);
    return QStringLiteral("{{ %1[%2] }}").arg(value).arg(index);
}

// The selector a set message names: "k:3", "relay-high:2", "id".
QString Selector(const items::Item &item, int index)
{
    const QString name = QString::fromLatin1(item.name);
    return item.scope == items::Scope::Module ? name : QStringLiteral("%1:%2").arg(name).arg(index + 1);
}

// "ch3", "relay2", "" for a module item.
QString Place(const items::Item &item, int index)
{
    switch (item.scope) {
    case items::Scope::Channel:
        return QStringLiteral("ch%1").arg(index + 1);
    case items::Scope::Relay:
        return QStringLiteral("relay%1").arg(index + 1);
    case items::Scope::Module:
        break;
    }
    return {};
}

// The unit of a writable item's value at a channel: the reading's own for an
// offset or the error output, the configured one for the conversion range.
QString ItemUnit(const items::Item &item, int index, const ModuleInfo &m)
{
    if (item.scope != items::Scope::Channel)
        return {};
    // An index without a known input type yields -1 rather than failing.
    const int type = m.inputTypes.value(index, -1);
    // The register decides the unit, not the item's name; a writable channel item on another
    // register gets none.
    switch (item.base) {
    case module::reg::Offset:
    case module::reg::ErrorOutput:
        return ChannelUnit(type, index + 1, m.units);
    case module::reg::ConversionUpper:
    case module::reg::ConversionLower:
        // Configured units are keyed by channel from 1, hence index + 1. For other input types the
        // range carries no unit, even if one is configured.
        return module::IsVoltageOrCurrentPosition(type) ? m.units.value(index + 1) : QString();
    default:
        return {};
    }
}

// Collects the messages for one module. It keeps references to the settings and module info passed
// in, so both must outlive it.
class Builder {
public:
    Builder(const MqttConfig &mqtt, const ModuleInfo &m) : m_mqtt(mqtt), m_m(m), m_id(ModuleId(m.name))
    {
        // Repeated unchanged in every entity: the shared identifier is what makes Home Assistant
        // group them under one device.
        m_device = QJsonObject{
            {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("corvane_%1").arg(m_id)}},
            {QStringLiteral("name"), m.name},
            {QStringLiteral("manufacturer"), QStringLiteral("Corvane")},
            {QStringLiteral("model"), QStringLiteral("temperature transmitter, 12 channels")},
            {QStringLiteral("sw_version"), QStringLiteral("corvane-bridge " CORVANE_VERSION)},
        };
        // A negative id means unknown and is left out; 0 is still reported.
        if (m.hardwareId >= 0)
            m_device.insert(QStringLiteral("hw_version"), QString::number(m.hardwareId));
        // Two topics, the module's own and the bridge's status. With availability_mode "all" in
        // entity, an entity is available only while both say so.
        m_availability = QJsonArray{
            QJsonObject{{QStringLiteral("topic"), topic(QStringLiteral("availability"))}},
            QJsonObject{
                {QStringLiteral("topic"), QStringLiteral("%1/bridge/%2/status").arg(mqtt.baseTopic, mqtt.clientId)}},
        };
    }

    QString topic(const QString &leaf) const
    {
        // The three-argument form of arg substitutes in one pass, so a percent sign in the base
        // topic or module name is not taken for a placeholder.
        return QStringLiteral("%1/%2/%3").arg(m_mqtt.baseTopic, m_m.name, leaf);
    }

    // The fields every entity has; suffix makes its ids ("ch3", "k_ch3").
    QJsonObject entity(const char *component, const QString &suffix, const QString &name) const
    {
        // Home Assistant recognises an entity by this id, so changing its format or the suffixes
        // would make existing entities appear as new ones.
        const QString uid = QStringLiteral("corvane_%1_%2").arg(m_id, suffix);
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("unique_id"), uid},
            {QStringLiteral("default_entity_id"),
             QStringLiteral("%1.%2").arg(QLatin1String(component), EntitySlug(uid))},
            {QStringLiteral("availability"), m_availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("device"), m_device},
            {QStringLiteral("origin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("corvane-bridge")},
                                                   {QStringLiteral("sw_version"), QStringLiteral(CORVANE_VERSION)}}},
        };
    }

    void add(const char *component, const QJsonObject &o)
    {
        // The object must come from entity, since its unique_id becomes a topic segment, and the
        // component must be the same in both calls. With the default prefix, a channel 3 sensor
        // goes to homeassistant/sensor/corvane_ID_ch3/config, where ID is the module's id.
        m_out.append({QStringLiteral("%1/%2/%3/config")
                          .arg(m_mqtt.discoveryPrefix, QLatin1String(component),
                               o.value(QStringLiteral("unique_id")).toString()),
                      QJsonDocument(o).toJson(QJsonDocument::Compact)});
    }

    // A measured value: unit and class from the unit, statistics kept.
    void sensor(const QString &suffix, const QString &name, const QString &valueTemplate, const QString &unit)
    {
        QJsonObject o = entity("sensor", suffix, name);
        o.insert(QStringLiteral("state_topic"), topic(QStringLiteral("state")));
        o.insert(QStringLiteral("value_template"), valueTemplate);
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        if (!unit.isEmpty())
            o.insert(QStringLiteral("unit_of_measurement"), unit);
        const QString klass = DeviceClassOfUnit(unit);
        if (!klass.isEmpty())
            o.insert(QStringLiteral("device_class"), klass);
        add("sensor", o);
    }

    void writable(const items::Item &item)
    {
        // Only the ids swap hyphens for underscores; the set topic keeps the item's real name. A
        // relay item relay-high at index 1 gets the suffix relay_high_relay2 and the topic ending
        // set/relay-high:2.
        const QString itemId = QString::fromLatin1(item.name).replace(QLatin1Char('-'), QLatin1Char('_'));
        for (int i = 0; i < items::IndexCount(item); ++i) {
            const QString place = Place(item, i);
            const QString suffix = place.isEmpty() ? itemId : QStringLiteral("%1_%2").arg(itemId, place);
            const QString set = topic(QStringLiteral("set/%1").arg(Selector(item, i)));
            if (item.form == items::Form::Switch) {
                // Write only: one button for each state it can be put in.
                for (const char *state : {"on", "off"}) {
                    QJsonObject o = entity("button", QStringLiteral("%1_%2").arg(suffix, QLatin1String(state)),
                                           QStringLiteral("%1 %2").arg(items::Where(item, i), QLatin1String(state)));
                    o.insert(QStringLiteral("command_topic"), set);
                    o.insert(QStringLiteral("payload_press"), QLatin1String(state));
                    // QoS 1 may deliver a press twice. The payload names the state instead of
                    // toggling, so a repeat asks for the same state again.
                    o.insert(QStringLiteral("qos"), 1);
                    o.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
                    add("button", o);
                }
                continue;
            }
            const QStringList entries = items::EntriesOf(item);
            const std::optional<items::NumberRule> rule = items::NumberRuleOf(item);
            // An item with neither a list of entries nor a number rule gets no entity. This check
            // also guarantees that rule holds a value in the number branch below.
            if (entries.isEmpty() && !rule)
                continue;
            const char *component = entries.isEmpty() ? "number" : "select";
            QJsonObject o = entity(component, suffix, items::Where(item, i));
            o.insert(QStringLiteral("command_topic"), set);
            o.insert(QStringLiteral("qos"), 1);
            o.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
            // State is attached only if the item can be read and is among those polled for this
            // module. Otherwise the entity has no state topic, and Home Assistant assumes the last
            // value it sent.
            if (item.readable && m_m.items.contains(QLatin1String(item.name))) {
                o.insert(QStringLiteral("state_topic"), topic(QStringLiteral("state")));
                o.insert(QStringLiteral("value_template"), ValueTemplate(item, i));
            }
            if (!entries.isEmpty()) {
                o.insert(QStringLiteral("options"), QJsonArray::fromStringList(entries));
            } else {
                o.insert(QStringLiteral("min"), rule->min);
                o.insert(QStringLiteral("max"), rule->max);
                o.insert(QStringLiteral("step"), rule->step);
                o.insert(QStringLiteral("mode"), QStringLiteral("box"));
                const QString unit = ItemUnit(item, i, m_m);
                if (!unit.isEmpty())
                    o.insert(QStringLiteral("unit_of_measurement"), unit);
                // An offset is a difference: Home Assistant would convert it
                // as a temperature (1 °C to 33.8 °F), so it has no class.
                const QString klass = item.base == module::reg::Offset ? QString() : DeviceClassOfUnit(unit);
                if (!klass.isEmpty())
                    o.insert(QStringLiteral("device_class"), klass);
            }
            add(component, o);
        }
    }

    // Moves the messages out, so call it once, after the last entity has been added.
    QVector<DiscoveryMessage> take() { return std::move(m_out); }

private:
    const MqttConfig &m_mqtt;
    const ModuleInfo &m_m;
    QString m_id;
    QJsonObject m_device;
    QJsonArray m_availability;
    QVector<DiscoveryMessage> m_out;
};

} // namespace

QVector<DiscoveryMessage> DiscoveryMessages(const MqttConfig &mqtt, const WritesConfig &writes, const ModuleInfo &m)
{
    Builder b(mqtt, m);
    if (m.items.contains(QLatin1String("temp"))) {
        const items::Item *temp = items::FindItem(QStringLiteral("temp"));
        // ch counts from 1 for the id, label and unit, while the template and input type take ch -
        // 1: CH3 reads temp[2].
        for (int ch = 1; ch <= module::kChannels; ++ch)
            b.sensor(QStringLiteral("ch%1").arg(ch), QStringLiteral("CH%1").arg(ch), ValueTemplate(*temp, ch - 1),
                     ChannelUnit(m.inputTypes.value(ch - 1, -1), ch, m.units));
    }
    if (m.items.contains(QLatin1String("device-temp")))
        b.sensor(QStringLiteral("device_temp"), QStringLiteral("device temperature"),
                 ValueTemplate(*items::FindItem(QStringLiteral("device-temp")), 0), QStringLiteral("°C"));
    // With writes off no control is announced, even if items are listed. Names that are unknown or
    // not writable are skipped silently.
    if (writes.allow) {
        for (const QString &name : writes.items) {
            const items::Item *item = items::FindItem(name);
            if (item && item->writable)
                b.writable(*item);
        }
    }
    return b.take();
}

} // namespace bridge
