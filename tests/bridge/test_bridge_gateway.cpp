// The bridge's gateway end to end: corvane-sim on a pty (modules 1 and 5),
// the bridge as its own process polling them and serving the line on a
// loopback port, and clients of every kind: pymodbus and mbpoll as third
// parties, and raw sockets that misbehave (a broken header, half a frame, a
// client that leaves with its request on the line, a flood), and a client's
// run of requests going ahead of a poll that is due but not late, and an MQTT
// set request carried out during a flood.
#include "support/brokerrig.h"
#include "support/programrun.h"
#include "support/simprocess.h"
#include "settings/worker/linkworker.h"
#include "trend/sampling/modbussource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;


QString g_brokerUrl;

// The gateway and the metrics on ports the system picks (port 0), which the
// bridge's log names: no other test can take them between a pick and a bind.
QString Config(const QString &pty, const QString &gatewayExtra = {}, double interval = 0.2,
               const QString &host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"gw\"\n[metrics]\nlisten = \"127.0.0.1:0\"\n"
                          "[[line]]\nport = \"%2\"\ntimeout = 100\ngateway = \"%3:0\"\n%4\n"
                          "[[line.module]]\nstation = 1\nname = \"m1\"\ninterval = %5\n"
                          "[[line.module]]\nstation = 5\nname = \"m5\"\ninterval = %5\n")
        .arg(g_brokerUrl, pty, host, gatewayExtra)
        .arg(interval);
}

// pymodbus as a client: one JSON result per request.
QJsonArray Pymodbus(const QString &host, int port, const QString &ops)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(CORVANE_GATEWAY_CLIENT), host, QString::number(port), ops});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    QJsonArray a = QJsonDocument::fromJson(out).array();
    if (a.isEmpty())
        qWarning("pymodbus: %s %s", out.constData(), p.readAllStandardError().constData());
    return a;
}

// A plain socket to the gateway that does exactly what the test says.
class RawClient {
public:
    explicit RawClient(int port, const char *host = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &a.sin_addr);
        a.sin_port = htons(quint16(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        const int on = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawClient() { close(); }
    bool ok() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send(const QByteArray &b) { return ::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }
    // Sends what the socket takes now of *b and removes it from *b.
    bool sendSome(QByteArray *b)
    {
        const ssize_t n = ::send(m_fd, b->constData(), size_t(b->size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            b->remove(0, int(n));
        return n >= 0 || errno == EAGAIN;
    }
    int fd() const { return m_fd; }
    // Bytes until n have come or limitMs passed; *closed when the gateway hung up.
    QByteArray receive(int n, int limitMs, bool *closed = nullptr)
    {
        QByteArray got;
        const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t r = ::recv(m_fd, buf, size_t(std::min<qsizetype>(sizeof buf, n - got.size())), 0);
            if (r <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            got.append(buf, int(r));
        }
        return got;
    }
    // Waits for the gateway to hang up: true when it did within limitMs.
    bool hungUp(int limitMs)
    {
        bool closed = false;
        receive(1 << 20, limitMs, &closed);
        return closed;
    }

private:
    int m_fd = -1;
};

QByteArray Request(quint16 txid, int unit, const QByteArray &pduHex)
{
    const QByteArray pdu = QByteArray::fromHex(pduHex);
    QByteArray f;
    f.append(char(txid >> 8)).append(char(txid & 0xFF)).append('\0').append('\0');
    f.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF)).append(char(unit));
    return f + pdu;
}

int Txid(const QByteArray &reply, int at = 0)
{
    return reply.size() < at + 2 ? -1 : quint8(reply.at(at)) << 8 | quint8(reply.at(at + 1));
}

// A client that keeps 16 reads of station 5's four first temperatures
// waiting at all times, and checks that every reply answers its own request,
// in order.
struct Flood {
    explicit Flood(int port) : client(port) { }
    // Tops the requests up to 16 and takes the replies that came within 50 ms;
    // false when the gateway takes no more.
    bool step()
    {
        while (sent - answered < 16)
            if (!client.send(Request(++sent, 5, "0300280004")))
                return false;
        pending += client.receive(17, 50);
        while (pending.size() >= 17) {
            ++answered;
            if (Txid(pending) != answered || quint8(pending.at(7)) != 0x03)
                ++wrong;
            pending.remove(0, 17);
        }
        return true;
    }
    RawClient client;
    quint16 sent = 0, answered = 0;
    int wrong = 0;
    QByteArray pending;
};


// This machine's first IPv4 address that is not loopback, if it has one.
QString NonLoopbackAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QString found;
    for (ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        found = QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return found;
}

} // namespace

class TestBridgeGateway : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void thirdParties();
    void hostileClients();
    void writesByPolicyAndReload();
    void writesFromAnyoneWarned();
    void flood();
    void clientRunGoesFirst();
    void setDuringFlood();
    void toolsFindTheHolder();
    void windowsFindTheHolder();

private:
    rig::Broker m_broker;
    std::unique_ptr<e2e::LoggedSim> m_sim;
    std::unique_ptr<rig::BridgeProcess> m_bridge;
    int m_port = 0;        // the gateway's
    int m_metricsPort = 0; // the bridge's /metrics
    bool startBridge(const QString &gatewayExtra = {}, double interval = 0.2);
};

