// watch and scan against corvane-sim over ptys: a CSV with a failed sensor's
// empty cell and a missed reply's row, a module found on the third of three
// ports while the others are still being scanned, the hint when nothing
// answers station 00, several modules on one line found by sweeping the
// stations, and a gateway's unit ids swept over TCP.
#include "wholerig.h"

#include "support/ptypair.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>
#include <csignal>

using wholetest::Cli;
using wholetest::CliRun;
using wholetest::Sim;

namespace {

// Runs the command-line program against simulated modules and silent ptys, then checks its exit
// code, both output streams, the CSV it wrote and the requests that reached the other end. A test
// starts its Sim, hands sim.path() to the program, and uses Cli when the run ends by itself; the
// two tests that must act in the middle of a run hold a QProcess instead. The exit codes expected
// here are 0 for success, 1 for refused arguments and 3 for a scan that found no module. Dump
// turns a finished run into the message of a failed check.
QString Dump(const CliRun &r)
{
    // The two texts go in through one arg call, which fills %2 and %3 in a single pass; chained
    // calls would also replace any %3 that happened to stand in the program's output.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

} // namespace

// Each test creates its own simulators and ptys as locals, so nothing carries over from one test
// to the next and their destructors clean up even when a check returns early.
class TestWatchScan : public QObject {
    Q_OBJECT
private slots:
    void watchWritesACsv()
    {
        // The first reply is lost and, without retries, its sample is missed.
        Sim sim({QStringLiteral("--no-reply"), QStringLiteral("--fault-count"), QStringLiteral("1")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("watch.csv"));
        // The count covers samples, not successful replies: the lost first one uses up one of the
        // five. With a retry allowed, the request would be repeated and the missed row might not
        // appear.
        const CliRun r = Cli({QStringLiteral("--port"), sim.path(), QStringLiteral("--retries"), QStringLiteral("0"),
                              QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("5"),
                              QStringLiteral("--interval"), QStringLiteral("0.1"), QStringLiteral("--csv"), csv});
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));

        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header and five samples; SkipEmptyParts has dropped the empty piece after the last
        // newline.
        QCOMPARE(lines.size(), 6);
        // With the time in cell 0, channel n stands in cell n, which the checks below use as their
        // index; the status makes it 14 cells.
        QStringList header{QStringLiteral("time")};
        for (int ch = 1; ch <= 12; ++ch)
            header << QStringLiteral("temp:%1").arg(ch);
        header << QStringLiteral("status");
        QCOMPARE(lines[0], header.join(QLatin1Char(',')));

