// corvane-bridge with Home Assistant and hostile peers, end to end: a
// Mosquitto broker on a loopback port, corvane-sim on a pty and behind its
// TCP side, mbpoll as another client of the gateway, the bridge as its own
// process, and MQTT clients as Home Assistant and a hostile publisher would be.
#include "bridge/names.h"
#include "support/brokerrig.h"
#include "support/programrun.h"
#include "support/simprocess.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <sys/stat.h>

using rig::Json;

// Each slot starts a broker, a corvane-sim and a bridge of its own, so no retained message or
// module state passes from one slot to the next. Where a slot has a probe, it subscribes before
// the bridge starts and so sees the bridge's messages from the first one on. The checks then wait
// for what the probe or the log shows, not for fixed times.
class TestBridgeHaE2e : public QObject {
    Q_OBJECT

private slots:
    void entitiesPassTheSchema();
    void typesFollowOnGateway();
    void typesFollowOwnWrite();
    void gatewayWithoutModule();
    void reloadLeavesNoGhost();
    void hostileSets();
    void responseTopic();
    void metricsWithIdleClients();
    void sighupOntoFifo();
};

namespace {

// The line's own keys have to stand before its modules: in TOML a key after a [[line.module]]
// header belongs to that module.
QString Pty(const QString &path, const QString &modules, const QString &lineExtra = {})
{
    return QStringLiteral("[[line]]\nport = \"%1\"\ntimeout = 100\n%2\n%3").arg(path, lineExtra, modules);
}

// The same for a line behind a TCP gateway: hostPort is what the simulator gives as its path when
// started with --tcp.
QString Tcp(const QString &hostPort, const QString &modules)
{
    return QStringLiteral("[[line]]\ntcp = \"%1\"\ntimeout = 100\n%2").arg(hostPort, modules);
}

// Blocks can be joined with +, and each belongs to the [[line]] before it. The extra keys land in
// the module's own table, such as items or units.
QString Module(int station, const QString &name, const QString &extra = {})
{
    return QStringLiteral("[[line.module]]\nstation = %1\nname = \"%2\"\ninterval = 0.2\n%3\n")
        .arg(station)
        .arg(name, extra);
}

// The extra text goes under [mqtt], ahead of [metrics]. The listen value is put in as it is, so a
// caller has to pass it with its TOML quotes.
QString Head(const QString &url, const QString &extra = {}, const QString &metrics = QStringLiteral("\"\""))
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"ha\"\n%2\n[metrics]\nlisten = %3\n")
        .arg(url, extra, metrics);
}

// The last message on each topic the probe saw: what the broker retains.
std::map<std::string, std::string> Retained(rig::Probe &p, const std::string &prefix)
{
    // The messages are gone through in order, so a later one on a topic replaces the earlier. A
    // topic that was cleared stays in the map with an empty payload.
    std::map<std::string, std::string> out;
    for (const rig::Received &r : p.messages()) {
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        if (r.topic.rfind(prefix, 0) == 0)
            out[r.topic] = r.payload;
    }
    return out;
}

// An MQTT 5 client that sends a request with a response topic.
bool PublishRequest(int port, const std::string &topic, const std::string &payload, const std::string &response,
                    const std::string &correlation)
{
    // Connects, publishes and leaves within one call, so calls one after the other can share the
    // client id. A library exception becomes false, which the caller's QVERIFY reports.
    try {
        mqtt::async_client c("tcp://127.0.0.1:" + std::to_string(port), "requester",
                             mqtt::create_options(MQTTVERSION_5));
        mqtt::connect_options o;
        o.set_mqtt_version(MQTTVERSION_5);
        o.set_clean_start(true);
        if (!c.connect(o)->wait_for(std::chrono::seconds(10)))
            return false;
        // QoS 1 and not retained: the broker acknowledges the message, and a client that
        // subscribes later does not get the request again.
        auto msg = mqtt::make_message(topic, payload, 1, false);
        msg->set_properties(mqtt::properties{{mqtt::property::RESPONSE_TOPIC, response},
                                             {mqtt::property::CORRELATION_DATA, correlation}});
        // True means that the broker has taken the request. What the bridge made of it has to be
        // read from the result.
        const bool ok = c.publish(msg)->wait_for(std::chrono::seconds(10));
        c.disconnect()->wait_for(std::chrono::seconds(5));
        return ok;
    } catch (const mqtt::exception &) {
        return false;
    }
}

// The first result on topic whose item is item.
rig::Received ResultFor(rig::Probe &p, const std::string &topic, const QString &item)
{
    // The result topic of a module is shared by all its items, so the item inside the payload
    // tells the results apart.
    for (const rig::Received &r : p.messages(topic)) {
        if (Json(r.payload).value("item").toString() == item)
            return r;
    }
    // With no result yet the topic and payload are empty. Callers test the topic, or read
    // "verified" from the empty payload, which gives false, and so can poll this inside waitFor.
    return {};
}