void TestBridgeGateway::initTestCase()
{
    QVERIFY(m_broker.start());
    g_brokerUrl = m_broker.url();
}

void TestBridgeGateway::init()
{
    m_sim = std::make_unique<e2e::LoggedSim>(QStringList{"--address", "1,5"});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
    m_port = m_metricsPort = 0;
}

void TestBridgeGateway::cleanup()
{
    if (m_bridge) {
        const int status = m_bridge->stop();
        if (status != 0)
            qWarning("%s", qPrintable(m_bridge->log().right(3000)));
        QCOMPARE(status, 0);
    }
    m_bridge.reset();
    m_sim.reset();
}

bool TestBridgeGateway::startBridge(const QString &gatewayExtra, double interval)
{
    m_bridge = std::make_unique<rig::BridgeProcess>(CORVANE_BRIDGE_PATH);
    if (!m_bridge->start(Config(m_sim->path(), gatewayExtra, interval))
        || !m_bridge->waitForLog(QStringLiteral("module m5 (station 5 on %1): online").arg(m_sim->path())))
        return false;
    m_port = m_bridge->loggedPort(QStringLiteral("gateway on 127.0.0.1:"));
    m_metricsPort = m_bridge->metricsPort();
    return m_port > 0 && m_metricsPort > 0;
}

