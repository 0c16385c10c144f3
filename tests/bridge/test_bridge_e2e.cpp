// corvane-bridge end to end with real parts: a Mosquitto broker on a loopback
// port, corvane-sim on a pty (modules 1 and 5) and behind its TCP side
// (module 1), the bridge as its own process, and an MQTT client that
// subscribes as a consumer would.
#include "bridge/metrics.h"
#include "bridge/ownerloop.h"
#include "bridge/publisher.h"
#include "bridge/samplequeue.h"
#include "support/brokerrig.h"
#include "support/programrun.h"
#include "support/simprocess.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <future>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <map>
#include <thread>

using rig::Json;

class TestBridgeE2e : public QObject {
    Q_OBJECT

private slots:
    void statesAndAvailability();
    void metrics();
    void writes();
    void brokerRestart();
    void brokerStoppedMidPublish();
    void setFlood();
    void setsWhileTheOwnerIsBehind();
    void portUnplugged();
    void gatewayClosedBetweenPolls();
    void reloadWithNewBroker();
    void stopWhileTheBrokerIsSilent();
};

namespace {

// The temp list of a state message in tenths, the failure marker for null.
QVector<int> Tenths(const QJsonArray &temps)
{
    QVector<int> v;
    for (const QJsonValue t : temps)
        v << (t.isNull() ? -2048 : int(std::lround(t.toDouble() * 10)));
    return v;
}

QString Config(const QString &url, const QString &ptyPath, const QString &tcp, const QString &extra = {},
               const QString &clientId = QStringLiteral("e2e"))
{
    QString c = QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"%2\"\n%3\n").arg(url, clientId, extra);
    if (!extra.contains(QLatin1String("[metrics]")))
        c += QStringLiteral("[metrics]\nlisten = \"\"\n"); // no fixed port shared with other runs
    if (!ptyPath.isEmpty())
        c += QStringLiteral("[[line]]\nport = \"%1\"\ntimeout = 100\n"
                            "[[line.module]]\nstation = 1\nname = \"m1\"\ninterval = 0.2\n"
                            "[[line.module]]\nstation = 5\nname = \"m5\"\ninterval = 0.2\n")
                 .arg(ptyPath);
    if (!tcp.isEmpty())
        c += QStringLiteral("[[line]]\ntcp = \"%1\"\ntimeout = 100\n"
                            "[[line.module]]\nstation = 1\nname = \"t1\"\ninterval = 0.2\n")
                 .arg(tcp);
    return c;
}

// The seqs in the order they first arrived: a repeat (QoS 1 is at least
// once) left out.
std::vector<qint64> FirstSeen(const std::vector<qint64> &seqs)
{
    std::vector<qint64> first;
    QSet<qint64> seen;
    for (qint64 s : seqs) {
        if (!seen.contains(s))
            first.push_back(s);
        seen.insert(s);
    }
    return first;
}

// The seq of every state message on topic, in arrival order.
std::vector<qint64> Seqs(rig::Probe &p, const std::string &topic)
{
    std::vector<qint64> s;
    for (const rig::Received &r : p.messages(topic))
        s.push_back(qint64(Json(r.payload).value("seq").toDouble()));
    return s;
}

} // namespace

