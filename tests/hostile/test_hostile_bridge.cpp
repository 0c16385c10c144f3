// corvane-bridge against the hostile slave, with a Mosquitto broker of its
// own on a free loopback port: a module that answers twice and an adapter
// that echoes, with a module behind it and with none. No state message may
// carry a value the module does not hold (every register holds its own
// address). CORVANE_HOSTILE_BRIDGE=PATH runs it against another build of the
// bridge.
#include "hostile/hostilerig.h"
#include "support/brokerrig.h"

#include <QJsonArray>
#include <QTest>

#include <cmath>

using namespace hostile;

Q_DECLARE_METATYPE(hostile::Expect)

namespace {

QString Config(const QString &url, const QString &port)
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"hostile\"\n[metrics]\nlisten = \"\"\n"
                          "[[line]]\nport = \"%2\"\n"
                          "[[line.module]]\nstation = 1\nname = \"m1\"\ninterval = 0.2\n"
                          "items = [\"temp\", \"k\", \"b\", \"device-temp\"]\n")
        .arg(url, port);
}

// The values of one state message against the registers: temp and
// device-temp in tenths of their register, k and b whole.
void Judge(const QJsonObject &state, int seen, Verdict &v)
{
    struct Key {
        const char *name;
        bool tenths;
    };
    for (const Key key : {Key{"temp", true}, Key{"k", false}, Key{"b", false}, Key{"device-temp", true}}) {
        const QJsonValue value = state.value(QLatin1String(key.name));
        const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).isNull() || list.at(i).isUndefined()) {
                ++v.absent;
                continue;
            }
            const int reg = RegisterOf(QLatin1String(key.name), i + 1);
            const double want = key.tenths ? reg / 10.0 : reg;
            v.see(std::abs(list.at(i).toDouble() - want) < 1e-6,
                  QStringLiteral("state %1: %2[%3] = %4").arg(seen).arg(QLatin1String(key.name)).arg(i).arg(list.at(i).toDouble()));
        }
    }
}

} // namespace

class HostileBridge : public QObject {
    Q_OBJECT

private slots:
    void states_data();
    void states();
};

void HostileBridge::states_data()
{
    QTest::addColumn<QStringList>("slaveArgs");
    QTest::addColumn<Expect>("expect");
    QTest::newRow("polite") << QStringList{} << Expect::Right;
    QTest::newRow("twice, paced") << QStringList{QStringLiteral("--pace"), QStringLiteral("--twice"), QStringLiteral("0")}
                                  << Expect::TwoAnswers;
    QTest::newRow("twice, 5 ms later") << QStringList{QStringLiteral("--twice"), QStringLiteral("5")} << Expect::TwoAnswers;
    QTest::newRow("echo, module behind") << QStringList{QStringLiteral("--echo")} << Expect::Right;
    QTest::newRow("echo, no module") << QStringList{QStringLiteral("--echo"), QStringLiteral("--mute")} << Expect::NoReply;
}

// Polls of temp, k, b and device-temp every 0.2 s for a few seconds: every
// value published is right; a module that answers twice is named in the log,
// an echoing line is published as a module that answers.
void HostileBridge::states()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::SimProcess slave(SlaveProgram(), slaveArgs);
    QVERIFY2(slave.start(), qPrintable(slave.error()));
    rig::Probe probe(broker.port(), "probe-hostile");
    QVERIFY(probe.connect({"corvane/#"}));
    rig::BridgeProcess bridge(ProgramUnderTest("CORVANE_HOSTILE_BRIDGE", QStringLiteral(CORVANE_BRIDGE_PATH)));
    QVERIFY(bridge.start(Config(broker.url(), slave.path())));

    // Enough polls for a fault to show: 15 states, or 6 s when few come.
    probe.waitFor([](rig::Probe &p) { return p.count("corvane/m1/state") >= 15; }, 6000);
    const int exitCode = bridge.stop();
    const QString log = bridge.log();
    Verdict v;
    int seen = 0;
    for (const rig::Received &r : probe.messages("corvane/m1/state"))
        Judge(rig::Json(r.payload), ++seen, v);
    const QString what = QStringLiteral("%1 states: %2\nbridge log:\n%3\nslave log (tail):\n%4")
                             .arg(seen)
                             .arg(v.text(), log.right(2000), slave.output().right(1000));
    QCOMPARE(exitCode, 0);
    QVERIFY2(v.wrong == 0, qPrintable(QStringLiteral("a wrong value was published: ") + what));
    if (expect == Expect::Right) {
        QVERIFY2(seen >= 10 && v.absent == 0, qPrintable(what));
        // The log says once that the line echoes.
        if (slaveArgs.contains(QLatin1String("--echo")))
            QVERIFY2(LinesWith(log, "echo") == 1, qPrintable(what));
    } else if (expect == Expect::NoReply) {
        // Nothing but the echo: no state, the module offline.
        QVERIFY2(seen == 0 && log.contains(QLatin1String("offline")), qPrintable(what));
    } else {
        QVERIFY2(log.contains(QLatin1String("answered twice")), qPrintable(what));
    }
}

QTEST_GUILESS_MAIN(HostileBridge)
#include "test_hostile_bridge.moc"
