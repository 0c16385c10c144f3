// corvane-bridge under a plant's load: 8 serial lines (corvane-sim on ptys)
// of 4 modules each, polled every second, into a Mosquitto broker, with a
// subscriber. Prints the bridge's CPU share of one core, its memory, the time
// from a poll's last reply to the subscriber having the state (p50/p99/max),
// and how far apart the modules of one line are polled in a round with one
// line and with eight (lines in parallel: the spread does not grow). Then
// 128 modules behind 4 simulated gateways (32 each) at 1 s with Home
// Assistant discovery on, through a stock broker (Nagle's delay on): states
// delivered against states polled, the deepest the bridge's queue got, CPU.
// With each CPU figure: the bridge's wake-ups a second, and what one timer
// wake-up costs on this machine, which bounds the figure from below; and the
// 8 lines again (for half as long) with the bridge on one core.
//
//   bench_bridge [SECONDS]     (default 60; the one-line run takes a quarter, at least 10 s)
#include "support/brokerrig.h"
#include "support/simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <thread>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kLines = 8;
constexpr int kModules = 4;
constexpr double kCpuGoal = 0.7; // % of one core
constexpr int kGateways = 4;
constexpr int kGatewayModules = 32;
constexpr double kGatewayCpuGoal = 4.0; // % of one core
constexpr double kRssGoalMb = 30.0;     // MB
constexpr double kP99GoalMs = 20.0;

struct ProcTimes {
    double cpuSeconds = 0;
    double rssMb = 0;
    double peakMb = 0;
};

ProcTimes Sample(qint64 pid)
{
    ProcTimes t;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 13)
            t.cpuSeconds = (f.at(11).toDouble() + f.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() >= 2 && f.at(0) == "VmRSS:")
                t.rssMb = f.at(1).toDouble() / 1024;
            if (f.size() >= 2 && f.at(0) == "VmHWM:")
                t.peakMb = f.at(1).toDouble() / 1024;
        }
    }
    return t;
}

// CPU seconds and wake-ups by thread name: the lines' pollers, the owner
// thread, the MQTT client's threads. A wake-up is a voluntary context switch:
// the thread slept (a timer, a reply, a lock) and was woken.
struct ThreadUse {
    double seconds = 0;
    double wakes = 0;
};

std::map<QString, ThreadUse> ThreadUses(qint64 pid)
{
    std::map<QString, ThreadUse> out;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const int open = int(s.indexOf('(')), close = int(s.lastIndexOf(')'));
        const QString name = QString::fromUtf8(s.mid(open + 1, close - open - 1));
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() > 13)
            out[name].seconds += (f.at(11).toDouble() + f.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                out[name].wakes += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    }
    return out;
}

QString ThreadShares(const std::map<QString, ThreadUse> &start, const std::map<QString, ThreadUse> &end, double seconds)
{
    QStringList parts;
    for (const auto &[name, u] : end) {
        const auto it = start.find(name);
        parts << QStringLiteral("%1 %2 %").arg(name).arg(
            100.0 * (u.seconds - (it == start.end() ? 0 : it->second.seconds)) / seconds, 0, 'f', 2);
    }
    return parts.join(QStringLiteral(", "));
}

// Wake-ups a second in all (*total) and by thread, the busy threads only.
QString ThreadWakes(const std::map<QString, ThreadUse> &start, const std::map<QString, ThreadUse> &end, double seconds,
                    double *total)
{
    QStringList parts;
    *total = 0;
    for (const auto &[name, u] : end) {
        const auto it = start.find(name);
        const double perSecond = (u.wakes - (it == start.end() ? 0 : it->second.wakes)) / seconds;
        *total += perSecond;
        if (perSecond >= 1)
            parts << QStringLiteral("%1 %2").arg(name).arg(perSecond, 0, 'f', 0);
    }
    return parts.join(QStringLiteral(", "));
}

// What one wake-up from a timer costs on this machine, in microseconds of
// CPU: a thread that sleeps 4 ms at a time, as a line's thread sleeps out a
// silence, and does nothing else. In a virtual machine it is several times
// what it is on bare hardware, and it bounds the bridge's CPU from below.
double TimerWakeUs()
{
    constexpr int kWakes = 500;
    double us = 0;
    std::thread t([&] {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        for (int i = 0; i < kWakes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        us = (double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_nsec - a.tv_nsec) / 1e3) / kWakes;
    });
    t.join();
    return us;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min(v.size() - 1, size_t(p * double(v.size()))));
}

