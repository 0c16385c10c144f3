// corvane-bridge inside the system call side of its unit's sandbox
// (packaging/systemd/corvane-bridge.service): the allow list its
// SystemCallFilter= names, as systemd-analyze expands it, no writable
// executable memory, Internet and local sockets only, no realtime, no new
// privileges, each stacked as systemd stacks them (service-sandbox). systemd
// is not init here, so the unit itself cannot run; this runs the program
// under the same filters, with a real broker, the simulator on a pty and on
// TCP, and /metrics. The filters run with --kill: a call the list leaves out
// ends the bridge, where the unit's EPERM could hide it.
#include "support/brokerrig.h"
#include "support/simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <unistd.h>
#include <set>

class TestServiceSandbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theUnitHasTheSandbox_data();
    void theUnitHasTheSandbox();
    void theSandboxBites_data();
    void theSandboxBites();
    void bridgeRunsInside();

private:
    QString runSandbox(const QStringList &args, int *exitCode);

    QTemporaryDir m_dir;
    QString m_unit;
    QString m_list; // the allow list, one name a line
    std::set<QString> m_allowed;
};

namespace {

// A [Service] setting of the unit, or "" (the last line that sets it).
QString Setting(const QString &unit, const QString &key)
{
    QString value;
    for (const QString &line : unit.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('=')))
            value = line.mid(key.size() + 1).trimmed();
    }
    return value;
}

// `systemd-analyze syscall-filter`: each group and its members (names or
// further groups).
std::map<QString, QStringList> FilterGroups(QString *error)
{
    QProcess p;
    p.start(QStringLiteral("systemd-analyze"), {QStringLiteral("syscall-filter")});
    std::map<QString, QStringList> groups;
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = QStringLiteral("systemd-analyze syscall-filter failed: ") + QString::fromUtf8(p.readAllStandardError());
        return groups;
    }
    QString group;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('@')))
            group = line.trimmed();
        else if (!group.isEmpty() && line.startsWith(QLatin1Char(' '))) {
            const QString member = line.trimmed();
            if (!member.isEmpty() && !member.startsWith(QLatin1Char('#')))
                groups[group] << member;
        } else
            group.clear();
    }
    return groups;
}

void Expand(const std::map<QString, QStringList> &groups, const QString &item, std::set<QString> *out,
            std::set<QString> *seen)
{
    if (!item.startsWith(QLatin1Char('@'))) {
        out->insert(item);
        return;
    }
    if (!seen->insert(item).second)
        return;
    const auto it = groups.find(item);
    if (it == groups.end())
        return;
    for (const QString &m : it->second)
        Expand(groups, m, out, seen);
}

QString BridgeConfig(const QString &url, const QString &pty, const QString &tcp, int metricsPort,
                     const QString &ptyName)
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"sandbox\"\n"
                          "[metrics]\nlisten = \"127.0.0.1:%2\"\n"
                          "[[line]]\nport = \"%3\"\ntimeout = 100\n"
                          "[[line.module]]\nstation = 1\nname = \"%5\"\ninterval = 0.2\n"
                          "[[line]]\ntcp = \"%4\"\ntimeout = 100\n"
                          "[[line.module]]\nstation = 1\nname = \"gw1\"\ninterval = 0.2\n")
        .arg(url)
        .arg(metricsPort)
        .arg(pty, tcp, ptyName);
}

} // namespace