// A state of topic, received after skip states, for which pred holds.
bool StateWhere(rig::Probe &p, const std::string &topic, size_t skip, const std::function<bool(const QJsonObject &)> &pred)
{
    // Skip is a count taken before the action under test, so states from before it cannot satisfy
    // pred. If nothing has come since, the loop does not run and the answer is false.
    const std::vector<rig::Received> states = p.messages(topic);
    for (size_t i = skip; i < states.size(); ++i) {
        if (pred(Json(states[i].payload)))
            return true;
    }
    return false;
}

qint64 PeakRssKb(qint64 pid)
{
    // VmHWM is the kernel's high-water mark of resident memory in kB. It keeps a short peak that a
    // reading of the current size would miss.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // From "VmHWM:   12345 kB" the part after the 6-character label is trimmed to "12345 kB"
        // and cut at the space, leaving 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    // Also the answer when the process is gone and its status file cannot be opened.
    return -1;
}

} // namespace

void TestBridgeHaE2e::entitiesPassTheSchema()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--address", "1,5"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-entities");
    QVERIFY(probe.connect({"homeassistant/#", "corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    // An item has to be listed here to be writable. The number, select and button entities below
    // come from these items.
    const QString writes = QStringLiteral("[writes]\nallow = true\nitems = [\"k\", \"offset\", \"enable\", \"relay-mode\", "
                                          "\"relay-high\", \"relay\"]\n");
    // Only m1 names a unit for channel 11, so the same channel can be checked with a unit on m1
    // and without one on m5.
    QVERIFY(bridge.start(Head(broker.url(), QStringLiteral("homeassistant = true")) + writes
                         + Pty(sim.path(), Module(1, "m1", "units = { 11 = \"mA\" }") + Module(5, "m5"))));

    // One topic of each entity kind is picked to wait for: number, select, button and sensor.
    const std::string k3 = "homeassistant/number/corvane_m5_k_ch3/config";
    const std::string enable1 = "homeassistant/select/corvane_m5_enable_ch1/config";
    const std::string relayOn = "homeassistant/button/corvane_m1_relay_relay2_on/config";
    const std::string deviceTemp = "homeassistant/sensor/corvane_m1_device_temp/config";
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return !p.last(k3).empty() && !p.last(enable1).empty() && !p.last(relayOn).empty()
               && !p.last(deviceTemp).empty() && p.count("corvane/m5/state") >= 2;
    }),
             qPrintable(bridge.log()));

    // Every config the broker holds passes Home Assistant's schema.
    QTemporaryDir dir;
    // One line per entity, topic and payload parted by a tab, for the checking script to read.
    QFile dump(dir.filePath("discovery.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    int configs = 0;
    for (const auto &[topic, payload] : Retained(probe, "homeassistant/")) {
        dump.write(QByteArray::fromStdString(topic) + '\t' + QByteArray::fromStdString(payload) + '\n');
        ++configs;
    }
    // Closed before the script starts, so that buffered lines are in the file when it reads it.
    dump.close();
    // Per module 12 channels, the device temperature, three items on 12 channels and two items on
    // 6 relays make 61. Twice that and 12 for relay buttons is 134. It is a lower bound that keeps
    // the schema check from passing on a nearly empty dump.
    QVERIFY(configs >= 2 * (12 + 1 + 12 * 3 + 6 * 2) + 6 * 2);
    const e2e::ProgramRun check = e2e::RunProgram(
        QStringLiteral("/usr/bin/python3"), {QStringLiteral(CORVANE_HA_CHECK), dump.fileName()});
    // The script's own output is shown on a failure, as it tells which config did not pass.
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    // A number on the item's set topic, its range from the number rules, its
    // state from the state message.
    const QJsonObject k = Json(probe.last(k3));
    QCOMPARE(k.value("command_topic").toString(), QStringLiteral("corvane/m5/set/k:3"));
    QCOMPARE(k.value("state_topic").toString(), QStringLiteral("corvane/m5/state"));
    // Channels count from 1 in topics and names but from 0 in the state's arrays, so channel 3 is
    // k[2].
    QCOMPARE(k.value("value_template").toString(), QStringLiteral("{{ value_json.k[2] }}"));
    QCOMPARE(k.value("step").toDouble(), 1.0);
    QCOMPARE(k.value("default_entity_id").toString(), QStringLiteral("number.corvane_m5_k_ch3"));
    const QJsonObject device = k.value("device").toObject();
    QVERIFY(device.value("sw_version").toString().startsWith("corvane-bridge "));
    QVERIFY(!device.contains("via_device"));
    const QJsonObject relayHigh = Json(probe.last("homeassistant/number/corvane_m5_relay_high_relay2/config"));
    QCOMPARE(relayHigh.value("step").toDouble(), 0.1);
    // The key has a hyphen, which a template would take as a minus in value_json.relay-high. It
    // has to be in brackets.
    QCOMPARE(relayHigh.value("value_template").toString(), QStringLiteral("{{ value_json['relay-high'][1] }}"));
    // The offset of a temperature channel is in °C; CH11's conversion range
    // is 4~20 mA, whose sensor is a current.
    QCOMPARE(Json(probe.last("homeassistant/number/corvane_m1_offset_ch1/config")).value("unit_of_measurement").toString(),
             QStringLiteral("°C"));
    const QJsonObject ch11 = Json(probe.last("homeassistant/sensor/corvane_m1_ch11/config"));
    QCOMPARE(ch11.value("unit_of_measurement").toString(), QStringLiteral("mA"));
    QCOMPARE(ch11.value("device_class").toString(), QStringLiteral("current"));
    QCOMPARE(ch11.value("default_entity_id").toString(), QStringLiteral("sensor.corvane_m1_ch11"));
    QVERIFY(!ch11.contains("object_id"));
    // m5's CH11 has no unit: statistics, no class.
    const QJsonObject m5ch11 = Json(probe.last("homeassistant/sensor/corvane_m5_ch11/config"));
    // Without a unit Home Assistant cannot be told a device class either, so both keys have to be
    // absent, not empty.
    QVERIFY(!m5ch11.contains("unit_of_measurement") && !m5ch11.contains("device_class"));
    QCOMPARE(m5ch11.value("state_class").toString(), QStringLiteral("measurement"));
    const QJsonArray options = Json(probe.last(enable1)).value("options").toArray();
    QCOMPARE(options.size(), 8);
    // This is the payload that the press further down publishes to relay:2.
    QCOMPARE(Json(probe.last(relayOn)).value("payload_press").toString(), QStringLiteral("on"));
    QCOMPARE(Json(probe.last(deviceTemp)).value("unit_of_measurement").toString(), QStringLiteral("°C"));
    // The writable items are polled: their values are in the state.
    const QJsonObject state = Json(probe.last("corvane/m5/state"));
    // One value for each of the 12 channels, which the template index relies on.
    QCOMPARE(state.value("k").toArray().size(), 12);
    QCOMPARE(state.value("enable").toArray().size(), 12);

    // What Home Assistant sends: a number's value, an option's text, a press.
    const size_t before = probe.count("corvane/m5/state");
    // The three messages go to two modules and are sent without waiting in between, so their
    // results may arrive in any order.
    QVERIFY(probe.publish("corvane/m5/set/k:3", "1234"));
    QVERIFY(probe.publish("corvane/m5/set/enable:1", options.at(5).toString().toStdString()));
    QVERIFY(probe.publish("corvane/m1/set/relay:2", "on"));
    // The number and the option have to be verified, while for the relay command only ok is asked.
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return Json(ResultFor(p, "corvane/m5/result", "k:3").payload).value("verified").toBool()
               && Json(ResultFor(p, "corvane/m5/result", "enable:1").payload).value("verified").toBool()
               && Json(ResultFor(p, "corvane/m1/result", "relay:2").payload).value("ok").toBool();
    }),
             qPrintable(bridge.log()));
    // One single state has to hold both new values. Earlier states are skipped by the count taken
    // before the writes.
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return StateWhere(p, "corvane/m5/state", before, [&](const QJsonObject &o) {
            return o.value("k").toArray().at(2).toInt() == 1234
                   && o.value("enable").toArray().at(0).toString() == options.at(5).toString();
        });
    }),
             qPrintable(QString::fromStdString(probe.last("corvane/m5/state"))));
}