void TestBridgeE2e::statesAndAvailability()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim pty({"--address", "1,5"});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    e2e::LoggedSim tcp({"--tcp", "0"});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));

    rig::Probe probe(broker.port(), "probe-states");
    QVERIFY(probe.connect({"corvane/#", "homeassistant/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), pty.path(), tcp.path(), QStringLiteral("homeassistant = true"))));

    const std::vector<std::string> modules{"m1", "m5", "t1"};
    QVERIFY2(probe.waitFor(
                 [&](rig::Probe &p) {
                     return std::all_of(modules.begin(), modules.end(),
                                        [&](const std::string &m) { return p.count("corvane/" + m + "/state") >= 8; });
                 },
                 30000),
             qPrintable(bridge.log()));
    QCOMPARE(probe.last("corvane/bridge/e2e/status"), std::string("online"));

    const QSet<QVector<int>> ptyReplies = e2e::TwelveRegisterReplies(pty.log(), e2e::Registers::Signed);
    const QSet<QVector<int>> tcpReplies = e2e::TwelveRegisterReplies(tcp.log(), e2e::Registers::Signed);
    for (const std::string &m : modules) {
        QCOMPARE(probe.last("corvane/" + m + "/availability"), std::string("online"));
        const std::vector<rig::Received> states = probe.messages("corvane/" + m + "/state");
        qint64 seq = -1;
        std::vector<double> gaps;
        QDateTime previous;
        for (const rig::Received &r : states) {
            const QJsonObject o = Json(r.payload);
            // seq counts up by one per module; time is ISO 8601 UTC.
            const qint64 s = qint64(o.value("seq").toDouble());
            if (seq >= 0)
                QCOMPARE(s, seq + 1);
            seq = s;
            const QDateTime t = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
            QVERIFY2(t.isValid() && t.timeSpec() == Qt::UTC, r.payload.c_str());
            if (previous.isValid())
                gaps.push_back(double(previous.msecsTo(t)) / 1000.0);
            previous = t;
            // The twelve values are one of the simulator's replies, exactly.
            const QJsonArray temps = o.value("temp").toArray();
            QCOMPARE(temps.size(), 12);
            QVERIFY2((m[0] == 't' ? tcpReplies : ptyReplies).contains(Tenths(temps)), r.payload.c_str());
            // CH7 has nothing connected: null, with its status beside it.
            QVERIFY(temps.at(6).isNull());
            QCOMPARE(o.value("temp-status").toArray().at(6).toString(), QStringLiteral("sensor failed"));
            QVERIFY(std::abs(o.value("device-temp").toDouble() - 31.5) < 3);
        }
        // One state each interval (0.2 s): the middle gap, not the extremes.
        std::sort(gaps.begin(), gaps.end());
        const double median = gaps.at(gaps.size() / 2);
        QVERIFY2(median > 0.1 && median < 0.5, qPrintable(QString::number(median)));
    }
    // Discovery: a retained sensor per channel, the unit from the input type,
    // available while both the module and its bridge are.
    const QJsonObject ch4 = Json(probe.last("homeassistant/sensor/corvane_m5_ch4/config"));
    QCOMPARE(ch4.value("state_topic").toString(), QStringLiteral("corvane/m5/state"));
    QCOMPARE(ch4.value("value_template").toString(), QStringLiteral("{{ value_json.temp[3] }}"));
    QCOMPARE(ch4.value("unit_of_measurement").toString(), QStringLiteral("°C"));
    QCOMPARE(ch4.value("device").toObject().value("hw_version").toString(), QStringLiteral("23101"));
    const QJsonArray availability = ch4.value("availability").toArray();
    QCOMPARE(availability.size(), 2);
    QCOMPARE(availability.at(1).toObject().value("topic").toString(), QStringLiteral("corvane/bridge/e2e/status"));
    QCOMPARE(ch4.value("availability_mode").toString(), QStringLiteral("all"));
    // CH11 is 4~20 mA: its unit is the user's, and none is configured.
    const QJsonObject ch11 = Json(probe.last("homeassistant/sensor/corvane_m1_ch11/config"));
    QVERIFY(!ch11.isEmpty());
    QVERIFY(!ch11.contains("unit_of_measurement"));

    // A stopped simulator: its module goes offline after three missed polls,
    // while the other line goes on at its own pace.
    QVERIFY(::kill(pid_t(tcp.pid()), SIGSTOP) == 0);
    const size_t m1Before = probe.count("corvane/m1/state");
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.last("corvane/t1/availability") == "offline"; }, 20000),
             qPrintable(bridge.log()));
    QVERIFY2(bridge.log().contains("module t1 (station 1 on tcp " + tcp.path() + "): offline after 3 missed polls"),
             qPrintable(bridge.log()));
    const size_t t1Stopped = probe.count("corvane/t1/state");
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/m1/state") >= m1Before + 5; }, 20000));
    QCOMPARE(probe.count("corvane/t1/state"), t1Stopped);
    QCOMPARE(probe.last("corvane/m1/availability"), std::string("online"));

    QVERIFY(::kill(pid_t(tcp.pid()), SIGCONT) == 0);
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.last("corvane/t1/availability") == "online"; }, 60000),
             qPrintable(bridge.log()));
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/t1/state") > t1Stopped; }, 20000));

    // The bridge leaves its status offline behind it.
    QCOMPARE(bridge.stop(), 0);
    QVERIFY(probe.waitFor([](rig::Probe &p) { return p.last("corvane/bridge/e2e/status") == "offline"; }, 20000));
}

