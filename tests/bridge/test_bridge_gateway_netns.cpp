// The gateway's "local" writes rule against a client that is not on loopback,
// on any machine where user namespaces exist: the test runs itself again
// under `unshare -rn` (a network namespace of its own, as root or not), makes
// a veth pair there with 10.200.0.1 and 10.200.0.2, and runs corvane-sim on a
// pty and corvane-bridge serving the line on 10.200.0.1 inside it. A client
// bound to 10.200.0.2 is refused a write under "local" (with the bridge's
// message), has it taken under "any" and refused under "none"; its reads go
// through under every rule. A Mosquitto of its own in the namespace, as root
// there (the only user the namespace has).
#include "support/brokerrig.h"
#include "support/programrun.h"

#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

const char kInner[] = "CORVANE_TEST_NETNS_INNER";
const QString kServer = QStringLiteral("10.200.0.1");
const char kClient[] = "10.200.0.2";

QString g_brokerUrl;

QString Config(const QString &pty, const QString &writes)
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"gw-netns\"\n[metrics]\nlisten = \"\"\n"
                          "[[line]]\nport = \"%2\"\ntimeout = 100\ngateway = \"%3:0\"\ngateway_writes = \"%4\"\n"
                          "[[line.module]]\nstation = 1\nname = \"n1\"\ninterval = 0.5\n")
        .arg(g_brokerUrl, pty, kServer, writes);
}

// One request from a socket bound to the client's address; the reply, or
// empty when none came within limitMs.
QByteArray Exchange(int port, const QByteArray &request, int limitMs = 10000)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, kClient, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, kServer.toLatin1().constData(), &to.sin_addr);
    to.sin_port = htons(quint16(port));
    QByteArray got;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
        && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // The MBAP header's length says when the reply is whole.
        while (got.size() < 6 || got.size() < 6 + (quint8(got.at(4)) << 8 | quint8(got.at(5)))) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                break;
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, int(n));
        }
    }
    ::close(fd);
    return got;
}

QByteArray Request(quint16 txid, const QByteArray &pduHex)
{
    const QByteArray pdu = QByteArray::fromHex(pduHex);
    QByteArray f;
    f.append(char(txid >> 8)).append(char(txid & 0xFF)).append('\0').append('\0');
    f.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF)).append(char(1));
    return f + pdu;
}

bool Run(const QString &program, const QStringList &args, QString *said)
{
    const e2e::ProgramRun r = e2e::RunProgram(program, args, 20000);
    *said = QStringLiteral("%1 %2: %3%4").arg(program, args.join(' '), r.out, r.err);
    return r.finished && r.exitCode == 0;
}

} // namespace

class TestBridgeGatewayNetns : public QObject {
    Q_OBJECT

private slots:
    void nonLoopbackClient();

private:
    void inside();
};

void TestBridgeGatewayNetns::nonLoopbackClient()
{
    if (qEnvironmentVariableIsSet(kInner)) {
        inside();
        return;
    }
    // Outside: is a namespace of our own allowed here at all?
    QString said;
    if (!Run(QStringLiteral("unshare"), {"-rn", "true"}, &said))
        QSKIP(qPrintable(QStringLiteral("unshare -rn is refused (or missing) here, so no network namespace for a non-loopback "
                                        "client (the rule is shown by test_bridge_gateway_rules): ")
                         + said.trimmed()));
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
                {"-rn", QCoreApplication::applicationFilePath(), QStringLiteral("nonLoopbackClient")});
    QVERIFY(inner.waitForStarted(10000));
    const bool finished = inner.waitForFinished(120000);
    const QString out = QString::fromUtf8(inner.readAll());
    if (!finished)
        inner.kill();
    QVERIFY2(finished && inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("PASS   : TestBridgeGatewayNetns::nonLoopbackClient()")), qPrintable(out));
}