void TestBridgeHaE2e::typesFollowOnGateway()
{
    // Another client of the gateway changes CH4 from K to +1V: in that poll
    // the raw value is scaled by +1V, the entity's unit and the metric's
    // label follow.
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // A missing mbpoll fails the test instead of skipping it, so the case cannot drop out
    // unnoticed.
    QVERIFY2(!mbpoll.isEmpty(), "mbpoll is not installed (scripts/test installs it)");
    rig::Broker broker;
    QVERIFY(broker.start());
    // Port 0 lets the system choose, and sim.path() then gives HOST:PORT.
    e2e::LoggedSim sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-types-tcp");
    QVERIFY(probe.connect({"homeassistant/#", "corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    // The V for channel 4 is configured from the start although the channel begins as K, so the
    // unit has to follow the type and not the configuration alone.
    QVERIFY(bridge.start(Head(broker.url(), QStringLiteral("homeassistant = true"), QStringLiteral("\"127.0.0.1:0\""))
                         + Tcp(sim.path(), Module(1, "t1", "items = [\"temp\", \"raw\"]\nunits = { 4 = \"V\" }"))));
    const int port = bridge.metricsPort();
    QVERIFY2(port > 0, qPrintable(bridge.log()));
    const std::string ch4 = "homeassistant/sensor/corvane_t1_ch4/config";
    QVERIFY2(probe.waitFor([&](rig::Probe &p) { return !p.last(ch4).empty() && p.count("corvane/t1/state") >= 2; }),
             qPrintable(bridge.log()));
    QCOMPARE(Json(probe.last(ch4)).value("unit_of_measurement").toString(), QStringLiteral("°C"));
    const QJsonObject first = Json(probe.last("corvane/t1/state"));
    // Index 3 is channel 4. The null here is what makes the number after the change mean
    // something.
    QVERIFY(first.value("raw").toArray().at(3).isNull()); // K: not a voltage

    const QString host = sim.path().section(':', 0, 0), simPort = sim.path().section(':', 1);
    QProcess write;
    // One write (-1) to unit 1, holding registers (-t 4), with the address taken from 0 (-0): the
    // value 38 goes to register 223. The bridge has no part in it and can learn of the change only
    // by polling.
    write.start(mbpoll, {"-m", "tcp", "-p", simPort, "-a", "1", "-t", "4", "-0", "-1", "-r", "223", host, "38"});
    QVERIFY(write.waitForFinished(10000));
    QCOMPARE(write.exitCode(), 0);

    // The config is published again on the same topic, so its last message changes from °C to V.
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return Json(p.last(ch4)).value("unit_of_measurement").toString() == QLatin1String("V");
    }),
             qPrintable(bridge.log()));
    QCOMPARE(Json(probe.last(ch4)).value("device_class").toString(), QStringLiteral("voltage"));
    // The log line tells that the bridge noticed the change itself, with no reload in between.
    QVERIFY(bridge.log().contains("module t1 (station 1 on tcp " + sim.path() + "): input types changed"));
    // Every state after the change carries CH4 scaled by +1V (a number), none as K.
    const size_t changedAt = probe.count("corvane/t1/state");
    // The count is taken once the new unit is seen, and three more states are awaited so that the
    // loop below has something to check.
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/t1/state") >= changedAt + 3; }));
    const std::vector<rig::Received> states = probe.messages("corvane/t1/state");
    for (size_t i = changedAt; i < states.size(); ++i) {
        const QJsonValue raw = Json(states[i].payload).value("raw").toArray().at(3);
        QVERIFY2(raw.isDouble(), states[i].payload.c_str());
    }
    const QByteArray scrape = rig::HttpGet(port, "/metrics");
    QVERIFY2(scrape.contains("channel=\"4\",input_type=\"+1V\",module=\"t1\""), scrape.constData());
    // The input type is a label, so a new type makes a new series. The old one has to go, or
    // channel 4 would be reported twice.
    QVERIFY2(!scrape.contains("channel=\"4\",input_type=\"K\""), scrape.constData());
}

