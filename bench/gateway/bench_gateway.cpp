// The bridge's gateway against its goals, on corvane-sim's pty at 9600 and
// 115200 baud, with a Mosquitto broker the bench starts:
//   read all   corvane-cli read all through the gateway while the bridge polls
//              4 modules at 1 s, beside a direct read all of the same module
//              with no bridge (goal: within 1.3 x)
//   single     one 12-register read through the gateway with the line idle,
//              beside the same read made directly (its line time and the
//              module's turnaround; goal: within + 3 ms), medians
//   crowd      20 clients reading at once and one flooding for 10 s: the
//              longest gap between two polls of a module (goal: at most 2
//              intervals) and whether every client's values were the module's
//   cpu        the bridge's CPU time per gateway request on an idle line (no
//              polls): a phase of requests less an idle phase as long, beside
//              the CPU of the same read made directly (goal: under 0.2 ms more),
//              and the wake-ups of each, which the CPU mostly pays for
//
//   bench_gateway [--quick]     --quick: fewer samples, 3 s of crowd
#include "master/connection.h"
#include "support/brokerrig.h"
#include "support/simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Sim {
    Sim(int baud)
        : log(dir.filePath(QStringLiteral("sim.log"))),
          proc(e2e::SimulatorProgram(),
               {"--log", log, "--baud", QString::number(baud), "--address", "1,2,3,4", "--turnaround", "5"})
    {
    }
    QString text() const
    {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
    QString log;
    e2e::SimProcess proc;
};

QString Config(const QString &broker, const QString &pty, int baud, int port, double interval)
{
    QString c = QStringLiteral(
                    "[mqtt]\nurl = \"%1\"\nclient_id = \"bench-gateway\"\n[metrics]\nlisten = \"\"\n"
                    "[[line]]\nport = \"%2\"\nbaud = %3\ngateway = \"127.0.0.1:%4\"\ngateway_clients = 64\n")
                    .arg(broker, pty)
                    .arg(baud)
                    .arg(port);
    for (int m = 1; m <= 4; ++m)
        c += QStringLiteral("[[line.module]]\nstation = %1\nname = \"b%1\"\ninterval = %2\n").arg(m).arg(interval);
    return c;
}

// One run of corvane-cli; its wall time in ms, -1 when it failed.
double CliMs(const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(CORVANE_CLI_PATH), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "corvane-cli %s: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

class Client {
public:
    explicit Client(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(quint16 txid, int unit, quint16 address, int count)
    {
        const unsigned char f[12] = {
            quint8(txid >> 8),  quint8(txid), 0, 0, 0, 6, quint8(unit), 3, quint8(address >> 8), quint8(address),
            quint8(count >> 8), quint8(count)};
        return ::send(fd, f, sizeof f, MSG_NOSIGNAL) == ssize_t(sizeof f);
    }
    // Appends what came within waitMs.
    bool receive(QByteArray *into, int waitMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        into->append(buf, int(n));
        return true;
    }
    int fd = -1;
};

// Whole replies of twelve registers the simulator sent, as hex text of their values.
QSet<QString> SimReplies(const QString &log)
{
    QSet<QString> out;
    static const QRegularExpression tx(QStringLiteral(" TX [0-9A-F]{2} 03 18 ((?:[0-9A-F]{2} ){24})"));
    for (auto it = tx.globalMatch(log); it.hasNext();)
        out.insert(it.next().captured(1).remove(' '));
    return out;
}

// The times (ms of the day) of every poll of a station's temperatures.
std::map<int, std::vector<double>> PollTimes(const QString &log)
{
    std::map<int, std::vector<double>> out;
    static const QRegularExpression rx(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3}) RX 0([1-4]) 03 00 28 00 0C"),
        QRegularExpression::MultilineOption);
    for (auto it = rx.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double ms = ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000.0
                          + m.captured(4).toInt();
        out[m.captured(5).toInt()].push_back(ms);
    }
    return out;
}

// CPU time of every thread of the process, in seconds (the scheduler's
// nanosecond count, not the clock tick's 10 ms).
double CpuSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// Wake-ups of every thread of the process so far: voluntary context
// switches (a thread slept and was woken), which the CPU figure mostly pays for.
double Wakes(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/status")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return total;
}

