// corvane-bridge through a minute without its broker, as a plant runs it: 13
// modules on three ptys and a simulator gateway, Home Assistant discovery on,
// a stock Mosquitto (Nagle's delay on) that keeps its sessions. The buffer
// holds the minute; after the broker is back it drains in order, every
// sample arrives, and new ones flow. Long (about 80 s): labelled so.
#include "support/brokerrig.h"
#include "support/simprocess.h"

#include <QSet>
#include <QTest>

#include <thread>

using rig::Json;

class TestBridgeOutage : public QObject {
    Q_OBJECT

private slots:
    void minuteWithoutBroker();
};

void TestBridgeOutage::minuteWithoutBroker()
{
    rig::BrokerOptions options;
    options.persistence = true;
    options.tcpNoDelay = false;
    rig::Broker broker(options);
    QVERIFY(broker.start());
    std::vector<std::unique_ptr<e2e::SimProcess>> sims;
    for (const char *args : {"1,2,3", "1,2,3", "1,2,3"})
        sims.push_back(std::make_unique<e2e::SimProcess>(
            e2e::SimulatorProgram(), QStringList{"--address", QLatin1String(args), "--log", "/dev/null"}));
    sims.push_back(std::make_unique<e2e::SimProcess>(
        e2e::SimulatorProgram(), QStringList{"--tcp", "0", "--address", "1,2,3,4", "--log", "/dev/null"}));
    for (auto &s : sims)
        QVERIFY2(s->start(), qPrintable(s->error()));

    QString config = QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"plant\"\nhomeassistant = true\n"
                                    "[metrics]\nlisten = \"127.0.0.1:0\"\n")
                         .arg(broker.url());
    QStringList modules;
    for (size_t l = 0; l < sims.size(); ++l) {
        const bool gateway = l == 3;
        config += gateway ? QStringLiteral("[[line]]\ntcp = \"%1\"\n").arg(sims[l]->path())
                          : QStringLiteral("[[line]]\nport = \"%1\"\n").arg(sims[l]->path());
        for (int station = 1; station <= (gateway ? 4 : 3); ++station) {
            const QString name = QStringLiteral("l%1m%2").arg(l).arg(station);
            modules << name;
            config += QStringLiteral("[[line.module]]\nstation = %1\nname = \"%2\"\ninterval = 0.5\n").arg(station).arg(name);
        }
    }
    QCOMPARE(modules.size(), 13);

    auto probe = std::make_unique<rig::Probe>(broker.port(), "probe-outage", false);
    QVERIFY(probe->connect({"corvane/+/state", "homeassistant/#"}));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(config));
    const int port = bridge.metricsPort();
    QVERIFY2(port > 0, qPrintable(bridge.log()));
    auto everyModule = [&](size_t n) {
        return [&, n](rig::Probe &p) {
            return std::all_of(modules.begin(), modules.end(), [&](const QString &m) {
                return p.count(QStringLiteral("corvane/%1/state").arg(m).toStdString()) >= n;
            });
        };
    };
    QVERIFY2(probe->waitFor(everyModule(3), 30000), qPrintable(bridge.log()));
    auto scrape = [&](const char *name) {
        return rig::Series(rig::HttpGet(port, "/metrics"), QLatin1String(name)).value_or(-1);
    };

    // A minute without the broker.
    broker.stop();
    const auto away = std::chrono::steady_clock::now();
    QVERIFY(rig::WaitUntil([&] { return scrape("corvane_mqtt_connected") == 0; }, 30000));
    std::this_thread::sleep_until(away + std::chrono::seconds(60));
    const double waiting = scrape("corvane_mqtt_buffer_depth");
    QVERIFY2(waiting >= 13 * 2 * 50, qPrintable(QString::number(waiting))); // 13 modules, 2 a second, most of a minute
    probe->clear();
    QVERIFY(broker.start());
    QVERIFY(probe->reconnect(30000));

    // It drains, and new samples flow after what waited.
    QVERIFY2(rig::WaitUntil([&] { return scrape("corvane_mqtt_buffer_depth") < 30; }, 60000), qPrintable(bridge.log()));
    QVERIFY2(probe->waitFor(everyModule(size_t(waiting / 13) + 5), 60000), qPrintable(bridge.log()));
    QCOMPARE(scrape("corvane_mqtt_buffer_dropped_total"), 0.0);
    QString boot;
    for (const QString &m : modules) {
        std::vector<qint64> seqs;
        QSet<qint64> seen;
        for (const rig::Received &r : probe->messages(QStringLiteral("corvane/%1/state").arg(m).toStdString())) {
            const QJsonObject o = Json(r.payload);
            if (boot.isEmpty())
                boot = o.value("boot").toString();
            QCOMPARE(o.value("boot").toString(), boot);
            const qint64 s = qint64(o.value("seq").toDouble());
            if (!seen.contains(s))
                seqs.push_back(s);
            seen.insert(s);
        }
        // Every sample, in order: the ones from before the minute, those of the
        // minute, the fresh ones.
        for (size_t i = 1; i < seqs.size(); ++i)
            QVERIFY2(seqs[i] == seqs[i - 1] + 1, qPrintable(QStringLiteral("%1: %2 after %3").arg(m).arg(seqs[i]).arg(seqs[i - 1])));
    }
    // Discovery published again for the broker that came back.
    QVERIFY(probe->waitFor([](rig::Probe &p) {
        const std::vector<rig::Received> all = p.messages();
        return std::any_of(all.begin(), all.end(), [](const rig::Received &r) { return r.topic.rfind("homeassistant/", 0) == 0; });
    }));
    QVERIFY(bridge.log().contains(QStringLiteral("mqtt: connected to %1 as plant (").arg(broker.url())));
    QCOMPARE(bridge.stop(), 0);
}

QTEST_GUILESS_MAIN(TestBridgeOutage)
#include "test_bridge_outage.moc"