void TestBridgeE2e::metrics()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim pty({"--address", "1,5"});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    e2e::LoggedSim tcp({"--tcp", "0"});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));
    rig::Probe probe(broker.port(), "probe-metrics");
    QVERIFY(probe.connect({"corvane/+/state", "corvane/+/availability"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), pty.path(), tcp.path(),
                                QStringLiteral("[metrics]\nlisten = \"127.0.0.1:0\""))));
    const int port = bridge.metricsPort(); // the system's choice: no race with other tests for a "free" one
    QVERIFY2(port > 0, qPrintable(bridge.log()));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/t1/state") >= 3 && p.count("corvane/m5/state") >= 3; }),
             qPrintable(bridge.log()));

    const QByteArray scrape = rig::HttpGet(port, "/metrics");
    const QString pt100 = QStringLiteral("PT100三线");
    // Gauges by module, channel and input type; CH4 is a K thermocouple.
    const auto ch1 = rig::Series(scrape, QStringLiteral("corvane_channel_value{channel=\"1\",input_type=\"%1\",module=\"m5\"}").arg(pt100));
    QVERIFY2(ch1 && *ch1 > 10 && *ch1 < 40, scrape.constData());
    const auto ch4 = rig::Series(scrape, QStringLiteral("corvane_channel_value{channel=\"4\",input_type=\"K\",module=\"t1\"}"));
    QVERIFY2(ch4 && *ch4 > 300 && *ch4 < 400, scrape.constData());
    // The failed sensor's series is not there at all.
    QVERIFY2(!scrape.contains("channel=\"7\""), scrape.constData());
    // Requests by line and outcome, latency by line, the buffer.
    const auto okPty = rig::Series(scrape, QStringLiteral("corvane_requests_total{line=\"%1\",outcome=\"ok\"}").arg(pty.path()));
    QVERIFY2(okPty && *okPty >= 6, scrape.constData());
    QVERIFY(rig::Series(scrape, QStringLiteral("corvane_requests_total{line=\"tcp %1\",outcome=\"ok\"}").arg(tcp.path())));
    const auto latencyCount =
        rig::Series(scrape, QStringLiteral("corvane_reply_latency_seconds_count{line=\"%1\"}").arg(pty.path()));
    QVERIFY2(latencyCount && *latencyCount >= 6, scrape.constData());
    QVERIFY(rig::Series(scrape, QStringLiteral("corvane_mqtt_buffer_depth")));
    QCOMPARE(rig::Series(scrape, QStringLiteral("corvane_mqtt_buffer_dropped_total")).value_or(-1), 0.0);
    QCOMPARE(rig::Series(scrape, QStringLiteral("corvane_module_online{module=\"t1\"}")).value_or(-1), 1.0);

    // An offline module's series go; its missed polls are counted.
    QVERIFY(::kill(pid_t(tcp.pid()), SIGSTOP) == 0);
    QVERIFY(probe.waitFor([](rig::Probe &p) { return p.last("corvane/t1/availability") == "offline"; }, 20000));
    const QByteArray after = rig::HttpGet(port, "/metrics");
    ::kill(pid_t(tcp.pid()), SIGCONT);
    for (const QByteArray &series : after.split('\n'))
        QVERIFY2(!(series.startsWith("corvane_channel_value{") && series.contains("module=\"t1\"")), series.constData());
    QCOMPARE(rig::Series(after, QStringLiteral("corvane_module_online{module=\"t1\"}")).value_or(-1), 0.0);
    const auto noReply =
        rig::Series(after, QStringLiteral("corvane_requests_total{line=\"tcp %1\",outcome=\"no_reply\"}").arg(tcp.path()));
    QVERIFY2(noReply && *noReply >= 3, after.constData());
    // The other line's series stay.
    QVERIFY(after.contains("module=\"m1\""));
}

