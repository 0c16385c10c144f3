// corvane-cli scan over three ports, two silent and one with a module at
// 38400 even parity, station 5, through every rate and parity: each port
// scanned alone, then the three at once, whose wall time should be within
// 1.2 times the slowest single port's. Process start included; the best of
// the runs is printed. Prints figures; asserts nothing.
//
//   bench_scan [--runs N]   (default 3)
#include "support/ptypair.h"
#include "support/simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kGoal = 1.2;

// Seconds of one scan, or -1 when it did not end as expected.
double ScanSeconds(const QStringList &ports, bool expectModule)
{
    QStringList args{QStringLiteral("scan")};
    for (const QString &p : ports)
        args << QStringLiteral("--port") << p;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(CORVANE_CLI_PATH), args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != (expectModule ? 0 : 3) || (expectModule && !out.contains(" 38400 "))) {
        std::fprintf(stderr, "scan of %s: exit %d\n%s%s\n", qPrintable(ports.join(QLatin1Char(' '))), p.exitCode(),
                     out.constData(), p.readAllStandardError().constData());
        return -1;
    }
    return s;
}

double Best(int runs, const std::function<double()> &one)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, one());
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    const int runs = at > 0 && at + 1 < args.size() ? std::max(1, args.at(at + 1).toInt()) : 3;

    e2e::PtyPair silent1, silent2;
    e2e::SimProcess sim(e2e::SimulatorProgram(),
                        {QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--parity"),
                         QStringLiteral("even"), QStringLiteral("--address"), QStringLiteral("5")});
    if (!silent1.ok() || !silent2.ok() || !sim.start()) {
        std::fprintf(stderr, "no ptys or no simulator: %s\n", qPrintable(sim.error()));
        return 1;
    }
    auto drained = [&](double s) {
        silent1.drain();
        silent2.drain();
        return s;
    };
    std::printf("corvane-cli scan, default rates and parities (10 x 3); best of %d runs\n\n", runs);
    const double one = Best(runs, [&] { return drained(ScanSeconds({silent1.path()}, false)); });
    const double two = Best(runs, [&] { return drained(ScanSeconds({silent2.path()}, false)); });
    const double module = Best(runs, [&] { return drained(ScanSeconds({sim.path()}, true)); });
    const double all = Best(runs, [&] {
        return drained(ScanSeconds({silent1.path(), silent2.path(), sim.path()}, true));
    });
    const double slowest = std::max({one, two, module});
    std::printf("%-52s %7.3f s\n", "silent port 1 alone", one);
    std::printf("%-52s %7.3f s\n", "silent port 2 alone", two);
    std::printf("%-52s %7.3f s\n", "module at 38400 even, station 5, alone", module);
    std::printf("%-52s %7.3f s\n", "the three ports at once", all);
    std::printf("\nthree ports / slowest single port: %.2f (goal <= %.1f)\n", slowest > 0 ? all / slowest : 0.0, kGoal);
    return one < 0 || two < 0 || module < 0 || all < 0 ? 1 : 0;
}