void TestServiceSandbox::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile unit(QStringLiteral(CORVANE_BRIDGE_UNIT));
    QVERIFY2(unit.open(QIODevice::ReadOnly), CORVANE_BRIDGE_UNIT);
    m_unit = QString::fromUtf8(unit.readAll());

    // The unit's own list, expanded as systemd expands it, with the calls
    // systemd always allows (@default).
    QString error;
    const std::map<QString, QStringList> groups = FilterGroups(&error);
    QVERIFY2(!groups.empty(), qPrintable(error));
    const QString filter = Setting(m_unit, QStringLiteral("SystemCallFilter"));
    QVERIFY2(!filter.isEmpty() && !filter.startsWith(QLatin1Char('~')), qPrintable(filter));
    std::set<QString> seen;
    QStringList items = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    items << QStringLiteral("@default");
    for (const QString &item : items)
        Expand(groups, item, &m_allowed, &seen);
    QVERIFY2(m_allowed.count(QStringLiteral("openat")) && m_allowed.count(QStringLiteral("ioctl"))
                 && !m_allowed.count(QStringLiteral("chroot")) && !m_allowed.count(QStringLiteral("reboot")),
             "the expanded list is not what @system-service holds");
    m_list = m_dir.filePath(QStringLiteral("allowed"));
    QFile list(m_list);
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (const QString &name : m_allowed)
        QVERIFY(list.write((name + QLatin1Char('\n')).toUtf8()) > 0);
    QVERIFY(list.flush());
}

// The filters service-sandbox builds are the unit's: a changed unit fails here
// until the sandbox follows it.
void TestServiceSandbox::theUnitHasTheSandbox_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("system calls") << "SystemCallFilter" << "@system-service";
    QTest::newRow("what else fails") << "SystemCallErrorNumber" << "EPERM";
    QTest::newRow("native calls only") << "SystemCallArchitectures" << "native";
    QTest::newRow("no W+X memory") << "MemoryDenyWriteExecute" << "yes";
    QTest::newRow("address families") << "RestrictAddressFamilies" << "AF_INET AF_INET6 AF_UNIX";
    QTest::newRow("no realtime") << "RestrictRealtime" << "yes";
    QTest::newRow("no new privileges") << "NoNewPrivileges" << "yes";
    QTest::newRow("no capabilities") << "CapabilityBoundingSet" << "";
    QTest::newRow("lock files readable") << "UMask" << "0022";
}

void TestServiceSandbox::theUnitHasTheSandbox()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QVERIFY2(m_unit.contains(QRegularExpression(QStringLiteral("\\n%1=").arg(key))), qPrintable(key));
    QCOMPARE(Setting(m_unit, key), value);
}

QString TestServiceSandbox::runSandbox(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(CORVANE_SERVICE_SANDBOX), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        *exitCode = -1;
    } else
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// The filters are in force: what the unit forbids is refused inside and
// works outside (chroot and realtime outside only for root), what it allows
// works inside.
void TestServiceSandbox::theSandboxBites_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<int>("expected"); // 0 done, 1 refused
    QTest::newRow("W+X mapping") << "wx" << 1;
    QTest::newRow("netlink socket") << "netlink" << 1;
    QTest::newRow("realtime scheduling") << "realtime" << 1;
    QTest::newRow("chroot, outside the list") << "chroot" << 1;
    QTest::newRow("Internet socket") << "inet" << 0;
}

void TestServiceSandbox::theSandboxBites()
{
    QFETCH(QString, probe);
    QFETCH(int, expected);
    int rc = 0;
    QString out = runSandbox({QStringLiteral("--outside"), QStringLiteral("--probe"), probe}, &rc);
    if (rc == 1 && ::geteuid() != 0)
        QSKIP("refused outside the sandbox too: needs root to show anything");
    QVERIFY2(rc == 0, qPrintable(QStringLiteral("outside: exit %1: %2").arg(rc).arg(out)));
    out = runSandbox({m_list, QStringLiteral("--probe"), probe}, &rc);
    QVERIFY2(rc == expected, qPrintable(QStringLiteral("exit %1: %2").arg(rc).arg(out)));
}