void TestBridgeE2e::writes()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim pty({"--address", "1,5"});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    rig::Probe probe(broker.port(), "probe-writes");
    QVERIFY(probe.connect({"corvane/+/result", "corvane/+/state"}));
    const QString allowed = QStringLiteral("[writes]\nallow = true\nitems = [\"k\", \"relay-high\", \"relay\"]\n");
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), pty.path(), QString(), allowed)));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/m5/state") >= 2; }), qPrintable(bridge.log()));

    auto writesInLog = [&] { return pty.log().count(QRegularExpression(QStringLiteral("RX 0[15] (06|10) "))); };
    auto resultFor = [&](const std::string &module, const QString &item) {
        for (const rig::Received &r : probe.messages("corvane/" + module + "/result")) {
            if (Json(r.payload).value("item").toString() == item)
                return r;
        }
        return rig::Received{};
    };

    // Written, read back and reported, with the request's correlation data.
    QVERIFY(probe.publish("corvane/m5/set/k:3", "1234", false, "corr-1"));
    QVERIFY2(probe.waitFor([&](rig::Probe &) { return !resultFor("m5", "k:3").topic.empty(); }),
             qPrintable(bridge.log()));
    rig::Received k3 = resultFor("m5", "k:3");
    QJsonObject o = Json(k3.payload);
    QVERIFY2(o.value("ok").toBool() && o.value("verified").toBool(), k3.payload.c_str());
    QCOMPARE(k3.correlation, std::string("corr-1"));
    QVERIFY2(pty.log().contains("RX 05 06 06 06 04 D2"), qPrintable(pty.log().right(2000)));
    const qsizetype afterGood = writesInLog();

    // A relay switch cannot be read back: written, not verified; an id from JSON.
    QVERIFY(probe.publish("corvane/m1/set/relay:4", R"({"value": "on", "id": 17})"));
    QVERIFY(probe.waitFor([&](rig::Probe &) { return !resultFor("m1", "relay:4").topic.empty(); }));
    o = Json(resultFor("m1", "relay:4").payload);
    QVERIFY(o.value("ok").toBool());
    QVERIFY(o.value("written").toBool());
    QVERIFY(!o.value("verified").toBool());
    QCOMPARE(o.value("id").toInt(), 17);
    QCOMPARE(writesInLog(), afterGood + 1);

    // A bad value and an item not allowed write nothing.
    const struct {
        const char *module, *item, *payload, *reason;
    } refused[] = {
        {"m5", "k:2", "70000", "k accepts whole numbers"},
        {"m5", "k:6", R"({"value": 1000.5})", "k accepts whole numbers from 1 to 65535, got 1000.5"},
        {"m5", "k:7", "-5", "k accepts whole numbers from 1 to 65535, got -5"},
        {"m5", "relay-high:9", "20", "9"},
        {"m1", "offset:1", "1.0", "not among the writable items"},
        {"m1", "address", "7", "not among the writable items"},
        {"nosuch", "k:1", "5", "no module nosuch"},
    };
    const qsizetype beforeRefused = writesInLog();
    for (const auto &r : refused) {
        QVERIFY(probe.publish(std::string("corvane/") + r.module + "/set/" + r.item, r.payload));
        if (std::string(r.module) == "nosuch")
            continue; // no module: no result topic of its own
        QVERIFY2(probe.waitFor([&](rig::Probe &) { return !resultFor(r.module, r.item).topic.empty(); }), r.item);
        o = Json(resultFor(r.module, r.item).payload);
        QVERIFY(!o.value("ok").toBool(true));
        QVERIFY(!o.value("written").toBool(true));
        QVERIFY2(o.value("reason").toString().contains(r.reason), qPrintable(o.value("reason").toString()));
    }
    // A retained set message is ignored; the good one after it shows it was seen.
    QVERIFY(probe.publish("corvane/m1/set/k:2", "999", true));
    QVERIFY(probe.publish("corvane/m1/set/k:1", "4321"));
    QVERIFY(probe.waitFor([&](rig::Probe &) { return !resultFor("m1", "k:1").topic.empty(); }));
    QVERIFY(bridge.waitForLog("retained set message for \"k:2\" ignored"));
    QVERIFY(resultFor("m1", "k:2").topic.empty());
    QCOMPARE(writesInLog(), beforeRefused + 1);
    QVERIFY(!pty.log().contains("RX 01 06 06 05 03 E7"));
    QVERIFY(probe.publish("corvane/m1/set/k:2", "", true)); // clear it at the broker

    // Writes switched off by a reload: nothing is written, the lines go on,
    // seq goes on.
    const qint64 seqBefore = Seqs(probe, "corvane/m5/state").back();
    QVERIFY(bridge.reload(Config(broker.url(), pty.path(), QString(), QStringLiteral("[writes]\nallow = false\n"))));
    QVERIFY2(bridge.waitForLog("reloaded: 1 lines kept, 0 started"), qPrintable(bridge.log()));
    const qsizetype beforeOff = writesInLog();
    QVERIFY(probe.publish("corvane/m5/set/k:4", "100"));
    QVERIFY(probe.waitFor([&](rig::Probe &) { return !resultFor("m5", "k:4").topic.empty(); }));
    o = Json(resultFor("m5", "k:4").payload);
    QVERIFY(!o.value("ok").toBool(true));
    QVERIFY(o.value("reason").toString().contains("not allowed"));
    QCOMPARE(writesInLog(), beforeOff);
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return Seqs(p, "corvane/m5/state").back() > seqBefore + 2; }));
    const std::vector<qint64> seqs = Seqs(probe, "corvane/m5/state");
    for (size_t i = 1; i < seqs.size(); ++i)
        QCOMPARE(seqs[i], seqs[i - 1] + 1);

    // A bad file is refused and the running one kept.
    QVERIFY(bridge.reload(QStringLiteral("[[line]]\nport = 3\n")));
    QVERIFY(bridge.waitForLog("reload of "));
    QVERIFY(bridge.log().contains(": line[1].port: must be a string"));
    const size_t count = probe.count("corvane/m5/state");
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/m5/state") > count + 2; }));
}

