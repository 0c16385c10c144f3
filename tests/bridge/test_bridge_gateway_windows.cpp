// The windows against a port a running bridge holds, each as its own process:
// corvane-sim on a pty (modules 1 and 5), corvane-bridge polling it and
// serving it as a gateway, and corvane-settings and corvane-trend started on
// the pty. What they did is read from outside: the status line they also
// write to stderr, the backup the settings window saves (--backup) and the
// recording the chart writes (--record). At every reconnect a window looks
// for the holder again: a gateway taken away leaves it refused with the holder
// named, a gateway back takes it through again, the bridge gone lets it open
// the port itself. The main window keeps its own serial path: a held port does
// not open and is not listed, and nothing goes through the gateway.
#include "support/brokerrig.h"
#include "support/hostport.h"
#include "support/programrun.h"
#include "support/ptyhold.h"

#include "master/portlock.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

QString g_brokerUrl;

// A gateway on a port the system picks, or none when gateway is false.
QString Config(const QString &pty, bool gateway)
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"gw-windows\"\n[metrics]\nlisten = \"127.0.0.1:0\"\n"
                          "[[line]]\nport = \"%2\"\ntimeout = 100\n%3\n"
                          "[[line.module]]\nstation = 1\nname = \"w1\"\ninterval = 0.5\n"
                          "[[line.module]]\nstation = 5\nname = \"w5\"\ninterval = 0.5\n")
        .arg(g_brokerUrl, pty, gateway ? QStringLiteral("gateway = \"127.0.0.1:0\"") : QString());
}


// A window program on its own, in English, with a settings store of its own;
// what it writes to stderr kept as it comes.
class WindowProcess {
public:
    WindowProcess(const QString &program, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        m_proc.setProcessEnvironment(env);
        m_proc.start(program, QStringList{QStringLiteral("--language"), QStringLiteral("en")} + args);
    }
    ~WindowProcess()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    bool started() { return m_proc.waitForStarted(10000); }
    bool running() const { return m_proc.state() == QProcess::Running; }
    QString err()
    {
        m_proc.waitForReadyRead(0);
        m_err += QString::fromUtf8(m_proc.readAllStandardError());
        m_proc.readAllStandardOutput();
        return m_err;
    }
    // What it said after the first from characters.
    QString errFrom(qsizetype from) { return err().mid(from); }
    // Waits until what it said after from has text in it: where it begins, or -1.
    qsizetype waitFor(const QString &text, qsizetype from = 0, int limitMs = 30000)
    {
        qsizetype at = -1;
        rig::WaitUntil(
            [&] {
                at = err().indexOf(text, from);
                return at >= 0 || !running();
            },
            limitMs);
        return err().indexOf(text, from);
    }

private:
    QTemporaryDir m_home;
    QProcess m_proc;
    QString m_err;
};

} // namespace

class TestBridgeGatewayWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settingsThroughTheHolder();
    void chartThroughTheHolder();
    void directRefuses();
    void directHoldsAtReconnect();
    void mainWindowKeepsItsSerialPath();

private:
    // Each change of the holder, and what the window then says at its reconnect.
    void reconnectsLookAgain(WindowProcess &window, const QString &inUse, const QString &reconnected);
    bool startBridge(bool gateway);
    QString through();
    double gatewayRequests();

    rig::Broker m_broker;
    std::unique_ptr<e2e::LoggedSim> m_sim;
    std::unique_ptr<rig::BridgeProcess> m_bridge;
    int m_gatewayPort = 0;
    int m_metricsPort = 0;
};

void TestBridgeGatewayWindows::initTestCase()
{
    QVERIFY(m_broker.start());
    g_brokerUrl = m_broker.url();
}

void TestBridgeGatewayWindows::init()
{
    m_sim = std::make_unique<e2e::LoggedSim>(QStringList{"--address", "1,5"});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
    QVERIFY2(startBridge(true), qPrintable(m_bridge->log()));
}