void TestBridgeGatewayNetns::inside()
{
    // The namespace's own loopback, and a veth pair: the server's address on
    // one end, the client's on the other.
    QString said;
    QVERIFY2(Run(QStringLiteral("ip"), {"link", "set", "lo", "up"}, &said), qPrintable(said));
    QVERIFY2(Run(QStringLiteral("ip"), {"link", "add", "gw0", "type", "veth", "peer", "name", "gw1"}, &said),
             qPrintable(said));
    for (const QStringList &args : {QStringList{"addr", "add", kServer + QStringLiteral("/24"), "dev", "gw0"},
                                    QStringList{"addr", "add", QStringLiteral("%1/24").arg(kClient), "dev", "gw1"},
                                    QStringList{"link", "set", "gw0", "up"}, QStringList{"link", "set", "gw1", "up"}})
        QVERIFY2(Run(QStringLiteral("ip"), args, &said), qPrintable(said));

    rig::BrokerOptions options;
    options.user = QStringLiteral("root");
    rig::Broker broker(options);
    QVERIFY(broker.start());
    g_brokerUrl = broker.url();
    e2e::LoggedSim sim({"--address", "1"});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
    QVERIFY(bridge.start(Config(sim.path(), QStringLiteral("local"))));
    QVERIFY2(bridge.waitForLog(QStringLiteral("module n1 (station 1 on %1): online").arg(sim.path()))
                 && bridge.waitForLog(QStringLiteral("mqtt: connected")),
             qPrintable(bridge.log()));
    const QString on = QStringLiteral("gateway on %1:").arg(kServer);
    int port = bridge.loggedPort(on);
    QVERIFY2(port > 0, qPrintable(bridge.log()));

    const QByteArray refused = QByteArray::fromHex("00010000000301") + QByteArray::fromHex("8601");
    const QByteArray read = Request(2, "0302f80001");
    struct Case {
        const char *writes;
        bool taken;
        const char *logged; // the bridge's line for the write (%1: its value)
    } cases[] = {
        {"local", false, "takes writes from loopback clients only"},
        {"any", true, "wrote station 1 register 0x02f8 = %1: done"},
        {"none", false, "this gateway takes no writes"},
    };
    quint16 value = 4;
    for (const Case &c : cases) {
        if (qstrcmp(c.writes, "local") != 0) {
            const qsizetype logged = bridge.log().size();
            QVERIFY(bridge.reload(Config(sim.path(), QString::fromLatin1(c.writes))));
            port = bridge.loggedPort(on, logged); // a changed gateway listens anew
            QVERIFY2(port > 0, qPrintable(bridge.log()));
        }
        const QByteArray w = Request(1, QByteArray("0602f8") + QByteArray::number(value + 0x10000, 16).right(4));
        const qsizetype before = bridge.log().size();
        const QByteArray reply = Exchange(port, w);
        if (c.taken) {
            QCOMPARE(reply.toHex(), w.toHex()); // the write's echo
        } else {
            QCOMPARE(reply.toHex(), refused.toHex()); // exception 01
            QVERIFY(!sim.log().contains(QStringLiteral("RX 01 06 02 F8 00 %1").arg(value, 2, 16, QLatin1Char('0'))));
        }
        QString logged = QString::fromLatin1(c.logged);
        if (c.taken)
            logged = logged.arg(value);
        QVERIFY2(rig::WaitUntil([&] { return bridge.log().indexOf(logged, before) >= 0; }, 10000),
                 qPrintable(bridge.log().mid(before)));
        QVERIFY2(bridge.log().indexOf(QLatin1String(kClient), before) >= 0, qPrintable(bridge.log().mid(before)));
        // Reads from the same client go through under every rule.
        const QByteArray r = Exchange(port, read);
        QVERIFY2(r.size() == 11 && quint8(r.at(7)) == 0x03, qPrintable(r.toHex()));
        if (c.taken)
            QCOMPARE(quint8(r.at(10)), quint8(value));
        ++value;
    }
    const int status = bridge.stop();
    QVERIFY2(status == 0, qPrintable(bridge.ended() + QLatin1Char(' ') + bridge.log().right(400)));
}

QTEST_GUILESS_MAIN(TestBridgeGatewayNetns)
#include "test_bridge_gateway_netns.moc"