void TestBridgeGateway::thirdParties()
{
    QVERIFY2(startBridge(), qPrintable(m_bridge->log()));
    const QJsonArray r =
        Pymodbus(QStringLiteral("127.0.0.1"), m_port,
                 QStringLiteral("[[\"read\", 1, 40, 12], [\"read\", 5, 40, 12], [\"write\", 1, 760, 5],"
                                " [\"read\", 1, 760, 1], [\"writes\", 5, 600, [1,1,1,1,1,1,1,1,1,1,1,1]],"
                                " [\"read\", 0, 40, 12], [\"read\", 255, 40, 12], [\"input\", 1, 40, 12],"
                                " [\"read\", 9, 40, 12], [\"write\", 1, 31, 7], [\"read\", 1, 65000, 2]]"));
    QCOMPARE(r.size(), 11);
    // Values are the module's own replies, through the master's exchange.
    const QSet<QVector<int>> replies = e2e::TwelveRegisterReplies(m_sim->log());
    for (int i : {0, 1}) {
        QVector<int> v;
        for (const auto &x : r.at(i)[QStringLiteral("values")].toArray())
            v << x.toInt();
        QVERIFY2(replies.contains(v), qPrintable(QJsonDocument(r).toJson()));
    }
    QVERIFY(r.at(2)[QStringLiteral("ok")].toBool());
    QCOMPARE(r.at(3)[QStringLiteral("values")].toArray(), QJsonArray{5});
    QVERIFY(r.at(4)[QStringLiteral("ok")].toBool());
    QCOMPARE(r.at(5)[QStringLiteral("exception")].toInt(), 0x0A); // unit 0: every module would answer
    QCOMPARE(r.at(6)[QStringLiteral("exception")].toInt(), 0x0A); // unit 255: the gateway itself
    QCOMPARE(r.at(7)[QStringLiteral("exception")].toInt(), 0x01); // function 04 is not forwarded
    QCOMPARE(r.at(8)[QStringLiteral("exception")].toInt(), 0x0B); // nobody at station 9
    QCOMPARE(r.at(9)[QStringLiteral("exception")].toInt(), 0x01); // the baud rate: refused for everyone
    QCOMPARE(r.at(10)[QStringLiteral("exception")].toInt(), 0x02); // the module's own answer
    const QString sim = m_sim->log();
    QVERIFY2(!sim.contains(QLatin1String("RX 01 06 00 1F")), "a line-settings write reached the line");
    QVERIFY(!sim.contains(QLatin1String("RX 00 03")));
    QVERIFY(!sim.contains(QLatin1String("RX 01 04")));

    // The writes are logged with the client, and the module is read afresh
    // (what it is, then its items) right after.
    QVERIFY(m_bridge->waitForLog(QStringLiteral("wrote station 1 register 0x02f8 = 5: done")));
    QVERIFY(m_bridge->log().contains(QLatin1String("wrote station 5 register 0x0258 = 1 1 1 1 1 1 1 1 1 1 1 1: done")));
    QVERIFY(m_bridge->log().contains(QLatin1String("unit 0 refused")));
    const int write = int(sim.indexOf(QLatin1String("RX 01 06 02 F8 00 05")));
    QVERIFY(write > 0);
    QVERIFY(rig::WaitUntil([&] { return m_sim->log().indexOf(QLatin1String("RX 01 03 00 21 00 01"), write) > 0; },
                           10000));

    // mbpoll as a Modbus TCP master through the same gateway.
    QProcess mb;
    mb.start(QStringLiteral("mbpoll"), {"-m", "tcp", "-p", QString::number(m_port), "-a", "5", "-r", "41", "-c",
                                        "12", "-t", "4", "-1", "-o", "5", "127.0.0.1"});
    QVERIFY(mb.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(mb.readAllStandardOutput());
    QCOMPARE(mb.exitCode(), 0);
    QVERIFY2(out.contains(QLatin1String("[41]:")) && out.contains(QLatin1String("[52]:")), qPrintable(out));

    // Metrics: requests by outcome, clients, the wait for the line.
    const QByteArray scrape = rig::HttpGet(m_metricsPort, "/metrics");
    const QString line = m_sim->path();
    QVERIFY2(rig::Series(scrape, QStringLiteral("corvane_gateway_requests_total{line=\"%1\",outcome=\"ok\"}").arg(line))
                     .value_or(0)
                 >= 6,
             scrape.constData());
    QVERIFY(rig::Series(scrape, QStringLiteral("corvane_gateway_requests_total{line=\"%1\",outcome=\"refused\"}").arg(line))
                .value_or(0)
            >= 4);
    QVERIFY(rig::Series(scrape, QStringLiteral("corvane_gateway_requests_total{line=\"%1\",outcome=\"no_reply\"}").arg(line))
                .value_or(0)
            >= 1);
    QVERIFY(scrape.contains("corvane_gateway_wait_seconds_count"));
    QVERIFY(scrape.contains("corvane_gateway_clients{"));
}

void TestBridgeGateway::hostileClients()
{
    QVERIFY2(startBridge(QStringLiteral("gateway_clients = 4")), qPrintable(m_bridge->log()));

    // Requests sent at once come back in their order, each with its transaction id.
    RawClient steady(m_port);
    QVERIFY(steady.ok());
    QVERIFY(steady.send(Request(1, 1, "0300280001") + Request(2, 5, "0300200001") + Request(3, 1, "0400280001")));
    const QByteArray three = steady.receive(11 + 11 + 9, 10000);
    QCOMPARE(three.size(), 31);
    QCOMPARE(Txid(three, 0), 1);
    QCOMPARE(Txid(three, 11), 2);
    QCOMPARE(Txid(three, 22), 3);
    QCOMPARE(three.mid(29).toHex(), QByteArray("840 1").replace(' ', ""));

    // A header that is no MBAP header: that client is closed, and only it.
    {
        RawClient broken(m_port);
        QVERIFY(broken.send(QByteArray::fromHex("0001000100060103002800 01")));
        QVERIFY(broken.hungUp(5000));
    }
    QVERIFY(m_bridge->waitForLog(QStringLiteral("no Modbus TCP header")));
    // Half a frame: dropped after a second.
    {
        RawClient half(m_port);
        const auto t0 = Clock::now();
        QVERIFY(half.send(Request(9, 1, "0300280001").left(9)));
        QVERIFY(half.hungUp(10000));
        QVERIFY(Clock::now() - t0 >= std::chrono::milliseconds(900));
    }
    QVERIFY(m_bridge->waitForLog(QStringLiteral("bytes of an unfinished frame for 1000 ms")));
    // A client that leaves while its request is on the line (nobody answers
    // station 9, so it waits out the timeout): only its own reply is lost.
    {
        RawClient leaver(m_port);
        QVERIFY(leaver.send(Request(4, 9, "0300280001") + Request(5, 1, "0300280001")));
        QTest::qWait(30);
    }
    QVERIFY(steady.send(Request(6, 1, "0300200001")));
    const QByteArray after = steady.receive(11, 10000);
    QCOMPARE(after.size(), 11);
    QCOMPARE(Txid(after), 6);
    QVERIFY(m_bridge->waitForLog(QStringLiteral("left")));

    // A client that sends and never takes its replies: the gateway stops
    // reading it (its sends block), keeps it, and serves the others.
    {
        RawClient hoarder(m_port);
        const QByteArray burst = QByteArray(Request(8, 1, "0300280001")).repeated(1000);
        QByteArray left;
        bool blocked = false;
        const auto t0 = Clock::now();
        while (!blocked && Clock::now() - t0 < std::chrono::seconds(60)) {
            pollfd p{hoarder.fd(), POLLOUT, 0};
            blocked = ::poll(&p, 1, 2000) == 0; // the kernel's buffers are full: nobody reads
            if (left.isEmpty())
                left = burst;
            if (!blocked)
                QVERIFY(hoarder.sendSome(&left));
        }
        QVERIFY(blocked);
        QVERIFY(steady.send(Request(10, 5, "0300200001")));
        const QByteArray reply = steady.receive(11, 10000);
        QVERIFY2(reply.size() == 11, qPrintable(m_bridge->log().right(2000)));
        QCOMPARE(Txid(reply), 10);
        QCOMPARE(m_bridge->log().count(QLatin1String("unfinished frame")), 1); // only the half frame's client
    }

    // More clients than gateway_clients: the next one is turned away.
    std::vector<std::unique_ptr<RawClient>> more;
    more.reserve(3);
    for (int i = 0; i < 3; ++i)
        more.push_back(std::make_unique<RawClient>(m_port));
    QVERIFY(rig::WaitUntil([&] { return m_bridge->log().count(QLatin1String("connected (4 connected)")) >= 1; },
                           10000));
    RawClient fifth(m_port);
    QVERIFY(fifth.hungUp(5000));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("turned away")));
    // The ones inside are still served.
    QVERIFY(more.back()->send(Request(7, 5, "0300280002")));
    QCOMPARE(Txid(more.back()->receive(13, 10000)), 7);
}