void TestBridgeHaE2e::typesFollowOwnWrite()
{
    // On a serial line the bridge owns, its own write of a type is read back
    // and followed.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--address", "1"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-types-pty");
    QVERIFY(probe.connect({"homeassistant/#", "corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    // Only input-type is writable here, and no metrics address is given, as this slot reads MQTT
    // alone.
    QVERIFY(bridge.start(Head(broker.url(), QStringLiteral("homeassistant = true"))
                         + QStringLiteral("[writes]\nallow = true\nitems = [\"input-type\"]\n")
                         + Pty(sim.path(), Module(1, "m1", "items = [\"temp\", \"raw\"]\nunits = { 4 = \"V\" }"))));
    const std::string ch4 = "homeassistant/sensor/corvane_m1_ch4/config";
    QVERIFY2(probe.waitFor([&](rig::Probe &p) { return !p.last(ch4).empty() && p.count("corvane/m1/state") >= 2; }),
             qPrintable(bridge.log()));
    QCOMPARE(Json(probe.last(ch4)).value("unit_of_measurement").toString(), QStringLiteral("°C"));
    // The options of the select are the input types that can be written, and the text sent below
    // has to be one of them.
    QCOMPARE(Json(probe.last("homeassistant/select/corvane_m1_input_type_ch4/config")).value("options").toArray().size(),
             19);

    QVERIFY(probe.publish("corvane/m1/set/input-type:4", "+1V"));
    // Verified and not just ok: the type was read back from the module after the write.
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return Json(ResultFor(p, "corvane/m1/result", "input-type:4").payload).value("verified").toBool();
    }),
             qPrintable(bridge.log()));
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return Json(p.last(ch4)).value("unit_of_measurement").toString() == QLatin1String("V");
    }),
             qPrintable(bridge.log()));
    // Counted after the new unit was seen, so each state from here on must already be under the
    // new type.
    const size_t changedAt = probe.count("corvane/m1/state");
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/m1/state") >= changedAt + 2; }));
    const std::vector<rig::Received> states = probe.messages("corvane/m1/state");
    for (size_t i = changedAt; i < states.size(); ++i) {
        const QJsonObject o = Json(states[i].payload);
        QVERIFY2(o.value("raw").toArray().at(3).isDouble(), states[i].payload.c_str());
        // Being writable, the type is in the state as well, and has to agree with the scaling of
        // raw in the same message.
        QCOMPARE(o.value("input-type").toArray().at(3).toString(), QStringLiteral("+1V"));
    }
}

