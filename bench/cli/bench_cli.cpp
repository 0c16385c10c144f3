// corvane-cli read all against corvane-sim on a pty, beside the line-time
// limit of the same requests and mbpoll reading the same runs (one call per
// run), at 9600 and 115200 baud; then through an adapter that echoes. Prints
// figures; asserts nothing.
#include "items/reads.h"
#include "items/selectors.h"
#include "modbus/frame.h"
#include "modbus/linetime.h"
#include "support/mbpoll.h"
#include "support/simprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

constexpr int kTurnaroundMs = 5; // the simulator's default
constexpr int kRepeats = 5;

double Median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Seconds of one corvane-cli run, or -1 when it failed.
double CliSeconds(const QString &port, int baud,
                  const QStringList &command = {QStringLiteral("--quiet"), QStringLiteral("read"),
                                                QStringLiteral("all")})
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(CORVANE_CLI_PATH),
            QStringList{QStringLiteral("--port"), port, QStringLiteral("--baud"), QString::number(baud)} + command);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "corvane-cli failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double MbpollSeconds(const QString &port, int baud, const QVector<items::Run> &runs)
{
    QElapsedTimer t;
    t.start();
    for (const items::Run &r : runs) {
        const e2e::MbpollRun m = e2e::Mbpoll(port,
                                             {QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-a"),
                                              QStringLiteral("1"), QStringLiteral("-r"), QString::number(r.address),
                                              QStringLiteral("-c"), QString::number(r.count)},
                                             baud, {}, QStringLiteral("1"));
        if (m.exitCode != 0) {
            std::fprintf(stderr, "mbpoll failed at %d: %s%s\n", r.address, qPrintable(m.out), qPrintable(m.err));
            return -1;
        }
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// read all where the module's first reply comes 50 ms after its timeout
// (the first run reads one register at 0x0000): the cost beside the healthy
// median and beside that timeout plus the quiet time after it.
QString LateRow(int baud, double healthy)
{
    const int replyMs = modbus::FrameMilliseconds(baud, modbus::FramingOf('N', 1), 7);
    const int timeoutMs = replyMs + 300, quietMs = 300;
    QVector<double> late;
    for (int i = 0; i < 3; ++i) {
        e2e::SimProcess sim(e2e::SimulatorProgram(),
                            {QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--delay"),
                             QString::number(timeoutMs + 50), QStringLiteral("--fault-count"), QStringLiteral("1")});
        if (!sim.start())
            return QStringLiteral("%1: %2").arg(baud).arg(sim.error());
        late << CliSeconds(sim.path(), baud);
    }
    const double l = Median(late);
    return QStringLiteral("%1  %2 s, %3 s more than healthy; timeout + quiet time %4 s")
        .arg(baud, 8)
        .arg(l, 0, 'f', 3)
        .arg(l - healthy, 0, 'f', 3)
        .arg((timeoutMs + quietMs) / 1000.0, 0, 'f', 3);
}

// read all through an adapter that echoes every request (the simulator
// sends it back as the request ends): the cost beside the healthy median and
// beside the echoed bytes' line time; and a write whose first request is a
// function-06 write, with the read that learns whether the line echoes
// (--echo auto) and without it (--echo no).
QStringList EchoRows(int baud, double healthy, int requests)
{
    QVector<double> echoed, learning, told;
    for (int i = 0; i < kRepeats; ++i) {
        e2e::SimProcess sim(e2e::SimulatorProgram(),
                            {QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--echo-requests")});
        if (!sim.start())
            return {QStringLiteral("%1: %2").arg(baud).arg(sim.error())};
        echoed << CliSeconds(sim.path(), baud);
        e2e::SimProcess plain(e2e::SimulatorProgram(), {QStringLiteral("--baud"), QString::number(baud)});
        if (!plain.start())
            return {QStringLiteral("%1: %2").arg(baud).arg(plain.error())};
        const QStringList write{QStringLiteral("write"), QStringLiteral("--no-verify"), QStringLiteral("k:1"),
                                QStringLiteral("1000")};
        learning << CliSeconds(plain.path(), baud, write);
        told << CliSeconds(plain.path(), baud, QStringList{QStringLiteral("--echo"), QStringLiteral("no")} + write);
    }
    const qint64 charUs = CharTimeMicroseconds(baud, 20);
    const double echoS = double(qint64(requests) * 8 * charUs) / 1e6;
    const double readS =
        double((8 + 7) * charUs + 2 * FrameGapMicroseconds(baud, 20) + qint64(kTurnaroundMs) * 1000) / 1e6;
    const double e = Median(echoed), l = Median(learning), n = Median(told);
    return {QStringLiteral("%1  read all echoed %2 s, %3 s more than healthy; the echoed bytes' line time %4 s")
                .arg(baud, 8)
                .arg(e, 0, 'f', 3)
                .arg(e - healthy, 0, 'f', 3)
                .arg(echoS, 0, 'f', 3),
            QStringLiteral("%1  write --no-verify %2 s with the learning read, %3 s with --echo no; one read's "
                           "line-time limit %4 s")
                .arg(baud, 8)
                .arg(l, 0, 'f', 3)
                .arg(n, 0, 'f', 3)
                .arg(readS, 0, 'f', 3)};
}

} // namespace

int main()
{
    const QVector<items::Run> runs = items::PlanRuns(items::RegistersFor(items::AllReadable()));
    int registers = 0;
    for (const items::Run &r : runs)
        registers += r.count;
    std::printf("corvane-cli read all: %d runs, %d registers; %u cores; medians of %d runs\n\n", int(runs.size()),
                registers, std::thread::hardware_concurrency(), kRepeats);
    std::printf("%8s  %7s  %12s  %9s  %8s  %9s  %11s  %10s\n", "baud", "cli s", "line limit s", "replies s", "mbpoll s",
                "cli/limit", "cli/replies", "cli/mbpoll");

    QStringList lateRows, echoRows;
    for (int baud : {9600, 115200}) {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {QStringLiteral("--baud"), QString::number(baud)});
        if (!sim.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
            return 1;
        }
        // The limit: each request and its reply at the character time (8N1), the
        // 3.5 characters of silence after which the module takes the request,
        // its turnaround, and the 3.5 characters of silence that must follow the
        // reply before the next request. "replies": the reply bytes and the
        // turnaround alone (a pty carries the requests at once).
        const qint64 charUs = CharTimeMicroseconds(baud, 20);
        const qint64 gapUs = FrameGapMicroseconds(baud, 20);
        qint64 limitUs = 0, repliesUs = 0;
        for (const items::Run &r : runs) {
            const int reply = 5 + 2 * r.count;
            limitUs += (8 + reply) * charUs + 2 * gapUs + qint64(kTurnaroundMs) * 1000;
            repliesUs += reply * charUs + qint64(kTurnaroundMs) * 1000;
        }
        QVector<double> cli, mb;
        for (int i = 0; i < kRepeats; ++i) {
            cli << CliSeconds(sim.path(), baud);
            if (i < 3)
                mb << MbpollSeconds(sim.path(), baud, runs);
        }
        const double c = Median(cli), m = Median(mb), limit = double(limitUs) / 1e6;
        const double replies = double(repliesUs) / 1e6;
        std::printf("%8d  %7.3f  %12.3f  %9.3f  %8.3f  %9.2f  %11.2f  %10.2f\n", baud, c, limit, replies, m, c / limit,
                    c / replies, m > 0 ? c / m : 0.0);
        lateRows << LateRow(baud, c);
        echoRows << EchoRows(baud, c, int(runs.size()));
    }
    std::printf("\nOne reply late (the first, past its timeout, inside the quiet time after it):\n");
    for (const QString &row : lateRows)
        std::printf("%s\n", qPrintable(row));
    std::printf("\nAn adapter that echoes every request:\n");
    for (const QString &row : echoRows)
        std::printf("%s\n", qPrintable(row));
    std::printf("\nGoal: cli/limit at most 1.3; cli/mbpoll at most 0.5 at 115200.\n");
    return 0;
}