void TestBridgeGateway::writesByPolicyAndReload()
{
    QVERIFY2(startBridge(QStringLiteral("gateway_writes = \"local\"")), qPrintable(m_bridge->log()));
    RawClient kept(m_port);
    QVERIFY(kept.send(Request(1, 1, "0602f80003")));
    QCOMPARE(kept.receive(12, 10000).toHex(), Request(1, 1, "0602f80003").toHex()); // the echo of a write

    // A SIGHUP that leaves the gateway as it was keeps its clients connected.
    QVERIFY(m_bridge->reload(Config(m_sim->path(), QStringLiteral("gateway_writes = \"local\""), 0.3)));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("reloaded")));
    QVERIFY(kept.send(Request(2, 1, "0300280001")));
    QCOMPARE(Txid(kept.receive(11, 10000)), 2);

    // "none": writes refused with 01 and a log line, reads go on.
    qsizetype logged = m_bridge->log().size();
    QVERIFY(m_bridge->reload(Config(m_sim->path(), QStringLiteral("gateway_writes = \"none\""), 0.3)));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("(writes none,")));
    m_port = m_bridge->loggedPort(QStringLiteral("gateway on 127.0.0.1:"), logged); // a changed gateway listens anew
    QVERIFY(m_port > 0);
    QJsonArray r = Pymodbus(QStringLiteral("127.0.0.1"), m_port,
                            QStringLiteral("[[\"write\", 1, 760, 4], [\"writes\", 1, 600, [1]], [\"read\", 1, 760, 1]]"));
    QCOMPARE(r.size(), 3);
    QCOMPARE(r.at(0)[QStringLiteral("exception")].toInt(), 1);
    QCOMPARE(r.at(1)[QStringLiteral("exception")].toInt(), 1);
    QCOMPARE(r.at(2)[QStringLiteral("values")].toArray(), QJsonArray{3});
    QVERIFY(m_bridge->waitForLog(QStringLiteral("this gateway takes no writes")));
    QVERIFY(!m_sim->log().contains(QLatin1String("RX 01 06 02 F8 00 04")));

    // "local" on every address, written to from this machine's own
    // non-loopback address: not local, refused.
    const QString lan = NonLoopbackAddress();
    if (lan.isEmpty())
        QSKIP("no non-loopback address here: the rule is shown by test_bridge_gateway_rules");
    logged = m_bridge->log().size();
    QVERIFY(m_bridge->reload(
        Config(m_sim->path(), QStringLiteral("gateway_writes = \"local\""), 0.3, QStringLiteral("0.0.0.0"))));
    const int everywhere = m_bridge->loggedPort(QStringLiteral("gateway on 0.0.0.0:"), logged);
    QVERIFY(everywhere > 0);
    r = Pymodbus(lan, everywhere, QStringLiteral("[[\"write\", 1, 760, 4], [\"read\", 1, 760, 1]]"));
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0)[QStringLiteral("exception")].toInt(), 1);
    QCOMPARE(r.at(1)[QStringLiteral("values")].toArray(), QJsonArray{3});
    QVERIFY(m_bridge->waitForLog(QStringLiteral("takes writes from loopback clients only")));
    // From loopback the same gateway takes it.
    r = Pymodbus(QStringLiteral("127.0.0.1"), everywhere, QStringLiteral("[[\"write\", 1, 760, 4], [\"read\", 1, 760, 1]]"));
    QCOMPARE(r.at(1)[QStringLiteral("values")].toArray(), QJsonArray{4});
}