        const QStringList missed = lines[1].split(QLatin1Char(','));
        // A missed sample keeps all its columns, so the rows stay aligned: a time, twelve empty
        // cells and the status.
        QCOMPARE(missed.size(), 14);
        QCOMPARE(missed.last(), QStringLiteral("missed"));
        for (int i = 1; i <= 12; ++i)
            QVERIFY(missed[i].isEmpty());
        for (int row = 2; row <= 5; ++row) {
            const QStringList cells = lines[row].split(QLatin1Char(','));
            QCOMPARE(cells.size(), 14);
            QVERIFY2(QDateTime::fromString(cells[0], Qt::ISODateWithMs).isValid(), qPrintable(cells[0]));
            QCOMPARE(cells.last(), QStringLiteral("sensor-failed")); // CH7 has nothing connected
            // The failed channel leaves its own cell empty while the other channels of the row
            // keep their numbers.
            QVERIFY(cells[7].isEmpty());
            for (int ch : {1, 4, 12}) {
                bool number = false;
                cells[ch].toDouble(&number);
                QVERIFY2(number, qPrintable(lines[row]));
            }
        }
        // Not a terminal: one row per sample with its time, the missed one marked.
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 6);
        QVERIFY2(rows[1].endsWith(QLatin1String("missed")), qPrintable(r.out));
        // Printed rows and CSV treat the failed sensor differently: the row shows a word where the
        // CSV has an empty cell.
        QVERIFY2(rows[2].contains(QString::fromUtf8("错误")), qPrintable(r.out));
    }

    // Lets the watch write at least three rows, interrupts it with SIGINT as a terminal would, and
    // then expects an orderly exit and a file without a torn last line.
    void ctrlCEndsTheWatchWithTheCsvComplete()
    {
        Sim sim({});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("run.csv"));
        // Cli hands back a finished run, but this test needs the process id while the watch is
        // still going.
        QProcess watch;
        // No --count is given, so the watch has no end of its own. Asking for temp:1-2 leaves out
        // the failed CH7, which is why every row can be expected to end in ok.
        watch.start(QStringLiteral(CORVANE_CLI), {QStringLiteral("--port"), sim.path(), QStringLiteral("watch"),
                                                  QStringLiteral("--interval"), QStringLiteral("0.1"),
                                                  QStringLiteral("--csv"), csv, QStringLiteral("temp:1-2")});
        QVERIFY(watch.waitForStarted(5000));
        // Newlines are counted, less the header's, so a row still being written does not count.
        // The result is -1 both while the file does not exist and while it is empty.
        auto rows = [&csv] {
            QFile f(csv);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') - 1 : -1;
        };
        const QDeadlineTimer deadline(10000);
        // Polling waits only as long as needed, and the deadline keeps a watch that writes nothing
        // from hanging the test; the check after the loop tells the two endings apart.
        while (rows() < 3 && !deadline.hasExpired())
            QThread::msleep(10);
        QVERIFY(rows() >= 3);
        // QProcess::terminate would send SIGTERM on Unix, so the signal of Ctrl-C has to be sent
        // through kill.
        QCOMPARE(::kill(pid_t(watch.processId()), SIGINT), 0);
        QVERIFY(watch.waitForFinished(5000));
        // A process that dies of a signal is reported as CrashExit, so this holds only if the
        // program catches SIGINT and returns by itself.
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);

        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // Checked before trimmed() below removes the final newline, which is the evidence that the
        // last row is whole.
        QVERIFY(all.endsWith('\n'));
        const QList<QByteArray> lines = all.trimmed().split('\n');
        QCOMPARE(lines.first(), QByteArray("time,temp:1,temp:2,status"));
        for (const QByteArray &line : lines.mid(1)) {
            QCOMPARE(line.count(','), 3);
            QVERIFY2(line.endsWith(",ok"), line.constData());
        }
        const QString err = QString::fromUtf8(watch.readAllStandardError());
        // The number of rows is read from the file, not fixed at 3, because more samples may
        // arrive between the poll and the signal; the summary has to agree with the file.
        QVERIFY2(err.contains(QStringLiteral("%1 rows (0 missed)").arg(lines.size() - 1)), qPrintable(err));
    }

    void watchRefusesABadItem()
    {
        // The item alone is at fault, so no simulator is needed; /dev/null merely fills the port
        // argument.
        const CliRun r = Cli({QStringLiteral("--port"), QStringLiteral("/dev/null"), QStringLiteral("watch"),
                              QStringLiteral("colour")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("unknown item colour")), qPrintable(r.err));
    }

    void scanFindsTheModuleOnTheThirdPort()
    {
        // Nothing answers on these two ports, so the scan has to get past their timeouts and still
        // report the third.
        e2e::PtyPair silent1, silent2;
        QVERIFY(silent1.ok() && silent2.ok());
        Sim sim({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--parity"), QStringLiteral("even"),
                 QStringLiteral("--address"), QStringLiteral("5"), QStringLiteral("--hardware-id"), QStringLiteral("4242")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList ports = {QStringLiteral("--port"), silent1.path(), QStringLiteral("--port"), silent2.path(),
                                   QStringLiteral("--port"), sim.path()};
        // By rate and then parity the combinations are 9600 none, 9600 even, 38400 none and 38400
        // even, so the module sits on the last of the four.
        const QStringList lines = {QStringLiteral("--baud"), QStringLiteral("9600,38400"), QStringLiteral("--parity"),
                                   QStringLiteral("none,even")};
        CliRun r = Cli(QStringList{QStringLiteral("scan")} + ports + lines);
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        // simplified() reduces the column padding to single blanks, so the check does not depend
        // on column widths.
        QCOMPARE(rows[1].simplified(), QStringLiteral("%1 38400 even 1 5 4242").arg(sim.path()));

        r = Cli(QStringList{QStringLiteral("--json"), QStringLiteral("scan")} + ports + lines);
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        const QJsonArray modules = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("modules")).toArray();
        QCOMPARE(modules.size(), 1);
        const QJsonObject m = modules.first().toObject();
        QCOMPARE(m.value(QStringLiteral("port")).toString(), sim.path());
        QCOMPARE(m.value(QStringLiteral("baud")).toInt(), 38400);
        QCOMPARE(m.value(QStringLiteral("parity")).toString(), QStringLiteral("even"));
        // toInt gives 0 for a missing key or a string, so these checks also require that the
        // values are JSON numbers.
        QCOMPARE(m.value(QStringLiteral("station")).toInt(), 5);
        QCOMPARE(m.value(QStringLiteral("id")).toInt(), 4242);
    }

    // Two modules on one address (every reply comes twice) are reported at
    // their station; an adapter's echo of the probe is no module and no
    // collision.
    void scanOfAFaultyLine_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        // Only the tail of the row, from the station on; the test puts the port and line settings
        // in front of it.
        QTest::addColumn<QString>("row");
        QTest::newRow("twice right after") << QStringList{QStringLiteral("--twice"), QStringLiteral("0")}
                                           << "1 23100 two modules answer at station 1: they may share the address";
        QTest::newRow("twice 5 ms after") << QStringList{QStringLiteral("--twice"), QStringLiteral("5")}
                                          << "1 23100 two modules answer at station 1: they may share the address";
        QTest::newRow("echo") << QStringList{QStringLiteral("--echo-requests")} << "1 23100";
    }
    void scanOfAFaultyLine()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, row);
        Sim sim(simArgs);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // The same row must come out of both ways of finding the module: by asking station 00 and
        // by sweeping stations 1 to 3.
        for (const QStringList &stations : {QStringList(), QStringList{QStringLiteral("--stations"), QStringLiteral("1-3")}}) {
            const CliRun r = Cli(QStringList{QStringLiteral("scan"), QStringLiteral("--port"), sim.path(), QStringLiteral("--baud"),
                                             QStringLiteral("9600"), QStringLiteral("--parity"), QStringLiteral("none")}
                                 + stations);
            QVERIFY2(r.code == 0, qPrintable(Dump(r)));
            const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // A heading and one row: a doubled reply must not be listed as two modules.
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[1].simplified(), QStringLiteral("%1 9600 none 1 %2").arg(sim.path(), row));
            // The echo is reported once for the run, even when the sweep sends several probes that
            // all come back; without an echo the notice must be absent.
            QCOMPARE(r.err.count(QStringLiteral("echoes every request")), simArgs.contains(QStringLiteral("--echo-requests")) ? 1 : 0);
        }
    }

    void portsAreScannedAtOnce()
    {
        // A scan one port after the other would sweep every station of the
        // silent first port before it asked the second at all.
        e2e::PtyPair silent;
        QVERIFY(silent.ok());
        Sim sim({QStringLiteral("--address"), QStringLiteral("5")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QProcess scan;
        // The full sweep keeps the silent port busy for long: at about 59 ms a station, 247
        // stations take some 15 s, while the module at station 5 is reached after a few probes.
        scan.start(QStringLiteral(CORVANE_CLI),
                   {QStringLiteral("scan"), QStringLiteral("--port"), silent.path(), QStringLiteral("--port"), sim.path(),
                    QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"), QStringLiteral("none"),
                    QStringLiteral("--stations"), QStringLiteral("1-247")});
        QVERIFY(scan.waitForStarted(5000));
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        // Ends as soon as the station column shows a 5, and otherwise on the deadline or when the
        // program exits; the checks below then decide which it was.
        while (!out.contains(" 5 ") && !deadline.hasExpired() && scan.state() == QProcess::Running) {
            scan.waitForReadyRead(100);
            out += scan.readAllStandardOutput();
        }
        // Taken straight after the loop, because the scan is still sending: a later drain would
        // count probes made after the module was reported.
        const QByteArray asked = silent.drain();
        const QStringList rows = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The heading and the module's row are already out, so a find is printed when it is made
        // and not held back until the scan ends.
        QVERIFY2(rows.size() == 2, out.constData());
        QCOMPARE(rows[1].simplified(), QStringLiteral("%1 9600 none 1 5 23100").arg(sim.path()));
        // The pattern is a read (function 03) of 4 registers from 0x001E, without the station byte
        // in front, so it matches a probe to any station. The length is passed because the bytes
        // contain zeros, which would end a plain C string.
        const qsizetype probes = asked.count(QByteArray("\x03\x00\x1E\x00\x04", 5));
        QVERIFY2(probes < 248, qPrintable(QString::number(probes))); // station 00 and 247 stations
        scan.terminate();
        // The scan is stopped early, so its exit code means nothing here; waiting for it avoids
        // destroying a QProcess that still runs.
        QVERIFY(scan.waitForFinished(20000));
    }

    void scanWithNothingThere()
    {
        e2e::PtyPair silent;
        QVERIFY(silent.ok());
        // No --parity is given, so all three parities are tried at each of the two rates.
        const CliRun r = Cli({QStringLiteral("scan"), QStringLiteral("--port"), silent.path(), QStringLiteral("--baud"),
                              QStringLiteral("115200,57600"), QStringLiteral("--stations"), QStringLiteral("1-3")});
        QVERIFY2(r.code == 3, qPrintable(Dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("no module found")), qPrintable(r.err));
        // Not even the heading is printed when there is no row to put under it.
        QVERIFY(r.out.isEmpty());
        // Two rates, three parities: station 00 and three stations each.
        QCOMPARE(silent.drain().count(QByteArray("\x03\x00\x1E\x00\x04", 5)), 2 * 3 * 4);
        QVERIFY2(!r.err.contains(QStringLiteral("--stations 1-247")), qPrintable(r.err)); // they were swept
    }

    void silentStationZeroGetsAHint_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("sweep"); // how long the hint says a sweep takes
        QTest::newRow("9600 none") << QStringList{"--baud", "9600", "--parity", "none"} << "about 15 s";
        // The estimate sums all six combinations: about 14.6 s for 9600 none and 14.9 s each for
        // even and odd, then 9.9 s and twice 10.0 s at 19200, 74.2 s together.
        QTest::newRow("two rates, three parities") << QStringList{"--baud", "9600,19200"} << "about 1 min 14 s";
        QTest::newRow("json") << QStringList{"--baud", "115200", "--parity", "none", "--json"} << "about 5.9 s";
    }
    void silentStationZeroGetsAHint()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, sweep);
        e2e::PtyPair silent;
        QVERIFY(silent.ok());
        // In the table --json is only a mark; it is taken out here and put in front of the scan
        // command below, as a general option.
        const bool json = args.removeAll(QStringLiteral("--json")) > 0;
        QStringList line{QStringLiteral("scan"), QStringLiteral("--port"), silent.path()};
        if (json)
            line.prepend(QStringLiteral("--json"));
        const CliRun r = Cli(line + args);
        QVERIFY2(r.code == 3, qPrintable(Dump(r)));
        // The wording is kept in one place because the same sentence must appear on stderr and,
        // with --json, in the document's hint value.
        const QString hint = QStringLiteral("a module that keeps to the Modbus rule does not answer it (a broadcast): "
                                            "sweep the stations with --stations 1-247 (%1 at the rates asked)")
                                 .arg(sweep);
        QVERIFY2(r.err.contains(QStringLiteral("corvane-cli: no module answered station 00; ") + hint),
                 qPrintable(r.err));
        // A JSON run still prints its document when it finds nothing, while a plain run leaves
        // stdout empty.
        if (json)
            QVERIFY2(QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("hint")).toString().contains(hint),
                     qPrintable(r.out));
        else
            QVERIFY(r.out.isEmpty());
        // Each message line on stderr must carry the program's name, in JSON runs too.
        for (const QString &l : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(l.startsWith(QLatin1String("corvane-cli: ")), qPrintable(r.err));
    }

    void scanOverAGateway()
    {
        // TCP port 0 asks the system for a free port, so parallel runs do not clash; sim.path()
        // then supplies the address for --tcp.
        Sim sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--address"), QStringLiteral("5"),
                 QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--hardware-id"), QStringLiteral("77")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList gateway{QStringLiteral("--tcp"), sim.path(), QStringLiteral("--timeout"), QStringLiteral("200")};
        CliRun r = Cli(gateway + QStringList{QStringLiteral("scan"), QStringLiteral("--stations"), QStringLiteral("1-8")});
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        // The word gateway stands before the address. The program was not told a rate, so the
        // 19200 in the row has to come from the module's answer.
        QCOMPARE(rows[1].simplified(), QStringLiteral("gateway %1 19200 none 1 5 77").arg(sim.path()));
        // The bound is announced before the sweep: 8 unit ids x 200 ms = 1600 ms, written as 1.6
        // s.
        QVERIFY2(r.err.startsWith(QStringLiteral("corvane-cli: sweeping 8 unit ids on gateway %1, up to 200 ms each: "
                                                 "up to 1.6 s")
                                      .arg(sim.path())),
                 qPrintable(r.err));
        // Each unit id asked once, none of them through a serial port.
        for (int unit = 1; unit <= 8; ++unit) {
            // Twelve characters of hex and blanks cover four bytes, the transaction and protocol
            // ids; 00 06 is the length of what follows: unit, function, two address and two count
            // bytes. The unit is formatted in decimal, which equals the log's hex only up to 9, so
            // a longer sweep would need base 16.
            const QRegularExpression asked(
                QStringLiteral("RX [0-9A-F ]{12}00 06 %1 03 00 1E 00 04").arg(unit, 2, 10, QLatin1Char('0')));
            QCOMPARE(sim.log().count(asked), 1);
        }

        // The gateway owns the line: no rates or parities to try, no ports.
        r = Cli(gateway + QStringList{QStringLiteral("scan"), QStringLiteral("--baud"), QStringLiteral("9600")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("corvane-cli: scan --tcp sweeps the gateway's unit ids")), qPrintable(r.err));
        r = Cli(gateway + QStringList{QStringLiteral("scan"), QStringLiteral("--port"), QStringLiteral("/dev/null")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("--port and --tcp do not go together")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void severalModulesOnOneLine()
    {
        // Two modules share the line; as the rows below show, the given hardware id goes to the
        // first and the next number, 701, to the second.
        Sim sim({QStringLiteral("--address"), QStringLiteral("1,5"), QStringLiteral("--hardware-id"), QStringLiteral("700")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList line = {QStringLiteral("scan"), QStringLiteral("--port"), sim.path(), QStringLiteral("--baud"),
                                  QStringLiteral("9600"), QStringLiteral("--parity"), QStringLiteral("none")};
        CliRun r = Cli(line);
        // Both modules answer station 00 together, so neither can be read: the run counts as
        // finding nothing although the line is not silent.
        QVERIFY2(r.code == 3, qPrintable(Dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("a garbled answer to station 00")), qPrintable(r.err));
        // The advice differs from the one for a silent line, which names --stations 1-247.
        QVERIFY2(r.err.contains(QStringLiteral("sweep the stations with --all-stations")), qPrintable(r.err));

        // Asked by their own stations the modules answer one at a time, so the collision is gone
        // and both are listed, in the order swept.
        r = Cli(line + QStringList{QStringLiteral("--stations"), QStringLiteral("1-8")});
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].simplified(), QStringLiteral("%1 9600 none 1 1 700").arg(sim.path()));
        QCOMPARE(rows[2].simplified(), QStringLiteral("%1 9600 none 1 5 701").arg(sim.path()));
    }
};

// Supplies a main with a QCoreApplication, so no display is needed; QProcess and the waiting calls
// work without widgets.
QTEST_GUILESS_MAIN(TestWatchScan)
#include "test_watchscan.moc"