void TestBridgeE2e::brokerRestart()
{
    rig::Broker broker(true);
    QVERIFY(broker.start());
    e2e::LoggedSim simA({"--address", "1"});
    QVERIFY2(simA.start(), qPrintable(simA.error()));
    e2e::LoggedSim simB({"--address", "1"});
    QVERIFY2(simB.start(), qPrintable(simB.error()));

    // A consumer with a kept session: the broker holds its QoS 1 messages.
    auto probe = std::make_unique<rig::Probe>(broker.port(), "probe-restart", false);
    QVERIFY(probe->connect({"corvane/+/state"}));
    auto line = [](const QString &path, const char *name) {
        return QStringLiteral("[[line]]\nport = \"%1\"\ntimeout = 100\n[[line.module]]\nstation = 1\nname = \"%2\"\n"
                              "interval = 0.2\n")
            .arg(path, QLatin1String(name));
    };
    rig::BridgeProcess a(CORVANE_BRIDGE_PATH), b(CORVANE_BRIDGE_PATH);
    QVERIFY(a.start(QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"big\"\nbuffer = 10000\n"
                                   "[metrics]\nlisten = \"127.0.0.1:0\"\n")
                        .arg(broker.url())
                    + line(simA.path(), "kept")));
    QVERIFY(b.start(QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"small\"\nbuffer = 4\n"
                                   "[metrics]\nlisten = \"127.0.0.1:0\"\n")
                        .arg(broker.url())
                    + line(simB.path(), "dropped")));
    QVERIFY2(probe->waitFor([](rig::Probe &p) { return p.count("corvane/kept/state") >= 3 && p.count("corvane/dropped/state") >= 3; }),
             qPrintable(a.log() + b.log()));
    const int portA = a.metricsPort(), portB = b.metricsPort();
    QVERIFY(portA > 0 && portB > 0);

    // The broker goes away until the big buffer holds a dozen samples and the
    // small one has dropped some.
    broker.stop();
    auto depth = [](int port) {
        return rig::Series(rig::HttpGet(port, "/metrics"), QStringLiteral("corvane_mqtt_buffer_depth")).value_or(0);
    };
    auto drops = [](int port) {
        return rig::Series(rig::HttpGet(port, "/metrics"), QStringLiteral("corvane_mqtt_buffer_dropped_total")).value_or(0);
    };
    QVERIFY(rig::WaitUntil([&] { return depth(portA) >= 12 && drops(portB) >= 4; }, 30000));
    QVERIFY(broker.start());
    QVERIFY(probe->reconnect(30000));
    // Everything waiting goes out: both buffers empty, and fresh samples after.
    QVERIFY2(rig::WaitUntil([&] { return depth(portA) == 0 && depth(portB) == 0; }, 30000), qPrintable(a.log()));
    const auto dropped = qint64(drops(portB));
    const qint64 lastA = Seqs(*probe, "corvane/kept/state").back();
    QVERIFY2(probe->waitFor([&](rig::Probe &p) { return Seqs(p, "corvane/kept/state").back() > lastA + 3; }, 30000),
             qPrintable(QStringLiteral("last %1 of %2\n").arg(lastA).arg(probe->count("corvane/kept/state")) + a.log()));
    const qint64 lastB = Seqs(*probe, "corvane/dropped/state").back();
    QVERIFY(probe->waitFor([&](rig::Probe &p) { return Seqs(p, "corvane/dropped/state").back() > lastB + 3; }, 30000));

    // Within the buffer: every sample, in order (a repeat around the restart
    // is allowed, QoS 1 being at least once).
    const std::vector<qint64> kept = FirstSeen(Seqs(*probe, "corvane/kept/state"));
    for (size_t i = 1; i < kept.size(); ++i)
        QVERIFY2(kept[i] == kept[i - 1] + 1, qPrintable(QStringLiteral("%1 after %2").arg(kept[i]).arg(kept[i - 1])));
    // Past the small buffer: in order still, and the samples missing are the drops counted.
    const std::vector<qint64> small = FirstSeen(Seqs(*probe, "corvane/dropped/state"));
    QVERIFY(std::is_sorted(small.begin(), small.end()));
    const qint64 missing = (small.back() - small.front() + 1) - qint64(small.size());
    QVERIFY(dropped >= 4);
    QCOMPARE(missing, dropped);
    QVERIFY2(b.log().contains("mqtt: connected"), qPrintable(b.log()));
}

void TestBridgeE2e::brokerStoppedMidPublish()
{
    // A stock broker (Nagle's delay on) that keeps its sessions on disk as
    // they change: killed, it comes back with the consumer's subscription.
    rig::BrokerOptions options;
    options.persistence = true;
    options.saveOnChange = true;
    options.tcpNoDelay = false;
    rig::Broker broker(options);
    QVERIFY(broker.start());
    e2e::LoggedSim pty({"--address", "1,5"});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    auto probe = std::make_unique<rig::Probe>(broker.port(), "probe-mid-publish", false);
    QVERIFY(probe->connect({"corvane/+/state"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), pty.path(), QString(),
                                QStringLiteral("[metrics]\nlisten = \"127.0.0.1:0\""))));
    const int port = bridge.metricsPort();
    QVERIFY2(port > 0, qPrintable(bridge.log()));
    QVERIFY2(probe->waitFor([](rig::Probe &p) { return p.count("corvane/m1/state") >= 3 && p.count("corvane/m5/state") >= 3; }),
             qPrintable(bridge.log()));
    auto depth = [&] {
        return rig::Series(rig::HttpGet(port, "/metrics"), QStringLiteral("corvane_mqtt_buffer_depth")).value_or(-1);
    };

    // Stopped while the bridge publishes: what it sends now is in flight,
    // written to the connection and never acknowledged; the buffer fills past
    // the window behind it.
    QVERIFY(::kill(pid_t(broker.pid()), SIGSTOP) == 0);
    QVERIFY2(rig::WaitUntil([&] { return depth() >= 40; }, 60000), qPrintable(bridge.log()));
    // Killed: the connection goes with everything in flight on it.
    broker.kill();
    QVERIFY(rig::WaitUntil([&] { return !probe->connected(); }, 30000));
    QVERIFY(broker.start());
    QVERIFY(probe->reconnect(30000));
    QVERIFY2(bridge.waitForLog("mqtt: lost"), qPrintable(bridge.log()));
    QVERIFY2(rig::WaitUntil([&] { return depth() == 0; }, 30000), qPrintable(bridge.log()));
    for (const char *module : {"corvane/m1/state", "corvane/m5/state"}) {
        const qint64 last = Seqs(*probe, module).back();
        QVERIFY2(probe->waitFor([&](rig::Probe &p) { return Seqs(p, module).back() > last + 3; }, 30000),
                 qPrintable(bridge.log()));
        // Every sample, once, in order: what was in flight was given back
        // and sent again (a repeat of those is what QoS 1 allows, no more).
        const std::vector<qint64> all = Seqs(*probe, module);
        const std::vector<qint64> first = FirstSeen(all);
        for (size_t i = 1; i < first.size(); ++i)
            QVERIFY2(first[i] == first[i - 1] + 1,
                     qPrintable(QStringLiteral("%1: %2 after %3\n").arg(module).arg(first[i]).arg(first[i - 1])
                                + bridge.log()));
        QVERIFY2(all.size() - first.size() <= 16, qPrintable(QString::number(all.size() - first.size())));
    }
    // The same run of the bridge throughout.
    const QString boot = Json(probe->messages("corvane/m1/state").front().payload).value("boot").toString();
    QVERIFY(!boot.isEmpty());
    QCOMPARE(Json(probe->last("corvane/m1/state")).value("boot").toString(), boot);
}