void TestBridgeGateway::writesFromAnyoneWarned()
{
    // One warning in one form: --check prints it, a start and every reload log it.
    const QString config = Config(m_sim->path(), QStringLiteral("gateway_writes = \"any\""), 0.2,
                                  QStringLiteral("0.0.0.0"));
    const QString warning = QStringLiteral(":10: line[1].gateway_writes: warning: the gateway on 0.0.0.0:0 takes "
                                           "writes from any client that reaches it: keep the port behind a firewall");
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("any.toml")));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(config.toUtf8()) > 0);
    f.close();
    const e2e::ProgramRun check = e2e::RunProgram(QStringLiteral(CORVANE_BRIDGE_PATH), {"--check", f.fileName()});
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(check.err.count(f.fileName() + warning), 1);
    QVERIFY(check.out.contains(QLatin1String("good")));

    m_bridge = std::make_unique<rig::BridgeProcess>(CORVANE_BRIDGE_PATH);
    QVERIFY(m_bridge->start(config));
    QVERIFY2(m_bridge->waitForLog(QStringLiteral("started:")), qPrintable(m_bridge->log()));
    QCOMPARE(m_bridge->log().count(warning), 1);
    QVERIFY(m_bridge->reload(config));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("reloaded")));
    QCOMPARE(m_bridge->log().count(warning), 2);
    // Taking no writes from others: no warning at the next reload.
    QVERIFY(m_bridge->reload(Config(m_sim->path(), QStringLiteral("gateway_writes = \"local\""), 0.2,
                                    QStringLiteral("0.0.0.0"))));
    QVERIFY(rig::WaitUntil([&] { return m_bridge->log().count(QLatin1String("reloaded")) == 2; }, 20000));
    QCOMPARE(m_bridge->log().count(warning), 2);
}