// Sequential single reads by one client: their round trips in ms.
std::vector<double> GatewayReads(int port, int n, quint16 address)
{
    std::vector<double> ms;
    Client c(port);
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        c.send(quint16(i + 1), 1, address, 12);
        QByteArray got;
        while (got.size() < 9 + 24 && t.elapsed() < 10000)
            if (!c.receive(&got, 100))
                break;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

bool RunRate(rig::Broker &broker, int baud, bool quick)
{
    std::printf("\n== %d baud\n", baud);
    Sim sim(baud);
    if (!sim.proc.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.proc.error()));
        return false;
    }
    const QString pty = sim.proc.path();
    const QString rate = QString::number(baud);
    const int runs = quick ? 3 : 7;
    const int singles = quick ? 20 : 60;

    // Direct, nobody else on the line.
    std::vector<double> direct;
    direct.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i)
        direct.push_back(CliMs({"--port", pty, "--baud", rate, "read", "all"}));
    std::vector<double> directSingle;
    double directCpuMs = 0; // the master's own CPU for one read, made directly
    double directWakes = 0; // and its wake-ups
    {
        connection::Settings s;
        s.port = pty;
        s.baud = baud;
        connection::Connection c(s);
        connection::Error e;
        if (!c.open(&e)) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message));
            return false;
        }
        QVector<quint16> v;
        timespec c0{}, c1{};
        rusage r0{}, r1{};
        getrusage(RUSAGE_THREAD, &r0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        for (int i = 0; i < singles; ++i) {
            QElapsedTimer t;
            t.start();
            c.read(0x190, 12, &v, &e);
            directSingle.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        getrusage(RUSAGE_THREAD, &r1);
        directWakes = double(r1.ru_nvcsw - r0.ru_nvcsw) / singles;
        directCpuMs = (double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6) / singles;
    }

    // The bridge polls the 4 modules at 1 s and serves the line.
    const int port = rig::FreePort();
    {
        rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
        if (!bridge.start(Config(broker.url(), pty, baud, port, 1.0))
            || !bridge.waitForLog(QStringLiteral("gateway published in"))
            || !bridge.waitForLog(QStringLiteral("module b4 (station 4 on %1): online").arg(pty))) {
            std::fprintf(stderr, "bridge: %s\n", qPrintable(bridge.log()));
            return false;
        }
        std::vector<double> through;
        through.reserve(size_t(runs));
        for (int i = 0; i < runs; ++i)
            through.push_back(CliMs({"--port", pty, "read", "all"}));
        const double d = Median(direct), g = Median(through);
        std::printf(
            "read all            direct %7.1f ms   through the gateway (4 modules polled at 1 s) %7.1f ms"
            "   %.2f x   goal <= 1.30 x  %s\n",
            d, g, g / d, g / d <= 1.3 ? "met" : "NOT MET");

        // 20 clients at once and one flood, for 10 s; polls keep their interval.
        const QString before = sim.text();
        const int beforeSize = int(before.size());
        std::atomic<bool> stop{false};
        std::atomic<int> replies{0}, wrong{0}, busy{0};
        QSet<QString> seen;
        std::mutex seenMutex;
        auto reader = [&](int depth) {
            Client c(port);
            quint16 sent = 0, got = 0;
            QByteArray in;
            while (!stop) {
                while (quint16(sent - got) < depth) {
                    ++sent;
                    if (!c.send(sent, 1 + sent % 4, 0x190, 12))
                        break;
                }
                if (!c.receive(&in, 50))
                    return;
                while (in.size() >= 9) {
                    const int len = 6 + (quint8(in.at(4)) << 8 | quint8(in.at(5)));
                    if (in.size() < len)
                        break;
                    ++got;
                    const int txid = quint8(in.at(0)) << 8 | quint8(in.at(1));
                    if (txid != got)
                        ++wrong;
                    if (quint8(in.at(7)) == 0x03 && len == 9 + 24) {
                        std::lock_guard<std::mutex> lock(seenMutex);
                        seen.insert(QString::fromLatin1(in.mid(9, 24).toHex().toUpper()));
                        ++replies;
                    } else if (quint8(in.at(7)) == 0x83 && quint8(in.at(8)) == 0x06) {
                        ++busy;
                    } else {
                        ++wrong;
                    }
                    in.remove(0, len);
                }
            }
        };
        std::vector<std::thread> clients;
        clients.reserve(21);
        for (int i = 0; i < 20; ++i)
            clients.emplace_back(reader, 1);
        clients.emplace_back(reader, 16); // the flood
        std::this_thread::sleep_for(std::chrono::seconds(quick ? 3 : 10));
        stop = true;
        for (std::thread &t : clients)
            t.join();
        const QString during = sim.text().mid(beforeSize);
        double worstGap = 0;
        for (const auto &[station, times] : PollTimes(during)) {
            for (size_t i = 1; i < times.size(); ++i)
                worstGap = std::max(worstGap, times[i] - times[i - 1]);
        }
        const QSet<QString> module = SimReplies(sim.text());
        int foreign = 0;
        for (const QString &v : seen)
            foreign += module.contains(v) ? 0 : 1;
        std::printf(
            "crowd               20 clients + 1 flooding: %d replies (%d busy), %d out of order or wrong, "
            "%d value sets not the module's;\n"
            "                    longest poll gap %.0f ms = %.2f intervals   goal <= 2 intervals  %s\n",
            int(replies), int(busy), int(wrong), foreign, worstGap, worstGap / 1000.0,
            worstGap <= 2000 && wrong == 0 && foreign == 0 ? "met" : "NOT MET");

        bridge.stop();
    }
    // An idle line: polls an hour apart, the first one over.
    {
        rig::BridgeProcess bridge(CORVANE_BRIDGE_PATH);
        if (!bridge.start(Config(broker.url(), pty, baud, port, 3600))
            || !bridge.waitForLog(QStringLiteral("module b4 (station 4 on %1): online").arg(pty))) {
            std::fprintf(stderr, "bridge: %s\n", qPrintable(bridge.log()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double g = Median(GatewayReads(port, singles, 0x190)), d = Median(directSingle);
        std::printf(
            "single read         direct %6.2f ms   through the idle gateway %6.2f ms   + %.2f ms   goal <= "
            "+ 3 ms  %s\n",
            d, g, g - d, g - d <= 3 ? "met" : "NOT MET");

        // CPU: the idle bridge for a while (its MQTT client, its timers),
        // then as long with one client reading back to back; no polls in
        // either, so the difference is the requests' own.
        const double phase = quick ? 3 : 6;
        double cpu0 = CpuSeconds(bridge.pid());
        double wakes0 = Wakes(bridge.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(phase));
        const double idle = CpuSeconds(bridge.pid()) - cpu0;
        const double idleWakes = Wakes(bridge.pid()) - wakes0;
        cpu0 = CpuSeconds(bridge.pid());
        wakes0 = Wakes(bridge.pid());
        int n = 0;
        {
            Client c(port);
            const auto until = Clock::now() + std::chrono::duration<double>(phase);
            quint16 tx = 0;
            while (Clock::now() < until) {
                c.send(++tx, 1, 0x190, 12);
                QByteArray got;
                while (got.size() < 9 + 24)
                    if (!c.receive(&got, 1000))
                        break;
                ++n;
            }
        }
        const double withClient = CpuSeconds(bridge.pid()) - cpu0;
        const double clientWakes = Wakes(bridge.pid()) - wakes0;
        // Beside the CPU the same read costs the master made directly.
        const double perRequest = n > 0 ? (withClient - idle) / n * 1000 : -1;
        std::printf(
            "cpu                 %d gateway requests in %.0f s: %.3f ms of the bridge's CPU each (its idle "
            "share taken out);\n"
            "                    the same read made directly %.3f ms: the gateway adds %.3f ms   goal < 0.2 ms"
            "  %s\n",
            n, phase, perRequest, directCpuMs, perRequest - directCpuMs,
            perRequest - directCpuMs < 0.2 ? "met" : "NOT MET");
        std::printf(
            "                    wake-ups a request: the bridge %.1f (its idle share taken out), the master "
            "made directly %.1f\n",
            n > 0 ? (clientWakes - idleWakes) / n : -1.0, directWakes);
        bridge.stop();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    rig::Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "cannot start mosquitto\n");
        return 2;
    }
    std::printf("bench_gateway: corvane-bridge's gateway on corvane-sim's pty, 4 modules (stations 1-4)\n");
    bool ok = true;
    for (int baud : {9600, 115200})
        ok = RunRate(broker, baud, quick) && ok;
    return ok ? 0 : 1;
}
