// corvane-cli's whole-module jobs, timed end to end (process start included)
// against corvane-sim on a pty and against ptys where nothing answers.
//
//   backup and restore of a whole module at 9600 and 115200 baud (and a
//     restore of 36 channel values in three runs, also beside the backup's
//     time: goal 1.8 times at most), beside the line-time limit of the same requests: every byte of every reply
//     that the simulator's log shows, at the line's character time, plus the
//     simulator's turnaround before each reply (the 3.5-character silence
//     that ends a request, then its 5 ms pause) and the 3.5-character silence
//     that must follow a reply before the next request; a pty delivers the
//     requests at once, so their bytes cost nothing here. And beside the window's floor
//     of about 150 requests, one click each, at about 450 ms a request.
//   scan of one port through every rate and parity with nothing there;
//   a module at 115200 even parity found on the third of three ports;
//   a sweep of the 247 stations at 9600 with nothing there.
//
//   bench_whole [--runs N]   (default 3; the best run of each is printed)
#include "modbus/frame.h"
#include "support/ptypair.h"
#include "support/simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTurnaroundMs = 5; // the simulator's default
constexpr double kWindowFloorS = 150 * 0.450;

struct Run {
    int code = -1;
    double seconds = 0;
    QString out, err;
};

Run Cli(const QStringList &args)
{
    Run r;
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(CORVANE_CLI), args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct LineTime {
    int requests = 0;
    int writes = 0;
    double seconds = 0;
};

// The line time of what the simulator's log shows from offset on.
LineTime FromLog(const QString &log, int baud)
{
    static const QRegularExpression frame(QStringLiteral(" (RX|TX) ((?:[0-9A-F]{2} ?)+)"));
    const double charS = double(CharTimeMicroseconds(baud, 20)) / 1e6; // 8N1
    const double gapS = double(FrameGapMicroseconds(baud, 20)) / 1e6;
    LineTime t;
    for (auto it = frame.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        const QStringList bytes = m.captured(2).trimmed().split(QLatin1Char(' '));
        if (m.captured(1) == QLatin1String("RX")) {
            ++t.requests;
            if (bytes.size() > 1 && bytes.at(1) == QLatin1String("06"))
                ++t.writes;
            else if (bytes.size() > 5 && bytes.at(1) == QLatin1String("10"))
                t.writes += (bytes.at(4) + bytes.at(5)).toInt(nullptr, 16);
        } else {
            t.seconds += double(bytes.size()) * charS + 2 * gapS + kTurnaroundMs / 1000.0;
        }
    }
    return t;
}

using Edits = QVector<std::pair<const char *, QStringList>>;

// The settings of the backup changed, by their text, on every channel or relay.
bool Change(const QString &from, const QString &to, const Edits &edits)
{
    QJsonObject root = QJsonDocument::fromJson(ReadFile(from).toUtf8()).object();
    QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (const auto &[item, text] : edits) {
        QJsonArray list = values.value(QLatin1String(item)).toArray();
        for (int i = 0; i < list.size(); ++i)
            list.replace(i, QJsonObject{{QStringLiteral("text"), text.first()}});
        values.insert(QLatin1String(item), list);
    }
    root.insert(QStringLiteral("values"), values);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(root).toJson()) > 0;
}

// 36 channel values: k, b and error-output of every channel, the module's runs of plain settings.
bool ChangeRuns(const QString &from, const QString &to)
{
    return Change(
        from, to,
        {{"error-output", {QStringLiteral("-100")}}, {"k", {QStringLiteral("1001")}}, {"b", {QStringLiteral("3001")}}});
}

// Every channel and relay setting of the backup changed, by its text.
bool ChangeEverything(const QString &from, const QString &to)
{
    const Edits edits = {
        {"enable", {QStringLiteral("20HZ")}},
        {"offset", {QStringLiteral("0.3")}},
        {"conv-high", {QStringLiteral("99.9")}},
        {"conv-low", {QStringLiteral("-9.9")}},
        {"error-output", {QStringLiteral("-100")}},
        {"k", {QStringLiteral("1001")}},
        {"b", {QStringLiteral("3001")}},
        {"relay-high", {QStringLiteral("50.5")}},
        {"relay-low", {QStringLiteral("5.5")}},
        {"relay-source", {QString::fromUtf8("CH12传感器值")}},
    };
    return Change(from, to, edits);
}