void TestBridgeGateway::flood()
{
    QVERIFY2(startBridge({}, 0.5), qPrintable(m_bridge->log()));
    const QString line = m_sim->path();
    const QString okPolls = QStringLiteral("corvane_requests_total{line=\"%1\",outcome=\"ok\"}").arg(line);
    // One client keeps 16 reads waiting at all times for 3 s.
    Flood flood(m_port);
    const std::optional<double> before = rig::Series(rig::HttpGet(m_metricsPort, "/metrics"), okPolls);
    QVERIFY(before);
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(3))
        QVERIFY(flood.step());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::optional<double> after = rig::Series(rig::HttpGet(m_metricsPort, "/metrics"), okPolls);
    QVERIFY(after);
    QCOMPARE(flood.wrong, 0);
    QVERIFY2(flood.answered > 20, qPrintable(QString::number(flood.answered)));
    // Two modules at 0.5 s, at least two reads a poll: the polls went on.
    const double pollReads = *after - *before;
    QVERIFY2(pollReads >= seconds * 2 * 2 / 0.5 * 0.5,
             qPrintable(QStringLiteral("%1 poll reads in %2 s beside %3 flood replies").arg(pollReads).arg(seconds).arg(flood.answered)));
}

// A client's run of requests goes ahead of a poll that is due but not late:
// a write in the middle of a run makes its module due at once, and the reads
// queued behind it still go out back to back, the module's poll afresh after
// them.
void TestBridgeGateway::clientRunGoesFirst()
{
    // Polls 10 s apart may wait 5 s: far longer than the run takes on any machine.
    QVERIFY2(startBridge({}, 10), qPrintable(m_bridge->log()));
    const int before = 10, after = 30;
    QByteArray run;
    quint16 tx = 0;
    for (int i = 0; i < before; ++i)
        run += Request(++tx, 5, "0301900001");
    run += Request(++tx, 5, "0602f80003");
    for (int i = 0; i < after; ++i)
        run += Request(++tx, 5, "0301900001");
    const int logAt = int(m_sim->log().size());
    RawClient c(m_port);
    QVERIFY(c.send(run)); // all of it waits at the gateway before the write goes out
    const int size = (before + after) * 11 + 12;
    const QByteArray replies = c.receive(size, 30000);
    QCOMPARE(replies.size(), size);
    for (int i = 0, at = 0; i < before + after + 1; ++i) {
        QCOMPARE(Txid(replies, at), i + 1);
        at += i == before ? 12 : 11;
    }
    // The write's poll afresh reads what the module is first: its hardware ID.
    QVERIFY(m_bridge->waitForLog(QStringLiteral("wrote station 5 register 0x02f8 = 3: done")));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!m_sim->log().mid(logAt).contains(QLatin1String("RX 05 03 00 21 00 01")) && Clock::now() < until)
        QTest::qWait(50);
    const QString log = m_sim->log().mid(logAt);
    int write = -1, lastOfRun = -1, firstPoll = -1, n = 0;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const int rx = int(line.indexOf(QLatin1String(" RX 05 ")));
        if (rx < 0)
            continue;
        const QString frame = line.mid(rx + 4);
        if (frame.startsWith(QLatin1String("05 03 01 90 00 01")))
            lastOfRun = n;
        else if (frame.startsWith(QLatin1String("05 06 02 F8")))
            write = n;
        else if (write >= 0 && firstPoll < 0)
            firstPoll = n;
        ++n;
    }
    QVERIFY2(write == before, qPrintable(log));
    QVERIFY2(firstPoll >= 0, qPrintable(log));
    QVERIFY2(firstPoll > lastOfRun, qPrintable(log));
}