// Everything the service does, inside: --check (ExecStartPre, ExecReload) on a
// good and a bad file, a serial line and a TCP gateway polled, states to the
// broker, /metrics scraped, a reload, a clean stop.
void TestServiceSandbox::bridgeRunsInside()
{
    rig::Broker broker;
    QVERIFY(broker.start());
    e2e::SimProcess pty(e2e::SimulatorProgram(), {});
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    e2e::SimProcess tcp(e2e::SimulatorProgram(), {QStringLiteral("--tcp"), QStringLiteral("0")});
    QVERIFY2(tcp.start(), qPrintable(tcp.error()));
    const int metricsPort = 0; // the bridge says which port it got

    const QString good = m_dir.filePath(QStringLiteral("good.toml"));
    const QString bad = m_dir.filePath(QStringLiteral("bad.toml"));
    {
        QFile g(good), b(bad);
        QVERIFY(g.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
        QVERIFY(g.write(BridgeConfig(broker.url(), pty.path(), tcp.path(), metricsPort, "m1").toUtf8()) > 0);
        QVERIFY(b.write("[mqtt]\nurl = 5\n") > 0);
    }
    int rc = -1;
    QString out = runSandbox({QStringLiteral("--kill"), m_list, QStringLiteral(CORVANE_BRIDGE_PATH),
                              QStringLiteral("--check"), good},
                             &rc);
    QVERIFY2(rc == 0 && out.contains(QLatin1String("good")), qPrintable(out));
    out = runSandbox({QStringLiteral("--kill"), m_list, QStringLiteral(CORVANE_BRIDGE_PATH), QStringLiteral("--check"), bad},
                     &rc);
    QVERIFY2(rc == 1 && out.contains(QLatin1String("url")), qPrintable(out));

    rig::Probe probe(broker.port(), "probe-sandbox");
    QVERIFY(probe.connect({"corvane/#"}));
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::MergedChannels);
    bridge.start(QStringLiteral(CORVANE_SERVICE_SANDBOX),
                 {QStringLiteral("--kill"), m_list, QStringLiteral(CORVANE_BRIDGE_PATH), QStringLiteral("--config"), good});
    QVERIFY(bridge.waitForStarted(10000));
    QString log;
    const auto logText = [&] {
        bridge.waitForReadyRead(0);
        log += QString::fromUtf8(bridge.readAll());
        return log;
    };
    const auto states = [&](const std::string &m, size_t n) {
        return probe.waitFor([&](rig::Probe &p) { return p.count("corvane/" + m + "/state") >= n; }, 30000);
    };
    QVERIFY2(states("m1", 5) && states("gw1", 5), qPrintable(logText()));
    QCOMPARE(rig::Json(probe.last("corvane/m1/state")).value("temp").toArray().size(), 12);

    // The filters are on the bridge itself, not only on its starter.
    QFile status(QStringLiteral("/proc/%1/status").arg(bridge.processId()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QString proc = QString::fromUtf8(status.readAll());
    QVERIFY2(proc.contains(QRegularExpression(QStringLiteral("\\nSeccomp:\\s+2\\n")))
                 && proc.contains(QRegularExpression(QStringLiteral("\\nNoNewPrivs:\\s+1\\n"))),
             qPrintable(proc));

    // /metrics: the HTTP server's own threads and sockets, inside.
    static const QRegularExpression listening(QStringLiteral("metrics on 127\\.0\\.0\\.1:(\\d+)"));
    const int scrapePort = listening.match(logText()).captured(1).toInt();
    QVERIFY2(scrapePort > 0, qPrintable(logText()));
    QByteArray scrape;
    QVERIFY2(rig::WaitUntil(
                 [&] {
                     scrape = rig::HttpGet(scrapePort, "/metrics");
                     return scrape.contains("corvane_module_online{module=\"gw1\"} 1");
                 },
                 20000),
             scrape.constData());

    // A reload (SIGHUP): the renamed module publishes under its new name.
    {
        QFile g(good);
        QVERIFY(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(g.write(BridgeConfig(broker.url(), pty.path(), tcp.path(), metricsPort, "m1b").toUtf8()) > 0);
    }
    QCOMPARE(::kill(pid_t(bridge.processId()), SIGHUP), 0);
    QVERIFY2(states("m1b", 3), qPrintable(logText()));
    QVERIFY2(bridge.state() == QProcess::Running, qPrintable(logText()));

    bridge.terminate();
    QVERIFY(bridge.waitForFinished(20000));
    logText();
    QVERIFY2(bridge.exitStatus() == QProcess::NormalExit && bridge.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1 (%2): %3").arg(bridge.exitCode()).arg(int(bridge.exitStatus())).arg(log)));
}

QTEST_GUILESS_MAIN(TestServiceSandbox)
#include "test_service_sandbox.moc"