void Line(const char *what, double seconds, const QString &beside)
{
    std::printf("  %-46s %8.3f s   %s\n", what, seconds, beside.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--runs"))
        runs = std::max(1, args.at(2).toInt());
    QTemporaryDir dir;
    std::printf("corvane-cli whole-module jobs, best of %d runs, %d cores\n", runs, QThread::idealThreadCount());

    for (int baud : {9600, 115200}) {
        const QString log = dir.filePath(QStringLiteral("sim%1.log").arg(baud));
        e2e::SimProcess sim(e2e::SimulatorProgram(),
                            {QStringLiteral("--log"), log, QStringLiteral("--baud"), QString::number(baud)});
        if (!sim.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
            return 1;
        }
        const QStringList port = {QStringLiteral("--port"), sim.path(), QStringLiteral("--baud"),
                                  QString::number(baud)};
        const QString saved = dir.filePath(QStringLiteral("backup%1.json").arg(baud));
        const QString changed = dir.filePath(QStringLiteral("changed%1.json").arg(baud));
        const QString runsFile = dir.filePath(QStringLiteral("runs%1.json").arg(baud));
        double backupS = 1e9, restoreS = 1e9, runsS = 1e9;
        LineTime backupLine, restoreLine, runsLine;
        for (int i = 0; i < runs; ++i) {
            qsizetype from = ReadFile(log).size();
            const Run b = Cli(port + QStringList{QStringLiteral("backup"), saved});
            if (b.code != 0) {
                std::fprintf(stderr, "backup failed: %s\n", qPrintable(b.err));
                return 1;
            }
            if (b.seconds < backupS) {
                backupS = b.seconds;
                backupLine = FromLog(ReadFile(log).mid(from), baud);
            }
            if (i == 0 && (!ChangeEverything(saved, changed) || !ChangeRuns(saved, runsFile)))
                return 1;
            for (const QString &file : {runsFile, saved}) {
                from = ReadFile(log).size();
                const Run r = Cli(port + QStringList{QStringLiteral("restore"), file});
                if (r.code != 0) {
                    std::fprintf(stderr, "restore failed: %s%s\n", qPrintable(r.out), qPrintable(r.err));
                    return 1;
                }
                if (r.seconds < runsS) {
                    runsS = r.seconds;
                    runsLine = FromLog(ReadFile(log).mid(from), baud);
                }
            }
            // Back and forth: the changed file, then the original, so every run writes everything.
            for (const QString &file : {changed, saved}) {
                from = ReadFile(log).size();
                const Run r = Cli(port + QStringList{QStringLiteral("restore"), file});
                if (r.code != 0) {
                    std::fprintf(stderr, "restore failed: %s%s\n", qPrintable(r.out), qPrintable(r.err));
                    return 1;
                }
                if (r.seconds < restoreS) {
                    restoreS = r.seconds;
                    restoreLine = FromLog(ReadFile(log).mid(from), baud);
                }
            }
        }
        std::printf("at %d baud, 8N1:\n", baud);
        Line(qPrintable(QStringLiteral("backup (%1 requests)").arg(backupLine.requests)), backupS,
             QStringLiteral("line-time limit %1 s, ratio %2 (goal <= 1.3); window floor %3 s")
                 .arg(backupLine.seconds, 0, 'f', 3)
                 .arg(backupS / backupLine.seconds, 0, 'f', 2)
                 .arg(kWindowFloorS, 0, 'f', 1));
        Line(
            qPrintable(
                QStringLiteral("restore, %1 values in runs (%2 requests)").arg(runsLine.writes).arg(runsLine.requests)),
            runsS,
            QStringLiteral("line-time limit %1 s; %2x the backup's time (goal <= 1.8)")
                .arg(runsLine.seconds, 0, 'f', 3)
                .arg(runsS / backupS, 0, 'f', 2));
        Line(qPrintable(
                 QStringLiteral("restore, %1 values (%2 requests)").arg(restoreLine.writes).arg(restoreLine.requests)),
             restoreS,
             QStringLiteral("line-time limit %1 s, ratio %2; window floor %3 s")
                 .arg(restoreLine.seconds, 0, 'f', 3)
                 .arg(restoreS / restoreLine.seconds, 0, 'f', 2)
                 .arg(kWindowFloorS, 0, 'f', 1));
    }

    std::printf("scan:\n");
    {
        e2e::PtyPair silent;
        double best = 1e9;
        for (int i = 0; i < runs; ++i) {
            const Run r = Cli({QStringLiteral("scan"), QStringLiteral("--port"), silent.path()});
            silent.drain();
            best = std::min(best, r.seconds);
        }
        Line("one silent port, 10 rates x 3 parities", best, QStringLiteral("(no goal)"));
    }
    {
        e2e::PtyPair silent1, silent2;
        e2e::SimProcess sim(e2e::SimulatorProgram(), {QStringLiteral("--baud"), QStringLiteral("115200"),
                                                      QStringLiteral("--parity"), QStringLiteral("even")});
        if (!sim.start())
            return 1;
        double best = 1e9;
        for (int i = 0; i < runs; ++i) {
            const Run r =
                Cli({QStringLiteral("scan"), QStringLiteral("--first"), QStringLiteral("--port"), silent1.path(),
                     QStringLiteral("--port"), silent2.path(), QStringLiteral("--port"), sim.path()});
            silent1.drain();
            silent2.drain();
            if (r.code != 0 || !r.out.contains(QStringLiteral("115200")))
                std::fprintf(stderr, "the module was not found: %s%s\n", qPrintable(r.out), qPrintable(r.err));
            best = std::min(best, r.seconds);
        }
        Line("115200 even found on the third of three ports", best, QStringLiteral("goal < 3 s"));
    }
    {
        e2e::PtyPair silent;
        double best = 1e9;
        for (int i = 0; i < runs; ++i) {
            const Run r = Cli({QStringLiteral("scan"), QStringLiteral("--port"), silent.path(),
                               QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"),
                               QStringLiteral("none"), QStringLiteral("--all-stations")});
            silent.drain();
            best = std::min(best, r.seconds);
        }
        Line("sweep of 247 stations at 9600, nothing there", best, QStringLiteral("goal < 15 s"));
    }
    return 0;
}