// An MQTT set request still gets the line while a client floods it, the
// flood answered in order around it.
void TestBridgeGateway::setDuringFlood()
{
    m_bridge = std::make_unique<rig::BridgeProcess>(CORVANE_BRIDGE_PATH);
    const QString config = QStringLiteral("[writes]\nallow = true\nitems = [\"k\"]\n")
                           + Config(m_sim->path(), {}, 0.5);
    QVERIFY2(m_bridge->start(config)
                 && m_bridge->waitForLog(QStringLiteral("module m5 (station 5 on %1): online").arg(m_sim->path())),
             qPrintable(m_bridge->log()));
    m_port = m_bridge->loggedPort(QStringLiteral("gateway on 127.0.0.1:"));
    QVERIFY2(m_port > 0, qPrintable(m_bridge->log()));
    rig::Probe probe(m_broker.port(), "gw-set");
    QVERIFY(probe.connect({"corvane/m5/result"}));
    Flood flood(m_port);
    bool published = false;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(20) && probe.count("corvane/m5/result") == 0) {
        QVERIFY(flood.step());
        if (!published && flood.answered >= 16) { // the flood is under way
            QVERIFY(probe.publish("corvane/m5/set/k:3", "2345"));
            published = true;
        }
    }
    QVERIFY2(probe.count("corvane/m5/result") == 1, qPrintable(m_bridge->log().right(3000)));
    const QJsonObject o = rig::Json(probe.last("corvane/m5/result"));
    QVERIFY2(o.value(QStringLiteral("ok")).toBool() && o.value(QStringLiteral("verified")).toBool(),
             qPrintable(QJsonDocument(o).toJson()));
    QVERIFY(m_sim->log().contains(QLatin1String("RX 05 06 06 06 09 29")));
    QCOMPARE(flood.wrong, 0);
}

namespace {

struct CliRun {
    int code = -1;
    QString out, err;
};

CliRun Cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(CORVANE_CLI_PATH), args);
    CliRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

void TestBridgeGateway::toolsFindTheHolder()
{
    QVERIFY2(startBridge(), qPrintable(m_bridge->log()));
    const QString pty = m_sim->path();
    QVERIFY(m_bridge->waitForLog(QStringLiteral("gateway published in")));
    const QString through = QStringLiteral("corvane-cli: port %1 is held by corvane-bridge (pid %2); going through its "
                                           "gateway 127.0.0.1:%3\n")
                                .arg(pty)
                                .arg(m_bridge->pid())
                                .arg(m_port);
    // corvane-cli on the held port goes through the bridge, saying so in one line.
    CliRun r = Cli({"--port", pty, "--json", "read", "temp"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.err, through);
    const QJsonArray values = QJsonDocument::fromJson(r.out.toUtf8()).object().value("items").toArray();
    QCOMPARE(values.size(), 12);
    QVector<int> raw;
    for (const auto &v : values)
        raw << v.toObject().value("raw").toInt();
    QVERIFY2(e2e::TwelveRegisterReplies(m_sim->log()).contains(raw), qPrintable(r.out)); // the module's own reply
    // Line options that differ are noted, not used.
    r = Cli({"--port", pty, "--baud", "19200", "read", "device-temp"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QLatin1String("note: the line runs at corvane-bridge's settings, 9600 8N1, not 19200 8N1")),
             qPrintable(r.err));
    // --direct refuses as before.
    r = Cli({"--port", pty, "--direct", "read", "device-temp"});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains(QStringLiteral("port %1 is in use by another program (corvane-bridge, pid %2)")
                                .arg(pty)
                                .arg(m_bridge->pid())),
             qPrintable(r.err));
    // What the bridge could not follow is refused with how to do it instead, and nothing is sent.
    for (const QStringList &args : {QStringList{"restart"}, QStringList{"comm-reset"}, QStringList{"write", "baud", "19200"},
                                    QStringList{"write", "address", "9"}}) {
        r = Cli(QStringList{"--port", pty} + args);
        QVERIFY2(r.code != 0, qPrintable(args.join(' ')));
        QVERIFY2(r.err.contains(QLatin1String("is not sent through corvane-bridge's gateway"))
                     && r.err.contains(QLatin1String("change the bridge's line first, or stop the bridge")),
                 qPrintable(r.err));
    }
    // A backup goes through the gateway; its restore with the communication settings does not.
    QTemporaryDir files;
    const QString backup = files.filePath(QStringLiteral("m1.json"));
    r = Cli({"--port", pty, "backup", backup});
    QVERIFY2(r.code == 0 && r.err.startsWith(through), qPrintable(r.err));
    r = Cli({"--port", pty, "restore", "--with-comm", backup});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains(QLatin1String("a restore --with-comm is not sent through corvane-bridge's gateway")),
             qPrintable(r.err));
    r = Cli({"--port", pty, "restore", backup});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QVERIFY(!m_sim->log().contains(QLatin1String("RX 01 06 00 25")));
    QVERIFY(!m_sim->log().contains(QLatin1String("RX 01 06 00 1F")));
    // A scan of the held port names the holder; through the gateway it sweeps the stations.
    r = Cli({"scan", "--port", pty});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains(QStringLiteral("is held by corvane-bridge (pid %1), whose line runs at 9600 8N1: its rates "
                                           "and parities are not scanned")
                                .arg(m_bridge->pid())),
             qPrintable(r.err));
    r = Cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(m_port), "--json", "scan", "--stations", "1-6"});
    QCOMPARE(r.code, 0);
    const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).object().value("modules").toArray();
    QCOMPARE(found.size(), 2);
    // The file goes with the bridge.
    const QString file = m_bridge->log().section(QStringLiteral("gateway published in "), 1).section('\n', 0, 0);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(m_bridge->stop(), 0);
    QVERIFY(!QFile::exists(file));
    m_bridge.reset();
}

