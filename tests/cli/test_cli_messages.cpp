// What corvane-cli says to a user, against corvane-sim on a pty: the command
// line's mistakes (an unknown command, option values as given, 1.5 stop bits,
// a watch interval that is not a time), counts and numbers that read right,
// --json wherever results are printed, and the line a module answers on after
// a restart.
#include "clirun.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using clitest::CliRun;
using clitest::RunCli;
using clitest::Sim;

namespace {

// Gives a failed check everything the run returned. Both texts go into one arg() call, since with
// chained calls a %3 inside stdout would be replaced by stderr.
QString Dump(const CliRun &r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.exitCode).arg(r.out, r.err);
}

} // namespace

// Runs the real command line tool as a user would. Most tests start a Sim of their own, pass its
// path as the port and compare exit status, stdout and stderr. Each test starts from a fresh
// simulator, so what one writes to the module does not reach the next.
class TestCliMessages : public QObject {
    Q_OBJECT
private slots:
    // %1 in the arguments and texts is the simulator's pty. ports: the port
    // table (CORVANE_PORTS), unset when empty. shown: a line of stdout, its
    // blanks simplified (empty: stdout is empty).
    void messages_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // all of stderr, without the prefix and line end; empty: none
        QTest::addColumn<QString>("shown");
        // Whether the simulator must have received anything. It is false for mistakes in the
        // command line or a value, which have to be found before a request goes out.
        QTest::addColumn<bool>("sends");