void TestBridgeGatewayWindows::cleanup()
{
    if (m_bridge)
        m_bridge->stop();
    m_bridge.reset();
    m_sim.reset();
}

bool TestBridgeGatewayWindows::startBridge(bool gateway)
{
    m_bridge = std::make_unique<rig::BridgeProcess>(CORVANE_BRIDGE_PATH);
    if (!m_bridge->start(Config(m_sim->path(), gateway))
        || !m_bridge->waitForLog(QStringLiteral("module w5 (station 5 on %1): online").arg(m_sim->path())))
        return false;
    m_metricsPort = m_bridge->metricsPort();
    m_gatewayPort = gateway ? m_bridge->loggedPort(QStringLiteral("gateway on 127.0.0.1:")) : 0;
    return m_metricsPort > 0 && (!gateway || (m_gatewayPort > 0 && m_bridge->waitForLog(QStringLiteral("gateway published in"))));
}

QString TestBridgeGatewayWindows::through()
{
    return QStringLiteral("port %1 is held by corvane-bridge (pid %2); going through its gateway 127.0.0.1:%3")
        .arg(m_sim->path())
        .arg(m_bridge->pid())
        .arg(m_gatewayPort);
}

double TestBridgeGatewayWindows::gatewayRequests()
{
    return rig::Series(rig::HttpGet(m_metricsPort, "/metrics"),
                  QStringLiteral("corvane_gateway_requests_total{line=\"%1\",outcome=\"ok\"}").arg(m_sim->path()))
        .value_or(0);
}

void TestBridgeGatewayWindows::reconnectsLookAgain(WindowProcess &window, const QString &inUse,
                                                   const QString &reconnected)
{
    // The gateway taken away (the line goes on): the window's link breaks,
    // and its reconnect finds the holder serving no gateway.
    qsizetype mark = window.err().size();
    QVERIFY(m_bridge->reload(Config(m_sim->path(), false)));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("stopped")));
    qsizetype at = window.waitFor(inUse, mark);
    QVERIFY2(at >= 0, qPrintable(window.errFrom(mark)));

    // The gateway back: the next reconnect goes through it again, on its new port.
    mark = window.err().size();
    const qsizetype logged = m_bridge->log().size();
    QVERIFY(m_bridge->reload(Config(m_sim->path(), true)));
    m_gatewayPort = m_bridge->loggedPort(QStringLiteral("gateway on 127.0.0.1:"), logged);
    QVERIFY(m_gatewayPort > 0);
    at = window.waitFor(through(), mark, 60000);
    QVERIFY2(at >= 0, qPrintable(window.errFrom(mark)));

    // The bridge gone: the reconnect opens the port itself.
    mark = window.err().size();
    QCOMPARE(m_bridge->stop(), 0);
    at = window.waitFor(reconnected, mark, 60000);
    QVERIFY2(at >= 0, qPrintable(window.errFrom(mark)));
    QVERIFY2(!window.errFrom(at).contains(QLatin1String("going through")), qPrintable(window.errFrom(mark)));
    QVERIFY(window.running());
}