void TestBridgeGateway::windowsFindTheHolder()
{
    QVERIFY2(startBridge(), qPrintable(m_bridge->log()));
    QVERIFY(m_bridge->waitForLog(QStringLiteral("gateway published in")));
    const QString pty = m_sim->path();
    const QString through = QStringLiteral("port %1 is held by corvane-bridge (pid %2); going through its gateway "
                                           "127.0.0.1:%3")
                                .arg(pty)
                                .arg(m_bridge->pid())
                                .arg(m_port);
    connection::Settings line;
    line.port = pty;
    line.station = 5;
    // The chart's source: through the holder, its state line says so; Direct refuses.
    sampling::ModbusSource chart(line);
    sampling::Failure failure = sampling::Failure::None;
    QString message;
    QVERIFY2(chart.open(&failure, &message), qPrintable(message));
    QCOMPARE(chart.route(), through);
    QVector<quint16> values;
    QVERIFY2(chart.read(0x28, 12, &values, &failure, &message), qPrintable(message));
    QVERIFY(e2e::TwelveRegisterReplies(m_sim->log()).contains(QVector<int>(values.begin(), values.end())));
    sampling::ModbusSource direct(line, true);
    QVERIFY(!direct.open(&failure, &message));
    QCOMPARE(int(failure), int(sampling::Failure::Busy));

    // The settings window's worker: the status line, and no communication settings through the holder.
    worker::LinkWorker w;
    bool ok = false;
    QString said;
    connect(&w, &worker::LinkWorker::opened, this, [&](bool o, const QString &m) {
        ok = o;
        said = m;
    });
    worker::WriteOutcome outcome;
    connect(&w, &worker::LinkWorker::writeDone, this, [&](const worker::WriteOutcome &o) { outcome = o; });
    line.baud = 19200;
    w.open(line);
    QVERIFY2(ok, qPrintable(said));
    QVERIFY2(said.startsWith(through) && said.contains(QLatin1String("the line runs at corvane-bridge's settings")),
             qPrintable(said));
    w.write(backup::Document(), true);
    QVERIFY2(outcome.result.error.message.contains(QLatin1String("not sent through corvane-bridge's gateway")),
             qPrintable(outcome.result.error.message));
    w.close();
    w.open(line, true);
    QVERIFY(!ok);
    // Said in the window's language, with the holder named.
    QVERIFY2(said.contains(QLatin1String("corvane-bridge"))
                 && (said.contains(QLatin1String("in use by another program"))
                     || said.contains(QStringLiteral("被其他程序占用"))),
             qPrintable(said));
}

QTEST_GUILESS_MAIN(TestBridgeGateway)
#include "test_bridge_gateway.moc"