QString Config(const QString &url, const std::vector<std::unique_ptr<e2e::SimProcess>> &sims, int lines,
               int metricsPort)
{
    QString c = QStringLiteral("[mqtt]\nurl = \"%1\"\nclient_id = \"bench\"\n[metrics]\nlisten = \"127.0.0.1:%2\"\n")
                    .arg(url)
                    .arg(metricsPort);
    for (int l = 0; l < lines; ++l) {
        c += QStringLiteral("[[line]]\nport = \"%1\"\n").arg(sims.at(size_t(l))->path());
        for (int m = 1; m <= kModules; ++m)
            c += QStringLiteral("[[line.module]]\nstation = %1\nname = \"l%2m%1\"\ninterval = 1.0\n").arg(m).arg(l);
    }
    return c;
}

struct Run {
    std::vector<double> latencyMs;
    std::vector<double> spreadMs; // per line and round: last module's time - first's
    size_t states = 0;
    ProcTimes start, end;
    std::map<QString, ThreadUse> threadsStart, threadsEnd;
    double seconds = 0;
    QMap<QString, double> outcomes; // requests by outcome, every line
    int core = -1;                  // the one core the bridge ran on, if pinned
};

// Every thread of the process onto one core: the first the benchmark may use.
bool PinToOneCore(qint64 pid, int *core)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    *core = 0;
    while (*core < CPU_SETSIZE && !CPU_ISSET(*core, &allowed))
        ++*core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*core, &one);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    bool all = true;
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all = sched_setaffinity(pid_t(tid.toInt()), sizeof one, &one) == 0 && all;
    return all;
}

bool RunBridge(const rig::Broker &broker, const std::vector<std::unique_ptr<e2e::SimProcess>> &sims, int lines,
               int seconds, Run *run, bool oneCore = false)
{
    rig::Probe probe(broker.port(), "bench-probe-" + std::to_string(lines));
    if (!probe.connect({"corvane/+/state"})) {
        std::fprintf(stderr, "bench_bridge: the subscriber cannot connect\n");
        return false;
    }
    rig::BridgeProcess bridge(QStringLiteral(CORVANE_BRIDGE_PATH));
    const int metricsPort = rig::FreePort();
    if (!bridge.start(Config(broker.url(), sims, lines, metricsPort))) {
        std::fprintf(stderr, "bench_bridge: the bridge does not start\n");
        return false;
    }
    // Measured once every module publishes.
    const bool up = probe.waitFor(
        [&](rig::Probe &p) {
            for (int l = 0; l < lines; ++l)
                for (int m = 1; m <= kModules; ++m)
                    if (p.count(QStringLiteral("corvane/l%1m%2/state").arg(l).arg(m).toStdString()) == 0)
                        return false;
            return true;
        },
        30000);
    if (!up) {
        std::fprintf(stderr, "bench_bridge: not every module publishes:\n%s\n", qPrintable(bridge.log()));
        return false;
    }
    if (oneCore && !PinToOneCore(bridge.pid(), &run->core)) {
        std::fprintf(stderr, "bench_bridge: the bridge cannot be pinned to one core\n");
        return false;
    }
    probe.clear();
    run->start = Sample(bridge.pid());
    run->threadsStart = ThreadUses(bridge.pid());
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run->end = Sample(bridge.pid());
    run->threadsEnd = ThreadUses(bridge.pid());
    run->seconds = double(QDateTime::currentMSecsSinceEpoch() - t0) / 1000.0;
    static const QRegularExpression requests(
        QStringLiteral("^corvane_requests_total\\{.*outcome=\"([a-z_]+)\"\\} ([0-9.e+]+)$"),
        QRegularExpression::MultilineOption);
    auto it = requests.globalMatch(QString::fromUtf8(rig::HttpGet(metricsPort, "/metrics")));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        run->outcomes[m.captured(1)] += m.captured(2).toDouble();
    }

    std::map<std::pair<int, qint64>, std::pair<qint64, qint64>> rounds; // (line, seq) -> first, last time
    for (const rig::Received &r : probe.messages()) {
        const QJsonObject o = rig::Json(r.payload);
        const QDateTime t = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
        const qint64 tUs = t.toMSecsSinceEpoch() * 1000;
        run->latencyMs.push_back(double(r.receivedUs - tUs) / 1000.0);
        const int line = QString::fromStdString(r.topic).section('/', 1, 1).mid(1).section('m', 0, 0).toInt();
        const qint64 seq = qint64(o.value("seq").toDouble());
        auto [it, fresh] = rounds.try_emplace({line, seq}, tUs, tUs);
        if (!fresh) {
            it->second.first = std::min(it->second.first, tUs);
            it->second.second = std::max(it->second.second, tUs);
        }
    }
    for (const auto &[key, span] : rounds)
        run->spreadMs.push_back(double(span.second - span.first) / 1000.0);
    run->states = run->latencyMs.size();
    const bool stopped = bridge.stop() == 0;
    if (run->outcomes.size() > 1) // something else than ok: what the bridge said about it
        std::printf("bridge log (%d lines):\n%s", lines, qPrintable(bridge.log()));
    return stopped;
}