void TestBridgeGatewayWindows::settingsThroughTheHolder()
{
    QTemporaryDir files;
    const QString backup = files.filePath(QStringLiteral("as-found.json"));
    const double before = gatewayRequests();
    WindowProcess settings(QStringLiteral(CORVANE_SETTINGS_PATH),
                           {"--port", m_sim->path(), "--station", "5", "--backup", backup});
    QVERIFY(settings.started());
    QVERIFY2(settings.waitFor(through()) >= 0, qPrintable(settings.err()));
    // The module read through the gateway and saved: the same document the
    // command-line tool gets through it.
    QVERIFY2(rig::WaitUntil([&] { return QFile::exists(backup); }, 60000), qPrintable(settings.err()));
    QVERIFY(gatewayRequests() > before);
    QFile saved(backup);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject windows = QJsonDocument::fromJson(saved.readAll()).object();
    const QString cliBackup = files.filePath(QStringLiteral("cli.json"));
    const e2e::ProgramRun cli =
        e2e::RunProgram(QStringLiteral(CORVANE_CLI_PATH), {"--port", m_sim->path(), "--station", "5", "backup", cliBackup});
    QVERIFY2(cli.exitCode == 0 && cli.err.contains(through()), qPrintable(cli.err));
    QFile other(cliBackup);
    QVERIFY(other.open(QIODevice::ReadOnly));
    const QJsonObject tools = QJsonDocument::fromJson(other.readAll()).object();
    QVERIFY2(windows.value(QStringLiteral("values")).toObject().size() > 3, qPrintable(QJsonDocument(windows).toJson()));
    QCOMPARE(windows.value(QStringLiteral("station")).toInt(), 5);
    QCOMPARE(windows.value(QStringLiteral("module")).toObject().value(QStringLiteral("id")),
             tools.value(QStringLiteral("module")).toObject().value(QStringLiteral("id")));
    const QJsonObject a = windows.value(QStringLiteral("values")).toObject(),
                      b = tools.value(QStringLiteral("values")).toObject();
    for (const QString &key : a.keys() + b.keys())
        QVERIFY2(a.value(key) == b.value(key), qPrintable(key + QLatin1Char(' ') + QJsonDocument(QJsonObject{{"window", a.value(key)}, {"tool", b.value(key)}}).toJson(QJsonDocument::Compact)));

    reconnectsLookAgain(settings, QStringLiteral("the port is held by another program (corvane-bridge, pid %1)").arg(m_bridge->pid()),
                        QStringLiteral("Reconnected"));
}

void TestBridgeGatewayWindows::chartThroughTheHolder()
{
    QTemporaryDir files;
    const QString csv = files.filePath(QStringLiteral("trend.csv"));
    WindowProcess chart(QStringLiteral(CORVANE_TREND_PATH), {"--port", m_sim->path(), "--station", "5", "--record", csv});
    QVERIFY(chart.started());
    QVERIFY2(chart.waitFor(through()) >= 0, qPrintable(chart.err()));
    // Samples recorded, each the module's own reply through the gateway.
    QStringList rows;
    QVERIFY2(rig::WaitUntil(
                 [&] {
                     QFile f(csv);
                     rows = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                                        : QStringList();
                     return rows.size() >= 4;
                 },
                 30000),
             qPrintable(chart.err()));
    QVERIFY2(rows.at(0).startsWith(QLatin1String("time,temp:1,")), qPrintable(rows.at(0)));
    const QSet<QVector<int>> replies = e2e::TwelveRegisterReplies(m_sim->log(), e2e::Registers::Signed);
    QSet<QString> firstChannel; // CH1 as the module sent it, in tenths
    for (const QVector<int> &r : replies)
        firstChannel.insert(QString::number(r.at(0) / 10.0, 'f', 1));
    for (const QString &row : rows.mid(1)) {
        const QStringList cells = row.split(',');
        QVERIFY2(cells.last() == QLatin1String("ok") || cells.last() == QLatin1String("sensor-failed"), qPrintable(row));
        QVERIFY2(firstChannel.contains(cells.at(1)), qPrintable(row));
    }
    QVERIFY(gatewayRequests() >= rows.size() - 1);

    reconnectsLookAgain(chart, QStringLiteral("port in use: %1 9600 8N1, station 5 is held by another program").arg(m_sim->path()),
                        QStringLiteral("sampling: %1 9600 8N1, station 5").arg(m_sim->path()));
}