        // Shared by the read and the scan row: both commands must give the same explanation and
        // differ only in the help they point to.
        const QString stop15 = QStringLiteral(
            "--stop 1.5: the tool sets 1 or 2 stop bits (a serial port makes 1.5 only for 5-bit characters, and Modbus "
            "RTU sends 8); for a module that holds 1.5 give --stop 2, as a receiver checks only the first stop bit");
        // The command line.
        QTest::newRow("unknown command") << QStringList{} << QStringList{"--port", "%1", "frobnicate", "all"} << ""
                                         << 1 << "'frobnicate' is not a command; see 'corvane-cli --help'" << ""
                                         << false;
        QTest::newRow("no command") << QStringList{} << QStringList{"--port", "%1"} << "" << 1
                                    << "a command is required (read, write, restart, comm-reset, ports, items, backup, "
                                       "restore, diff, watch, scan); see 'corvane-cli --help'"
                                    << "" << false;
        // The rate is typed with two letters O in place of zeros. The message repeats it as given,
        // so the user can find the slip.
        QTest::newRow("baud as given") << QStringList{} << QStringList{"--port", "%1", "--baud", "96OO", "read", "baud"}
                                       << "" << 1
                                       << "--baud 96OO: expected a rate in baud, a whole number from 1 to 4000000; see "
                                          "'corvane-cli read --help'"
                                       << "" << false;
        // 300 would fit a larger number type but lies outside 0 to 254, so it is refused and not
        // cut to a byte.
        QTest::newRow("station as given") << QStringList{} << QStringList{"--port", "%1", "-s", "300", "read", "baud"}
                                          << "" << 1
                                          << "--station 300: expected a station address, a whole number from 0 to "
                                             "254; see 'corvane-cli read --help'"
                                          << "" << false;
        QTest::newRow("parity as given") << QStringList{} << QStringList{"--port", "%1", "--parity", "mark", "read", "baud"}
                                         << "" << 1
                                         << "--parity mark: expected none, even or odd; see 'corvane-cli read --help'"
                                         << "" << false;
        QTest::newRow("1.5 stop bits") << QStringList{} << QStringList{"--port", "%1", "--stop", "1.5", "read", "baud"}
                                       << "" << 1 << stop15 + "; see 'corvane-cli read --help'" << "" << false;
        QTest::newRow("1.5 stop bits, scan") << QStringList{} << QStringList{"scan", "--port", "%1", "--stop", "1.5"}
                                             << "" << 1 << stop15 + "; see 'corvane-cli scan --help'" << "" << false;
        QTest::newRow("option not known") << QStringList{} << QStringList{"--port", "%1", "read", "baud", "--colour"}
                                          << "" << 1
                                          << "the following argument was not expected: --colour; see 'corvane-cli "
                                             "read --help'"
                                          << "" << false;
        // Without brackets the colons of the address cannot be told from the one before a port
        // number.
        QTest::newRow("IPv6 without brackets") << QStringList{} << QStringList{"--tcp", "::1", "read", "baud"} << "" << 1
                                               << "--tcp ::1: an IPv6 address goes in brackets: [::1] or [::1]:502"
                                               << "" << false;
        // The brackets are parsed and the connection is really tried. Port 1 of the loopback
        // address is expected to have no listener, so it is refused at once; the machine needs
        // IPv6 loopback for this row. The status is 2, as for a port that cannot be opened.
        QTest::newRow("IPv6 gateway") << QStringList{} << QStringList{"--tcp", "[::1]:1", "read", "baud"} << "" << 2
                                      << "cannot connect to gateway [::1]:1: connection refused" << "" << false;
        // The watch's interval is a time.
        for (const char *bad : {"nan", "inf", "-1", "0", "0.05", "1e9", "soon"})
            QTest::addRow("interval %s", bad)
                << QStringList{} << QStringList{"--port", "%1", "watch", "--interval", bad} << "" << 1
                << QStringLiteral("--interval %1: expected seconds from 0.1 to 86400; see 'corvane-cli watch --help'")
                       .arg(QLatin1String(bad))
                << "" << false;
        // 1e-1 is 0.1, the shortest interval allowed, so the row tests the limit as well as the
        // form. The line looked for is the table's heading; --quiet keeps stderr empty.
        QTest::newRow("interval in exponent form") << QStringList{}
                                                   << QStringList{"--port", "%1", "--quiet", "watch", "--interval",
                                                                  "1e-1", "--count", "1", "k:1"}
                                                   << "" << 0 << "" << "time k:1 status" << true;
        // Numbers and counts.
        QTest::newRow("whole number in exponent form, shown normalised")
            << QStringList{} << QStringList{"--port", "%1", "write", "k:1", " 1e3 "} << "" << 0 << ""
            << "k CH1 1000 0x03E8 verified" << true;
        // 5000 is 50000 tenths, beyond the 32767 of a signed word. The message names the step so
        // that the user sees why the range is so narrow.
        QTest::newRow("tenths: the step") << QStringList{} << QStringList{"--port", "%1", "write", "offset:1", "5000"}
                                          << "" << 1
                                          << "offset accepts numbers from -3276.8 to 3276.7 in steps of 0.1, got 5000"
                                          << "" << false;
        // The table holds just the simulator's path, which makes it COM1, so COM3 does not exist.
        // With one entry the message must say "1 entry", not "1 entries".
        QTest::newRow("one entry in the port table")
            << QStringList{} << QStringList{"--port", "COM3", "read", "baud"} << "%1" << 2
            << "COM3 names no port (the port table has 1 entry; see corvane-cli ports)" << "" << false;
        // A fixed baud rate and parity leave a single request to try, and --no-reply makes the
        // simulator take it silently. messages() adds the prefix to the first line only, so the
        // second line carries its own here.
        QTest::newRow("one request on one port")
            << QStringList{"--no-reply"}
            << QStringList{"scan", "--port", "%1", "--baud", "115200", "--parity", "none"} << "" << 3
            << "no module found (1 request on 1 port)\ncorvane-cli: no module answered station 00; a module that keeps "
               "to the Modbus rule does not answer it (a broadcast): sweep the stations with --stations 1-247 (about "
               "5.9 s at the rates asked)"
            << "" << true;
    }
    void messages()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(QString, ports);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(bool, sends);
        Sim sim(simArgs);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // The table is built before a simulator exists, so the %1 in the arguments can be filled
        // in only now, after start().
        cliArgs.replaceInStrings(QStringLiteral("%1"), sim.path());
        // The child gets the caller's environment, but CORVANE_PORTS is set or removed for each
        // row. A port table on the developer's machine would otherwise change the results.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (ports.isEmpty())
            env.remove(QStringLiteral("CORVANE_PORTS"));
        else
            env.insert(QStringLiteral("CORVANE_PORTS"), ports.arg(sim.path()));
        const CliRun r = RunCli(cliArgs, env);
        QVERIFY2(r.exitCode == exitCode, qPrintable(Dump(r)));
        // All of stderr is compared, so an extra warning fails the row; an empty message demands
        // silence.
        QCOMPARE(r.err, message.isEmpty() ? QString() : QStringLiteral("corvane-cli: %1\n").arg(message));
        if (shown.isEmpty()) {
            QCOMPARE(r.out, QString());
        } else {
            bool found = false;
            // One matching line is enough. simplified() reduces the column padding to single
            // blanks, so the widths may change without breaking the rows.
            for (const QString &line : r.out.split(QLatin1Char('\n')))
                found = found || line.simplified() == shown;
            QVERIFY2(found, qPrintable(Dump(r)));
        }
        // Compares what reached the simulator with what the row expects: a refused command that
        // still sent a request fails here.
        QCOMPARE(!sim.received().isEmpty(), sends);
    }

    // The backup is taken before k:3 is changed, so module and file differ in exactly one item.
    void diffAndWatchSpeakJson()
    {
        Sim sim({});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("module.json"));
        QVERIFY2(RunCli({"--port", sim.path(), "backup", file}).exitCode == 0, "backup");
        QVERIFY2(RunCli({"--port", sim.path(), "write", "k:3", "1234"}).exitCode == 0, "write");

        CliRun r = RunCli({"--port", sim.path(), "--json", "diff", file});
        // For diff, status 1 means that differences were found; equal files give 0 further down.
        QVERIFY2(r.exitCode == 1, qPrintable(Dump(r)));
        const QJsonObject doc = r.json();
        // The default passed to toBool() is the opposite of the expected value, so a missing key
        // fails the check. The same is done for the other booleans.
        QCOMPARE(doc.value("equal").toBool(true), false);
        QCOMPARE(doc.value("from").toString(), QStringLiteral("module"));
        const QJsonArray changes = doc.value("changes").toArray();
        QCOMPARE(changes.size(), 1);
        const QJsonObject change = changes.first().toObject();
        QCOMPARE(change.value("item").toString(), QStringLiteral("k:3"));
        // The direction matters: "from" is the module with the 1234 just written, "to" is the file
        // with the 10000 saved earlier.
        QCOMPARE(change.value("from").toString(), QStringLiteral("1234"));
        QCOMPARE(change.value("to").toString(), QStringLiteral("10000"));
        // Two files are compared without a port, so no module is needed.
        r = RunCli({"--json", "diff", file, file});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        QCOMPARE(r.json().value("equal").toBool(false), true);
        QCOMPARE(r.json().value("changes").toArray().size(), 0);
        QCOMPARE(r.err, QString()); // "equal: …" is for the table only

        r = RunCli({"--port", sim.path(), "--json", "watch", "--count", "3", "--interval", "0.1", "temp:6-7"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three polls give three lines and no heading. Each line is a complete JSON document,
        // which lets a reader handle it as it arrives, so each is parsed separately.
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
            // A single failed channel sets the status of the whole line, though temp:6 still has a
            // value.
            QCOMPARE(o.value("status").toString(), QStringLiteral("sensor-failed")); // CH7 has nothing connected
            QCOMPARE(o.value("values").toObject().value("temp:7").toString(), QStringLiteral("错误"));
            bool number = false;
            o.value("values").toObject().value("temp:6").toString().toDouble(&number);
            // Only the form of the temperature is checked, so the test does not depend on the
            // figure the simulator gives.
            QVERIFY2(number, qPrintable(line));
            QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
        }
    }

    // Needs no simulator: the port table comes from the environment, and the items are listed
    // without a --port.
    void listsSpeakJson()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The table is split at colons, and an entry's place gives its COM number: the first is
        // COM1, the empty second is COM2, the third COM3.
        env.insert(QStringLiteral("CORVANE_PORTS"), QStringLiteral("/dev/ttyUSB0::/dev/ttyS1"));
        CliRun r = RunCli({"--json", "ports"}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        const QJsonArray ports = r.json().value("ports").toArray();
        QCOMPARE(ports.size(), 2); // the empty entry keeps COM2 without a device
        // The empty entry is left out of the list but still counts, so the second port listed is
        // COM3 and not COM2.
        QCOMPARE(ports.at(1).toObject().value("name").toString(), QStringLiteral("COM3"));
        QCOMPARE(ports.at(1).toObject().value("device").toString(), QStringLiteral("/dev/ttyS1"));

        r = RunCli({"--json", "items"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        // Keyed by name, so two items with the same name would fall together and make the count
        // below too small.
        QHash<QString, QJsonObject> byName;
        for (const QJsonValue v : r.json().value("items").toArray())
            byName.insert(v.toObject().value("item").toString(), v.toObject());
        // The plain list prints one line per item without a heading, so its line ends must equal
        // the number of JSON entries.
        QCOMPARE(byName.size(), RunCli({"items"}).out.count(QLatin1Char('\n')));
        QCOMPARE(byName.value("k").value("count").toInt(), 12);
        QCOMPARE(byName.value("relay-mode").value("scope").toString(), QStringLiteral("relay"));
        // relay can be written but not read back, and the list has to say so.
        QCOMPARE(byName.value("relay").value("readable").toBool(true), false);
        QVERIFY(byName.value("input-type").value("entries").toArray().contains(QStringLiteral("4~20mA")));
    }

    // Channel 7 is failed in the simulator, so each row has the wide text 错误 between two numbers,
    // where wrong padding would shift the status.
    void watchRowsAlignWithWideTexts()
    {
        Sim sim({});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const CliRun r = RunCli({"--port", sim.path(), "watch", "--count", "2", "--interval", "0.1", "temp:6-8"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One heading and two rows of values.
        QCOMPARE(lines.size(), 3);
        // The status column starts at the same screen column in every row:
        // 错误 takes four columns, not two.
        auto statusColumn = [](const QString &line) {
            int columns = 0;
            // The status is the last word of the line, so it starts just after the last blank.
            // This holds only while no status contains a blank.
            const qsizetype at = line.lastIndexOf(QLatin1Char(' ')) + 1;
            for (qsizetype i = 0; i < at; ++i)
                columns += line.at(i).unicode() >= 0x2E80 ? 2 : 1;
            return columns;
        };
        // Makes sure the wide text is really there; without it the two comparisons below would
        // pass for plain numbers too.
        QVERIFY2(lines[1].contains(QString::fromUtf8("错误")), qPrintable(r.out));
        QCOMPARE(statusColumn(lines[1]), statusColumn(lines[0]));
        QCOMPARE(statusColumn(lines[2]), statusColumn(lines[0]));
    }

    // Follows one module through changes of address and rate. The steps depend on each other, as
    // each command must use the station and rate the previous step left behind.
    void restartSaysHowToReachTheModule()
    {
        Sim sim({});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        CliRun r = RunCli({"--port", sim.path(), "write", "address", "7"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        QCOMPARE(r.err, QStringLiteral("corvane-cli: address takes effect at the module's restart: corvane-cli --port "
                                       "%1 restart (or write --restart)\n")
                            .arg(sim.path()));
        // The new address is stored but not yet in use, so the restart is still sent without
        // --station.
        r = RunCli({"--port", sim.path(), "restart"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("the module now answers at station 7 on %1 at 9600 8N1; reach it with:")
                               .arg(sim.path()));
        // Only what differs from the tool's defaults is printed: the station is named, while 9600
        // 8N1 is left out.
        const QString command = QStringLiteral("corvane-cli --port %1 --station 7").arg(sim.path());
        QCOMPARE(lines[2], QStringLiteral("  ") + command);

        // The command line printed reaches the module, and write --restart
        // reaches it again at the rate it takes at the restart.
        QStringList args = command.split(QLatin1Char(' ')).mid(1);
        // args is the printed command without the program name, split at blanks. The module still
        // runs at 9600 when the write goes out, so no --baud is given; the tool has to switch to
        // 19200 itself after the restart.
        r = RunCli(args + QStringList{"write", "--restart", "baud", "19200"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("restarted: the module answers at station 7 on %1 at 19200 8N1; reach "
                                               "it with:\n  corvane-cli --port %1 --baud 19200 --station 7\n")
                                    .arg(sim.path())),
                 qPrintable(r.out));
        // args still lacks the rate, so from here on --baud 19200 must be added to reach the
        // module.
        r = RunCli(args + QStringList{"--baud", "19200", "--json", "read", "baud"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        QCOMPARE(r.json().value("items").toArray().at(0).toObject().value("value").toString(), QStringLiteral("19200"));
        // Nothing moves: no second line.
        r = RunCli(args + QStringList{"--baud", "19200", "--json", "restart"});
        QVERIFY2(r.exitCode == 0, qPrintable(Dump(r)));
        // The restart changes neither station nor rate, so the JSON leaves out the "after" key
        // altogether.
        QVERIFY2(!r.json().contains("after"), qPrintable(r.out));
    }
};

// A core application without a GUI is enough, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCliMessages)
#include "test_cli_messages.moc"