void TestBridgeE2e::setFlood()
{
    // 1000 set messages a second for 5 s at a line that writes a few dozen:
    // every one is answered (written, "busy", or "not written: the bridge is
    // reloading" for those queued when a reload restarts the line), while the
    // polls, the states, /metrics and SIGTERM go on.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim pty({"--address", "1,5"});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    rig::Probe probe(broker.port(), "probe-flood");
    QVERIFY(probe.connect({"corvane/+/result", "corvane/+/state"}));
    const int port = rig::FreePort();
    const QString extra = QStringLiteral("[writes]\nallow = true\nitems = [\"k\"]\n[metrics]\nlisten = \"127.0.0.1:%1\"\n").arg(port);
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), pty.path(), QString(), extra)));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/m1/state") >= 2; }), qPrintable(bridge.log()));

    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"), {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1",
                                                "-t", "corvane/m1/set/k:3", "-l"});
    QVERIFY(pub.waitForStarted(10000));
    constexpr int kCount = 5000;
    const size_t statesBefore = probe.count("corvane/m5/state");
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000 * i));
        pub.write(QStringLiteral("{\"value\": \"%1\", \"id\": %2}\n").arg(1000 + i % 100).arg(i).toUtf8());
        if (i == kCount / 2) // the line's settings change: it starts again
            QVERIFY(bridge.reload(Config(broker.url(), pty.path(), QString(), extra).replace("timeout = 100", "timeout = 120")));
        if (i % 100 == 0)
            pub.waitForBytesWritten(0);
    }
    pub.closeWriteChannel();
    QVERIFY(pub.waitForFinished(30000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Polls went on: m5, on the same line, at 0.2 s.
    const size_t statesDuring = probe.count("corvane/m5/state") - statesBefore;
    QVERIFY2(statesDuring >= 5, qPrintable(QStringLiteral("%1 states in %2 s\n").arg(statesDuring).arg(seconds) + bridge.log()));

    std::map<int, QJsonObject> results;
    auto collect = [&] {
        for (const rig::Received &r : probe.messages("corvane/m1/result")) {
            const QJsonObject o = Json(r.payload);
            results[o.value("id").toInt(-1)] = o;
        }
        return results.size() >= size_t(kCount);
    };
    QVERIFY2(rig::WaitUntil(collect, 120000), qPrintable(QStringLiteral("%1 results of %2\n").arg(results.size()).arg(kCount) + bridge.log().right(4000)));
    int written = 0, busy = 0, reloading = 0;
    for (const auto &[id, o] : results) {
        QVERIFY2(id >= 0 && id < kCount, qPrintable(QString::number(id)));
        if (o.value("ok").toBool())
            ++written;
        else if (o.value("reason").toString() == QLatin1String("busy"))
            ++busy;
        else if (o.value("reason").toString() == QLatin1String("not written: the bridge is reloading"))
            ++reloading;
        else
            QFAIL(qPrintable(QJsonDocument(o).toJson()));
    }
    qInfo("%d set messages in %.1f s: %d written, %d busy, %d not written (reloading); %zu states of m5", kCount,
          seconds, written, busy, reloading, statesDuring);
    QVERIFY2(written > 0 && busy > 0 && reloading > 0,
             qPrintable(QStringLiteral("written %1, busy %2, reloading %3").arg(written).arg(busy).arg(reloading)));
    QVERIFY(bridge.log().contains("reloaded: 0 lines kept, 1 started"));
    // Still polling, still publishing, /metrics current; SIGTERM stops it.
    const size_t after = probe.count("corvane/m5/state");
    QVERIFY(probe.waitFor([&](rig::Probe &p) { return p.count("corvane/m5/state") > after + 2; }));
    QCOMPARE(rig::Series(rig::HttpGet(port, "/metrics"), QStringLiteral("corvane_mqtt_connected")).value_or(-1), 1.0);

    // SIGTERM with the line's queue full: what it had not written is answered too.
    QProcess burst;
    burst.start(QStringLiteral("mosquitto_pub"), {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-q", "1",
                                                  "-t", "corvane/m1/set/k:3", "-l"});
    QVERIFY(burst.waitForStarted(10000));
    for (int i = kCount; i < kCount + 200; ++i)
        burst.write(QStringLiteral("{\"value\": \"%1\", \"id\": %2}\n").arg(1000 + i % 100).arg(i).toUtf8());
    burst.closeWriteChannel();
    QVERIFY(burst.waitForFinished(30000));
    auto busyAfter = [&] {
        for (const rig::Received &r : probe.messages("corvane/m1/result")) {
            const QJsonObject o = Json(r.payload);
            if (o.value("id").toInt() >= kCount && o.value("reason").toString() == QLatin1String("busy"))
                return true;
        }
        return false;
    };
    QVERIFY2(rig::WaitUntil(busyAfter, 30000), qPrintable(bridge.log().right(3000)));
    QCOMPARE(bridge.stop(), 0);
    int stopping = 0;
    for (const rig::Received &r : probe.messages("corvane/m1/result"))
        stopping += Json(r.payload).value("reason").toString() == QLatin1String("not written: the bridge is stopping");
    QVERIFY2(stopping > 0, qPrintable(bridge.log().right(3000)));
}

void TestBridgeE2e::setsWhileTheOwnerIsBehind()
{
    // The owner thread held up (a reload waiting for a broker that stopped)
    // while set messages keep coming: the first 1024 wait for it whole, the
    // next are kept only as far as a "busy" result needs them, and beyond
    // those each is counted as dropped; the client's thread never waits.
    rig::Broker broker;
    QVERIFY(broker.start());
    bridge::OwnerLoop loop;
    bridge::SampleQueue queue(100);
    bridge::Metrics metrics;
    std::unique_ptr<bridge::Publisher> publisher;
    loop.start([&](bridge::OwnerLoop::Clock::time_point now) {
        return publisher ? publisher->tick(now) : now + std::chrono::milliseconds(500);
    });
    std::atomic<int> whole{0}, busy{0}, kept{0};
    bridge::MqttConfig config;
    config.url = broker.url();
    config.clientId = QStringLiteral("owner-behind");
    loop.call([&] {
        publisher = std::make_unique<bridge::Publisher>(config, queue, &metrics, loop, [&](const bridge::SetMessage &m) {
            if (!m.busy) {
                ++whole;
                return;
            }
            ++busy;
            if (m.payload.isEmpty() && !m.correlation.empty() && m.selector == QLatin1String("k:1"))
                ++kept; // what its result needs, nothing more
        });
        publisher->start();
    });
    bool connected = false;
    QVERIFY(rig::WaitUntil(
        [&] {
            loop.call([&] { connected = publisher->connected(); });
            return connected;
        },
        10000));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    loop.post([released] { released.wait(); });
    rig::Probe witness(broker.port(), "witness");
    QVERIFY(witness.connect({"corvane/+/set/+"}));
    rig::Probe sender(broker.port(), "sender");
    QVERIFY(sender.connect({}));
    constexpr int kSets = 8000;
    const std::string payload(200, '5');
    for (int i = 0; i < kSets; ++i)
        QVERIFY(sender.publish("corvane/m/set/k:1", payload, false, std::to_string(i)));
    // Every set on its way, and the owner's queue full with the first 1024
    // and the one task that answers the rest.
    QVERIFY(witness.waitFor([&](rig::Probe &p) { return p.count("corvane/m/set/k:1") == kSets; }, 60000));
    QVERIFY(rig::WaitUntil([&] { return loop.pending() >= 1025; }, 30000));
    release.set_value();

    auto dropped = [&] {
        const std::string text = metrics.text();
        const std::string key = "\ncorvane_set_messages_dropped_total ";
        const auto at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
    };
    QVERIFY2(rig::WaitUntil([&] { return whole + busy + std::max(0, dropped()) == kSets; }, 30000),
             qPrintable(QStringLiteral("%1 whole, %2 busy, %3 dropped").arg(whole).arg(busy).arg(dropped())));
    QVERIFY(whole >= 1024); // and any that came once it was free again
    QVERIFY(busy > 0 && busy <= 4096);
    QCOMPARE(int(kept), int(busy));
    QVERIFY(dropped() > 0);
    loop.call([&] {
        publisher->stop();
        publisher.reset();
    });
    loop.stop();
}

void TestBridgeE2e::portUnplugged()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB0"));
    auto sim = std::make_unique<e2e::LoggedSim>(QStringList{"--address", "1,5", "--link", link});
    QVERIFY2(sim->start(), qPrintable(sim->error()));
    rig::Probe probe(broker.port(), "probe-unplug");
    QVERIFY(probe.connect({"corvane/+/availability", "corvane/+/state"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(broker.url(), link, QString())));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/m1/state") >= 2; }), qPrintable(bridge.log()));

    // The adapter goes: the port and its path disappear.
    sim.reset();
    QVERIFY2(probe.waitFor([](rig::Probe &p) {
        return p.last("corvane/m1/availability") == "offline" && p.last("corvane/m5/availability") == "offline";
    }),
             qPrintable(bridge.log()));
    QVERIFY2(bridge.log().contains(QStringLiteral("line %1: ").arg(link)), qPrintable(bridge.log()));
    // It comes back at the same path: reopened, the modules online again.
    const size_t before = probe.count("corvane/m5/state");
    sim = std::make_unique<e2e::LoggedSim>(QStringList{"--address", "1,5", "--link", link});
    QVERIFY2(sim->start(), qPrintable(sim->error()));
    QVERIFY2(probe.waitFor([&](rig::Probe &p) {
        return p.last("corvane/m5/availability") == "online" && p.count("corvane/m5/state") > before;
    },
                           60000),
             qPrintable(bridge.log()));
    QVERIFY(bridge.log().contains(QStringLiteral("line %1: open again").arg(link)));
}

void TestBridgeE2e::gatewayClosedBetweenPolls()
{
    // keep_open = false: a gateway with few connection slots gets one
    // connection per poll, each after the pause after connecting.
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::LoggedSim tcp({"--tcp", "0"});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));
    rig::Probe probe(broker.port(), "probe-keep-open");
    QVERIFY(probe.connect({"corvane/+/state"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QString config = Config(broker.url(), QString(), tcp.path());
    config.replace(QStringLiteral("timeout = 100\n"),
                   QStringLiteral("timeout = 100\nkeep_open = false\npause_after_connect = 50\npause = 20\n"));
    QVERIFY(bridge.start(config));
    QVERIFY2(probe.waitFor([](rig::Probe &p) { return p.count("corvane/t1/state") >= 5; }), qPrintable(bridge.log()));
    const QString log = tcp.log();
    const int connections = int(log.count(QStringLiteral(" connected")));
    const int left = int(log.count(QRegularExpression(QStringLiteral("-- client \\d+ left"))));
    QVERIFY2(connections >= 5 && left >= 4, qPrintable(log.right(3000)));
    // Every value still the answer to its own request.
    const QSet<QVector<int>> replies = e2e::TwelveRegisterReplies(log, e2e::Registers::Signed);
    for (const rig::Received &r : probe.messages("corvane/t1/state"))
        QVERIFY(replies.contains(Tenths(Json(r.payload).value("temp").toArray())));
}

void TestBridgeE2e::reloadWithNewBroker()
{
    // A changed [mqtt] connects again (here: to another broker, under another
    // client id); the line keeps running and seq goes on.
    rig::Broker first, second;
    QVERIFY(first.start());
    QVERIFY(second.start());
    e2e::LoggedSim tcp({"--tcp", "0"});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));
    rig::Probe one(first.port(), "probe-first"), two(second.port(), "probe-second");
    QVERIFY(one.connect({"corvane/#"}));
    QVERIFY(two.connect({"corvane/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(first.url(), QString(), tcp.path(), QString(), QStringLiteral("one"))));
    QVERIFY2(one.waitFor([](rig::Probe &p) { return p.count("corvane/t1/state") >= 3; }), qPrintable(bridge.log()));

    QVERIFY(bridge.reload(Config(second.url(), QString(), tcp.path(), QString(), QStringLiteral("two"))));
    QVERIFY2(two.waitFor([](rig::Probe &p) { return p.count("corvane/t1/state") >= 3; }), qPrintable(bridge.log()));
    QVERIFY(bridge.log().contains("reloaded: 1 lines kept, 0 started, connecting to the broker again"));
    QCOMPARE(one.last("corvane/bridge/one/status"), std::string("offline"));
    QCOMPARE(two.last("corvane/bridge/two/status"), std::string("online"));
    QCOMPARE(two.last("corvane/t1/availability"), std::string("online"));
    // No sample lost between the two: the second broker goes on where the first stopped.
    std::vector<qint64> seqs = Seqs(one, "corvane/t1/state");
    for (qint64 s : Seqs(two, "corvane/t1/state"))
        seqs.push_back(s);
    for (size_t i = 1; i < seqs.size(); ++i)
        QVERIFY2(seqs[i] == seqs[i - 1] + 1, qPrintable(QStringLiteral("%1 after %2").arg(seqs[i]).arg(seqs[i - 1])));
}

// A broker that takes the connection and never answers it: a stop while the
// bridge's connect is under way (the client library refuses to drop its
// callbacks then) still ends the bridge cleanly.
void TestBridgeE2e::stopWhileTheBrokerIsSilent()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listener, 4) == 0
            && ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0);
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(ntohs(a.sin_port));
    e2e::LoggedSim tcp({"--tcp", "0"});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(url, QString(), tcp.path())));
    // The kernel takes the connection into the backlog; the CONNECT the
    // bridge sends is never read, so no CONNACK comes (for the 5 s the
    // bridge's connect may take).
    QVERIFY2(bridge.waitForLog(QStringLiteral("started:")), qPrintable(bridge.log()));
    QTest::qWait(300);
    const int status = bridge.stop();
    ::close(listener);
    QVERIFY2(status == 0, qPrintable(bridge.ended() + QLatin1Char('\n') + bridge.log()));
    QVERIFY2(!bridge.log().contains(QLatin1String("terminate called")), qPrintable(bridge.log()));
}

QTEST_GUILESS_MAIN(TestBridgeE2e)
#include "test_bridge_e2e.moc"