void TestBridgeGatewayWindows::directRefuses()
{
    // --direct, as the bar's check box: refused with the holder named, never through it.
    WindowProcess settings(QStringLiteral(CORVANE_SETTINGS_PATH), {"--port", m_sim->path(), "--direct"});
    WindowProcess chart(QStringLiteral(CORVANE_TREND_PATH), {"--port", m_sim->path(), "--direct"});
    QVERIFY(settings.started() && chart.started());
    QVERIFY2(settings.waitFor(QStringLiteral("Connection failed: the port is held by another program (corvane-bridge, pid %1)")
                                  .arg(m_bridge->pid()))
                 >= 0,
             qPrintable(settings.err()));
    QVERIFY2(chart.waitFor(QStringLiteral("port in use: %1").arg(m_sim->path())) >= 0, qPrintable(chart.err()));
    QVERIFY(!settings.err().contains(QLatin1String("going through")));
    QVERIFY(!chart.err().contains(QLatin1String("going through")));
    QVERIFY(!m_bridge->log().contains(QLatin1String("connected (")));
}

void TestBridgeGatewayWindows::directHoldsAtReconnect()
{
    // A settings window that opened its port itself (--direct), and the port
    // back after a break held by a bridge: the reconnect refuses it as well.
    QCOMPARE(m_bridge->stop(), 0);
    m_bridge.reset();
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("port"));
    QVERIFY(QFile::link(m_sim->path(), link));
    WindowProcess settings(QStringLiteral(CORVANE_SETTINGS_PATH), {"--port", link, "--station", "5", "--direct"});
    QVERIFY(settings.started());
    QVERIFY2(settings.waitFor(QStringLiteral("Connected: ")) >= 0, qPrintable(settings.err()));
    const qsizetype mark = settings.err().size();
    {
        // The dead pty keeps its number, so the retries meet it until the link moves.
        const e2e::PtyNumberHold old(m_sim->path());
        QVERIFY(old.held());
        m_sim.reset();
        QVERIFY2(settings.waitFor(QStringLiteral("Connection lost"), mark) >= 0, qPrintable(settings.err()));
        m_sim = std::make_unique<e2e::LoggedSim>(QStringList{"--address", "1,5"});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
        QVERIFY2(startBridge(true), qPrintable(m_bridge->log()));
        // The window's link now names the port the bridge holds.
        const QString moved = links.filePath(QStringLiteral("moved"));
        QVERIFY(QFile::link(m_sim->path(), moved));
        QVERIFY(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(link).constData()) == 0);
    }
    const QString held =
        QStringLiteral("the port is held by another program (corvane-bridge, pid %1)").arg(m_bridge->pid());
    QVERIFY2(settings.waitFor(held, mark, 60000) >= 0, qPrintable(settings.errFrom(mark)));
    QVERIFY2(!settings.errFrom(mark).contains(QLatin1String("going through")), qPrintable(settings.errFrom(mark)));
    QVERIFY(!m_bridge->log().contains(QLatin1String("connected (")));
}

void TestBridgeGatewayWindows::mainWindowKeepsItsSerialPath()
{
    // The window's serial layer as its main sets it up: port 1 is the held pty.
    e2e::HostPort port({m_sim->path()});
    port.sio.setOpenCheck([](int handle, const QString &path) { return connection::LockOpenDevice(handle, path, nullptr); });
    const double before = gatewayRequests();
    QCOMPARE(port.comm.OpenComm(1, 9600, 0, 0), 1); // did not open
    QVERIFY(!port.comm.PortOpen());
    QVector<int> listed;
    QCOMPARE(port.comm.GetComPortList(listed), 0); // a held port is not listed
    QCOMPARE(gatewayRequests(), before);
    QVERIFY(!m_bridge->log().contains(QLatin1String("connected (")));
    // The bridge gone, the same window opens it.
    QCOMPARE(m_bridge->stop(), 0);
    QCOMPARE(port.comm.OpenComm(1, 9600, 0, 0), 0);
    port.comm.CloseComm();
}

QTEST_MAIN(TestBridgeGatewayWindows)
#include "test_bridge_gateway_windows.moc"