struct GatewayRun {
    double seconds = 0;
    double cpu = 0;
    size_t delivered = 0; // distinct (module, seq) the subscriber had
    size_t polled = 0;    // seqs the bridge gave in the same span
    double maxDepth = 0;
    double dropped = 0;
    double peakMb = 0;
    QString threads;
    QString wakes;
    double wakesPerSecond = 0;
};

bool RunGateways(int seconds, GatewayRun *run)
{
    rig::BrokerOptions stock;
    stock.tcpNoDelay = false;
    rig::Broker broker(stock);
    if (!broker.start()) {
        std::fprintf(stderr, "bench_bridge: mosquitto does not start\n");
        return false;
    }
    QStringList stations;
    for (int m = 1; m <= kGatewayModules; ++m)
        stations << QString::number(m);
    std::vector<std::unique_ptr<e2e::SimProcess>> gateways;
    for (int g = 0; g < kGateways; ++g) {
        gateways.push_back(std::make_unique<e2e::SimProcess>(
            e2e::SimulatorProgram(),
            QStringList{"--tcp", "0", "--address", stations.join(QLatin1Char(',')), "--log", "/dev/null"}));
        if (!gateways.back()->start()) {
            std::fprintf(stderr, "bench_bridge: %s\n", qPrintable(gateways.back()->error()));
            return false;
        }
    }
    const int metricsPort = rig::FreePort();
    QString c = QStringLiteral(
                    "[mqtt]\nurl = \"%1\"\nclient_id = \"bench-gw\"\nhomeassistant = true\n"
                    "[metrics]\nlisten = \"127.0.0.1:%2\"\n")
                    .arg(broker.url())
                    .arg(metricsPort);
    for (int g = 0; g < kGateways; ++g) {
        c += QStringLiteral("[[line]]\ntcp = \"%1\"\n").arg(gateways.at(size_t(g))->path());
        for (int m = 1; m <= kGatewayModules; ++m)
            c += QStringLiteral("[[line.module]]\nstation = %1\nname = \"g%2m%1\"\ninterval = 1.0\n").arg(m).arg(g);
    }
    rig::Probe probe(broker.port(), "bench-probe-gw");
    if (!probe.connect({"corvane/+/state", "homeassistant/#"})) {
        std::fprintf(stderr, "bench_bridge: the subscriber cannot connect\n");
        return false;
    }
    rig::BridgeProcess bridge(QStringLiteral(CORVANE_BRIDGE_PATH));
    if (!bridge.start(c)) {
        std::fprintf(stderr, "bench_bridge: the bridge does not start\n");
        return false;
    }
    const bool up = probe.waitFor(
        [&](rig::Probe &p) {
            for (int g = 0; g < kGateways; ++g)
                for (int m = 1; m <= kGatewayModules; ++m)
                    if (p.count(QStringLiteral("corvane/g%1m%2/state").arg(g).arg(m).toStdString()) == 0)
                        return false;
            return true;
        },
        60000);
    if (!up) {
        std::fprintf(stderr, "bench_bridge: not every gateway module publishes:\n%s\n", qPrintable(bridge.log()));
        return false;
    }
    auto metric = [&](const char *name) {
        static const QRegularExpression line(QStringLiteral("^([a-z_]+) ([0-9.e+-]+)$"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(rig::HttpGet(metricsPort, "/metrics")));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1) == QLatin1String(name))
                return m.captured(2).toDouble();
        }
        return -1.0;
    };
    probe.clear();
    const ProcTimes start = Sample(bridge.pid());
    const std::map<QString, ThreadUse> threadsStart = ThreadUses(bridge.pid());
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run->maxDepth = std::max(run->maxDepth, metric("corvane_mqtt_buffer_depth"));
    }
    const ProcTimes end = Sample(bridge.pid());
    run->seconds = double(QDateTime::currentMSecsSinceEpoch() - t0) / 1000.0;
    const std::map<QString, ThreadUse> threadsEnd = ThreadUses(bridge.pid());
    run->threads = ThreadShares(threadsStart, threadsEnd, run->seconds);
    run->wakes = ThreadWakes(threadsStart, threadsEnd, run->seconds, &run->wakesPerSecond);
    run->cpu = 100.0 * (end.cpuSeconds - start.cpuSeconds) / run->seconds;
    run->peakMb = end.peakMb;
    run->dropped = metric("corvane_mqtt_buffer_dropped_total");
    // What was polled in the span is what arrives by a little after it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::map<std::string, std::set<qint64>> seqs;
    std::map<std::string, std::pair<qint64, qint64>> spans;
    for (const rig::Received &r : probe.messages()) {
        if (r.topic.rfind("corvane/", 0) != 0)
            continue;
        const QJsonObject o = rig::Json(r.payload);
        const qint64 t = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        if (t < t0 || t > t0 + qint64(run->seconds * 1000))
            continue;
        const qint64 seq = qint64(o.value("seq").toDouble());
        seqs[r.topic].insert(seq);
        auto [it, fresh] = spans.try_emplace(r.topic, seq, seq);
        it->second.first = std::min(it->second.first, seq);
        it->second.second = std::max(it->second.second, seq);
    }
    for (const auto &[topic, s] : seqs) {
        run->delivered += s.size();
        run->polled += size_t(spans[topic].second - spans[topic].first + 1);
    }
    return bridge.stop() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    rig::Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_bridge: mosquitto does not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<e2e::SimProcess>> sims;
    for (int l = 0; l < kLines; ++l) {
        // The log to a file: a pipe that nobody reads fills and stops the simulator.
        sims.push_back(std::make_unique<e2e::SimProcess>(e2e::SimulatorProgram(),
                                                         QStringList{"--address", "1,2,3,4", "--log", "/dev/null"}));
        if (!sims.back()->start()) {
            std::fprintf(stderr, "bench_bridge: %s\n", qPrintable(sims.back()->error()));
            return 1;
        }
    }
    std::printf("corvane-bridge: %d lines x %d modules at 1 s (9600 8N1 ptys), Mosquitto on loopback\n", kLines,
                kModules);

    // Measured while nothing else of the benchmark runs.
    const double wakeUs = TimerWakeUs();
    Run one, all, pinned;
    const int oneSeconds = std::max(10, seconds / 4);
    if (!RunBridge(broker, sims, 1, oneSeconds, &one) || !RunBridge(broker, sims, kLines, seconds, &all)
        || !RunBridge(broker, sims, kLines, std::max(10, seconds / 2), &pinned, true))
        return 1;

    const double cpu = 100.0 * (all.end.cpuSeconds - all.start.cpuSeconds) / all.seconds;
    std::printf("run: %.0f s, %zu state messages (%.1f per second; %d modules)\n", all.seconds, all.states,
                double(all.states) / all.seconds, kLines * kModules);
    QStringList outcomes;
    for (auto it = all.outcomes.begin(); it != all.outcomes.end(); ++it)
        outcomes << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("requests since the start: %s\n", qPrintable(outcomes.join(QStringLiteral(", "))));
    std::printf("CPU:      %5.2f %% of one core          goal: under %.1f %%  %s\n", cpu, kCpuGoal,
                cpu < kCpuGoal ? "ok" : "MISSED");
    std::printf("    by thread: %s\n", qPrintable(ThreadShares(all.threadsStart, all.threadsEnd, all.seconds)));
    double wakes = 0;
    const QString byThread = ThreadWakes(all.threadsStart, all.threadsEnd, all.seconds, &wakes);
    std::printf("wake-ups:  %.0f a second (%s)\n", wakes, qPrintable(byThread));
    std::printf(
        "    one timer wake-up costs %.1f us of CPU on this machine (a thread sleeping 4 ms, 500 times):\n"
        "    the wake-ups alone take %.2f %% of one core\n",
        wakeUs, 100.0 * wakes * wakeUs / 1e6);
    std::printf("RSS:      %5.1f MB (peak %.1f MB)         goal: under %.0f MB  %s\n", all.end.rssMb, all.end.peakMb,
                kRssGoalMb, all.end.peakMb < kRssGoalMb ? "ok" : "MISSED");
    const double p99 = Percentile(all.latencyMs, 0.99);
    std::printf("reply to subscriber: p50 %.1f ms, p99 %.1f ms, max %.1f ms   goal: p99 under %.0f ms  %s\n",
                Percentile(all.latencyMs, 0.5), p99, Percentile(all.latencyMs, 1.0), kP99GoalMs,
                p99 < kP99GoalMs ? "ok" : "MISSED");
    std::printf("    (from the state's time, taken as the poll's last reply arrived, in whole ms)\n");
    {
        // The same load with every thread of the bridge on one core: a
        // thread that another makes ready runs when that one sleeps.
        double pinnedWakes = 0;
        const QString pinnedThreads = ThreadWakes(pinned.threadsStart, pinned.threadsEnd, pinned.seconds, &pinnedWakes);
        std::printf(
            "on one core (%d), %.0f s: CPU %.2f %% of one core, %.0f wake-ups a second (%s), reply to "
            "subscriber p99 %.1f ms\n",
            pinned.core, pinned.seconds, 100.0 * (pinned.end.cpuSeconds - pinned.start.cpuSeconds) / pinned.seconds,
            pinnedWakes, qPrintable(pinnedThreads), Percentile(pinned.latencyMs, 0.99));
    }
    std::printf("one round of a line's 4 modules: 1 line p50 %.1f ms, p99 %.1f ms; %d lines p50 %.1f ms, p99 %.1f ms\n",
                Percentile(one.spreadMs, 0.5), Percentile(one.spreadMs, 0.99), kLines, Percentile(all.spreadMs, 0.5),
                Percentile(all.spreadMs, 0.99));

    GatewayRun gw;
    std::printf(
        "\ncorvane-bridge: %d gateways x %d modules at 1 s (corvane-sim --tcp), discovery on, stock Mosquitto\n",
        kGateways, kGatewayModules);
    if (!RunGateways(seconds, &gw))
        return 1;
    const int modules = kGateways * kGatewayModules;
    std::printf("run: %.0f s, %zu states delivered of %zu polled (%.1f a second; %d modules)   goal: every one  %s\n",
                gw.seconds, gw.delivered, gw.polled, double(gw.delivered) / gw.seconds, modules,
                gw.delivered == gw.polled && gw.polled > 0 ? "ok" : "MISSED");
    std::printf("queue:    deepest %.0f, %.0f dropped                 goal: bounded, none dropped  %s\n", gw.maxDepth,
                gw.dropped, gw.maxDepth < modules * 2 && gw.dropped == 0 ? "ok" : "MISSED");
    std::printf("CPU:      %5.2f %% of one core (RSS peak %.1f MB) goal: under %.0f %%  %s\n", gw.cpu, gw.peakMb,
                kGatewayCpuGoal, gw.cpu < kGatewayCpuGoal ? "ok" : "MISSED");
    std::printf("    by thread: %s\n", qPrintable(gw.threads));
    std::printf("wake-ups:  %.0f a second (%s); at %.1f us each, %.2f %% of one core\n", gw.wakesPerSecond,
                qPrintable(gw.wakes), wakeUs, 100.0 * gw.wakesPerSecond * wakeUs / 1e6);
    return 0;
}