void TestBridgeHaE2e::gatewayWithoutModule()
{
    // The gateway answers unit 7 with exception 0B: no module, so offline
    // with that reason, never online with empty states.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-0b");
    QVERIFY(probe.connect({"corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    // The simulator serves module 1 alone on this port, and the line polls 1 and 7.
    QVERIFY(bridge.start(Head(broker.url()) + Tcp(sim.path(), Module(1, "t1") + Module(7, "t7"))));
    // Three states of t1 show that the line as a whole works, so the offline of t7 is its own and
    // not that of a dead gateway.
    QVERIFY2(probe.waitFor([](rig::Probe &p) {
        return p.last("corvane/t7/availability") == "offline" && p.count("corvane/t1/state") >= 3;
    }),
             qPrintable(bridge.log()));
    // The address holds a port chosen at run time, so the pattern takes anything up to the closing
    // bracket.
    QVERIFY2(bridge.log().contains(
                 QRegularExpression(QStringLiteral("module t7 \\(station 7 on tcp [^)]*\\): offline after 3 missed "
                                                   "polls: exception 0b"))),
             qPrintable(bridge.log()));
    // Goes through every message and not just the last, since a short online in between would be
    // the fault looked for. The wait above makes sure there is at least one.
    for (const rig::Received &r : probe.messages("corvane/t7/availability"))
        QCOMPARE(r.payload, std::string("offline"));
    // An exception is an answer on the wire, but it must not count as a poll that yields a state.
    QCOMPARE(probe.count("corvane/t7/state"), size_t(0));
    QCOMPARE(probe.last("corvane/t1/availability"), std::string("online"));
}

void TestBridgeHaE2e::reloadLeavesNoGhost()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--address", "1,5"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-ghost");
    QVERIFY(probe.connect({"homeassistant/#", "corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    // Kept the same for both configurations, so the reload changes nothing but the name of station
    // 5.
    const QString head = Head(broker.url(), QStringLiteral("homeassistant = true"));
    QVERIFY(bridge.start(head + Pty(sim.path(), Module(1, "m1") + Module(5, "m5"))));
    // The old name has to be published first. Otherwise its empty topics after the reload would
    // prove nothing, as last is empty for a topic never seen too.
    QVERIFY2(probe.waitFor([](rig::Probe &p) {
        return !p.last("homeassistant/sensor/corvane_m5_ch1/config").empty()
               && p.last("corvane/m5/availability") == "online" && !p.last("homeassistant/sensor/corvane_m1_ch1/config").empty();
    }),
             qPrintable(bridge.log()));

    // Station 5 renamed, in the plant's own language.
    const QString name = QStringLiteral("锅炉 五号");
    // Entity topics carry an id made from the name, while the state topic below carries the name
    // itself. The test derives the id with the bridge's own function.
    const std::string id = bridge::ModuleId(name).toStdString();
    QVERIFY(bridge.reload(head + Pty(sim.path(), Module(1, "m1") + Module(5, name))));
    const std::string renamed = "homeassistant/sensor/corvane_" + id + "_ch1/config";
    QVERIFY2(probe.waitFor([&](rig::Probe &p) { return !p.last(renamed).empty(); }), qPrintable(bridge.log()));
    QCOMPARE(Json(probe.last(renamed)).value("device").toObject().value("name").toString(), name);
    // Two states under the new name show that station 5 is polled again after the reload.
    QVERIFY(probe.waitFor(
        [&](rig::Probe &p) { return p.count("corvane/" + name.toStdString() + "/state") >= 2; }));
    // The old name's configs and availability were cleared...
    QVERIFY2(probe.waitFor([](rig::Probe &p) {
        // A retained message is removed by publishing an empty one on its topic, and that is what
        // the probe sees here.
        return p.last("homeassistant/sensor/corvane_m5_ch1/config").empty()
               && p.last("homeassistant/sensor/corvane_m5_device_temp/config").empty()
               && p.last("corvane/m5/availability").empty();
    }),
             qPrintable(bridge.log()));
    // ...so the broker holds nothing of it for a newcomer.
    rig::Probe late(broker.port(), "probe-ghost-late");
    // A new subscriber gets what the broker has kept, so this probe sees the retained messages
    // without the history the first one has.
    QVERIFY(late.connect({"homeassistant/#", "corvane/#"}));
    // Waits for configs of both modules, so that the retained messages have had time to arrive
    // before the loop looks for leftovers.
    QVERIFY(late.waitFor([&](rig::Probe &p) {
        return !p.last(renamed).empty() && !p.last("homeassistant/sensor/corvane_m1_ch12/config").empty();
    }));
    for (const rig::Received &r : late.messages()) {
        // State messages under the old name are not looked at, only its entities and its
        // availability.
        QVERIFY2(r.topic.find("corvane_m5_") == std::string::npos && r.topic != "corvane/m5/availability",
                 r.topic.c_str());
    }
}

void TestBridgeHaE2e::hostileSets()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--address", "5"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-hostile");
    // The set topics are left out on purpose: with corvane/# the broker would send the large
    // payloads below back to this probe.
    QVERIFY(probe.connect({"corvane/+/result", "corvane/+/state"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Head(broker.url()) + QStringLiteral("[writes]\nallow = true\nitems = [\"k\"]\n")
                         + Pty(sim.path(), Module(5, "m5"))));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/m5/state") >= 2; }), qPrintable(bridge.log()));

    // A payload past 4 KB: refused with a short result, echoed by its size only.
    QVERIFY(probe.publish("corvane/m5/set/k:1", std::string(1 << 20, '7')));
    // A refused request has a result too, so its arrival shows that the bridge has dealt with the
    // message.
    QVERIFY(probe.waitFor([](rig::Probe &p) { return !ResultFor(p, "corvane/m5/result", "k:1").topic.empty(); }));
    const std::string big = ResultFor(probe, "corvane/m5/result", "k:1").payload;
    // The result has to stay far below the size of the payload, or each large message would be
    // answered by another large one.
    QVERIFY2(big.size() < 400, big.c_str());
    // 1 << 20 is 1048576 bytes, which the reason gives in place of the payload.
    QVERIFY(Json(big).value("reason").toString().contains("the payload is 1048576 bytes; a set message takes 4096 at most"));
    QVERIFY(bridge.waitForLog("1048576 bytes"));
    for (const QString &line : bridge.log().split('\n'))
        QVERIFY2(line.size() < 400, qPrintable(line.left(400)));

    // A value of 4 KB is echoed by its start only.
    QVERIFY(probe.publish("corvane/m5/set/k:2", std::string(4000, 'x')));
    // 4000 bytes are within the limit of 4096, so this one is handled as a value, and the value is
    // what has to be shortened in the result.
    QVERIFY(probe.waitFor([](rig::Probe &p) { return !ResultFor(p, "corvane/m5/result", "k:2").topic.empty(); }));
    const std::string longValue = ResultFor(probe, "corvane/m5/result", "k:2").payload;
    QVERIFY2(longValue.size() < 600, longValue.c_str());
    QVERIFY(Json(longValue).value("value").toString().contains("(4000 characters)"));

    // A value that would write a line of its own into the log.
    QVERIFY(probe.publish("corvane/m5/set/k:3", "abc\nmodule x: set k:3 to 9999: done\x1b[2J"));
    QVERIFY(probe.waitFor([](rig::Probe &p) { return !ResultFor(p, "corvane/m5/result", "k:3").topic.empty(); }));
    // The line feed and the escape byte are written as the visible text \n and \x1b, so the whole
    // value stays on one log line.
    QVERIFY(bridge.waitForLog("abc\\nmodule x: set k:3 to 9999: done\\x1b[2J"));
    for (const QString &line : bridge.log().split('\n')) {
        // Had the line feed gone through, the rest of the value would stand at the start of a line
        // and look like a message of the bridge.
        QVERIFY2(!line.startsWith(QLatin1String("module x:")), qPrintable(line));
        QVERIFY2(!line.contains(QChar(0x1b)), qPrintable(line));
    }

    // Three payloads of 10 MB: refused, and the bridge stays small.
    const qint64 before = PeakRssKb(bridge.pid());
    for (int i = 4; i <= 6; ++i)
        QVERIFY(probe.publish("corvane/m5/set/k:" + std::to_string(i), std::string(10 << 20, '1')));
    // k:6 is the last of the three to be sent. Its result is awaited before the second reading,
    // with a longer limit because of the 30 MB to be moved.
    QVERIFY(probe.waitFor([](rig::Probe &p) { return !ResultFor(p, "corvane/m5/result", "k:6").topic.empty(); }, 60000));
    const qint64 after = PeakRssKb(bridge.pid());
    qInfo("bridge peak RSS: %lld kB before three 10 MB set payloads, %lld kB after", before, after);
    // AddressSanitizer keeps freed memory in quarantine (256 MB by default),
    // so a sanitizer build's peak says nothing of the bridge's own bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    constexpr qint64 kBoundKb = qint64(400) * 1024;
#else
    // 80 x 1024 = 81920 kB of growth allowed, against 30 MB of payloads sent.
    constexpr qint64 kBoundKb = qint64(80) * 1024;
#endif
#else
    constexpr qint64 kBoundKb = qint64(80) * 1024;
#endif
    // The growth is bounded, not the peak itself, so the size the bridge had before does not
    // matter. The check on before rules out the -1 of a failed reading.
    QVERIFY2(before > 0 && after - before < kBoundKb,
             qPrintable(QStringLiteral("peak RSS %1 kB before, %2 kB after").arg(before).arg(after)));
    const size_t states = probe.count("corvane/m5/state");
    // More than two further states show that polling goes on after the large messages.
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/m5/state") > states + 2; }));
}

void TestBridgeHaE2e::responseTopic()
{
    // An MQTT 5 request names where its result goes.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--address", "5"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::Probe probe(broker.port(), "probe-response");
    // corvane/# takes in the set topics as well, which the count on k:10 at the end needs: a
    // result sent there would be seen.
    QVERIFY(probe.connect({"corvane/#", "app/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Head(broker.url()) + QStringLiteral("[writes]\nallow = true\nitems = [\"k\"]\n")
                         + Pty(sim.path(), Module(5, "m5"))));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/m5/state") >= 2; }), qPrintable(bridge.log()));

    // Each request has a correlation of its own, so a result can be matched to its request on
    // whichever topic it arrives.
    QVERIFY(PublishRequest(broker.port(), "corvane/m5/set/k:7", "77", "app/replies/42", "c-42"));
    QVERIFY(PublishRequest(broker.port(), "corvane/nosuch/set/k:1", "1", "app/replies/43", "c-43"));
    // The wildcard is legal as a payload property, so the broker passes the request on and the
    // bridge has to judge the topic itself.
    QVERIFY(PublishRequest(broker.port(), "corvane/m5/set/k:8", "88", "app/+/bad", "c-44"));
    // A response topic that is a set topic itself: its result would be a
    // request of its own, and so on.
    QVERIFY(PublishRequest(broker.port(), "corvane/m5/set/k:9", "99", "corvane/m5/set/k:10", "c-45"));
    // k:7 and the unknown module are awaited on their response topics, k:8 and k:9 on the module's
    // own, as theirs cannot be used.
    QVERIFY2(probe.waitFor([](rig::Probe &p) {
        return !p.last("app/replies/42").empty() && !p.last("app/replies/43").empty()
               && !ResultFor(p, "corvane/m5/result", "k:8").topic.empty()
               && !ResultFor(p, "corvane/m5/result", "k:9").topic.empty();
    }),
             qPrintable(bridge.log()));
    const rig::Received done = probe.messages("app/replies/42").back();
    QVERIFY2(Json(done.payload).value("verified").toBool(), done.payload.c_str());
    QCOMPARE(done.correlation, std::string("c-42"));
    // The result goes to one place: with a usable response topic the module's own topic gets
    // nothing.
    QVERIFY(ResultFor(probe, "corvane/m5/result", "k:7").topic.empty());
    // A module of no line has a result all the same on the response topic.
    const rig::Received none = probe.messages("app/replies/43").back();
    QVERIFY(Json(none.payload).value("reason").toString().contains("no module nosuch"));
    QCOMPARE(none.correlation, std::string("c-43"));
    // A response topic with a wildcard cannot be published to: the module's own.
    QCOMPARE(ResultFor(probe, "corvane/m5/result", "k:8").correlation, std::string("c-44"));
    QVERIFY(bridge.log().contains("response topic \"app/+/bad\" is not a topic a result can go to"));
    // The correlation is kept when the result falls back to the module's own topic, so the
    // requester can still find it there.
    QCOMPARE(ResultFor(probe, "corvane/m5/result", "k:9").correlation, std::string("c-45"));
    QVERIFY(bridge.log().contains("response topic \"corvane/m5/set/k:10\" is not a topic a result can go to"));
    QVERIFY(ResultFor(probe, "corvane/m5/result", "k:10").topic.empty());
    // Nothing was published on the set topic, no result for k:10 exists and the log knows of no
    // such request, so the chain did not start.
    QCOMPARE(probe.count("corvane/m5/set/k:10"), size_t(0));
    QVERIFY(!bridge.log().contains("set \"k:10\""));
}

void TestBridgeHaE2e::metricsWithIdleClients()
{
    // Idle connections and clients that send a byte now and then never stop
    // the scrapes.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Head(broker.url(), {}, QStringLiteral("\"127.0.0.1:0\"")) + Tcp(sim.path(), Module(1, "t1"))));
    const int port = bridge.metricsPort();
    QVERIFY2(port > 0, qPrintable(bridge.log()));
    // Waits until the module is online, so the scrapes below run against a bridge that is up and
    // polling.
    QVERIFY2(rig::WaitUntil([&] { return rig::HttpGet(port, "/metrics").contains("corvane_module_online{module=\"t1\"} 1"); },
                            20000),
             qPrintable(bridge.log()));

    // Gives a connected socket, or closes it and gives -1. The port is the bridge's metrics port
    // on loopback.
    auto connectTo = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? fd : (::close(fd), -1);
    };
    std::vector<int> idle, slow;
    // These twelve connect and send nothing until they are closed at the end.
    for (int i = 0; i < 12; ++i)
        idle.push_back(connectTo());
    for (int i = 0; i < 4; ++i) {
        slow.push_back(connectTo());
        // The first byte of GET. The thread sends the rest, so each of the four holds a request
        // that has begun but is not complete. A failed connection shows here too, as writing to -1
        // fails.
        QVERIFY(::write(slow.back(), "G", 1) == 1);
    }
    // Atomic because the thread reads it while this function sets it.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const char *request = "ET /metrics HTTP/1.0\r\n\r\n";
        // One byte to each slow socket about once a second, 50 x 20 ms. The 24 bytes would take
        // some 24 seconds, so the requests are unfinished while the scrapes run.
        for (size_t i = 0; !stop && i < strlen(request); ++i) {
            for (int fd : slow)
                (void)::write(fd, request + i, 1);
            // The second is slept in short pieces, so the thread sees stop within about 20 ms and
            // join does not wait long.
            for (int t = 0; t < 50 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Three scrapes one after the other, each on time although all sixteen other connections are
    // still open.
    for (int round = 0; round < 3; ++round) {
        const QByteArray scrape = rig::HttpGet(port, "/metrics");
        QVERIFY2(scrape.contains("corvane_mqtt_connected"), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    stop = true;
    // The thread has to end before the sockets are closed, or it could write to a descriptor that
    // is closed or already used for something else.
    trickle.join();
    for (int fd : idle)
        ::close(fd);
    for (int fd : slow)
        ::close(fd);
}

void TestBridgeHaE2e::sighupOntoFifo()
{
    // The file replaced by a FIFO, then SIGHUP: refused at once, with its
    // reason in the log; the bridge goes on and SIGTERM still stops it.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim sim({"--tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QTemporaryDir dir;
    // The bridge is started directly on a file of the test's own, because the file itself is going
    // to be replaced.
    const QString path = dir.filePath("bridge.toml");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((Head(broker.url()) + Tcp(sim.path(), Module(1, "t1"))).toUtf8());
    // Closed first, so that the whole configuration is on disk when the bridge reads it.
    f.close();
    rig::Probe probe(broker.port(), "probe-fifo");
    QVERIFY(probe.connect({"corvane/+/state"}));
    QProcess bridge;
    // Both output channels come as one stream, so the log is found whichever of them it is written
    // to.
    bridge.setProcessChannelMode(QProcess::MergedChannels);
    bridge.start(QStringLiteral(CORVANE_BRIDGE_PATH), {"--config", path});
    QVERIFY(bridge.waitForStarted(10000));
    QString log;
    // Gathers output as it comes and searches all of it so far, so a line that arrived during an
    // earlier wait is still found.
    auto logHas = [&](const QString &text) {
        return rig::WaitUntil(
            [&] {
                // No event loop runs here, so this call with no waiting time is what lets QProcess
                // take in the pending output.
                bridge.waitForReadyRead(0);
                log += QString::fromUtf8(bridge.readAll());
                return log.contains(text);
            },
            20000);
    };
    QVERIFY(probe.waitFor([](rig::Probe &p) { return p.count("corvane/t1/state") >= 2; }));

    // mkfifo fails on a path that exists, so the file has to go first.
    QVERIFY(QFile::remove(path));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A bridge that simply opened the path would hang in the reload.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // The signal goes to the process started above and asks it to read its file again.
    QVERIFY(::kill(pid_t(bridge.processId()), SIGHUP) == 0);
    QVERIFY2(logHas(path + ": cannot read: a FIFO, not a regular file"), qPrintable(log));
    QVERIFY(logHas(QStringLiteral("reload of %1 refused; the running configuration stays").arg(path)));
    // Counted after the refusal is in the log, so the new states come from the configuration that
    // stayed.
    const size_t states = probe.count("corvane/t1/state");
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/t1/state") > states + 2; }));

    // On Unix this sends SIGTERM.
    bridge.terminate();
    QVERIFY(bridge.waitForFinished(15000));
    // NormalExit together with code 0 means that the bridge ended by itself and was not killed by
    // the signal.
    QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bridge.exitCode(), 0);
}

// No window is opened by the test or the bridge, so a core application is enough.
QTEST_GUILESS_MAIN(TestBridgeHaE2e)
#include "test_bridge_ha_e2e.moc"
