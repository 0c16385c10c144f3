// backup, restore and diff against corvane-sim over ptys: only the values
// that differ are written, a bad file writes nothing, the communication
// settings come last and take effect at the restart, and a module that stops
// answering leaves a report.
#include "wholerig.h"

#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtTest>

using wholetest::Cli;
using wholetest::CliRun;
using wholetest::Sim;

namespace {

QStringList Port(const Sim &sim, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--port"), sim.path()} + more;
}

QString Dump(const CliRun &r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

// Writes a JSON document after an edit of its values.
bool EditBackup(const QString &from, const QString &to, const std::function<void(QJsonObject &values)> &edit)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject values = root.value(QStringLiteral("values")).toObject();
    edit(values);
    root.insert(QStringLiteral("values"), values);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(root).toJson()) > 0;
}

QJsonObject TextOnly(const QString &text) { return QJsonObject{{QStringLiteral("text"), text}}; }

// A register value as a backup of a module holding it has it: K or B of 0,
// which no write of the tool sends, but a module may hold.
QJsonObject RawZero() { return QJsonObject{{QStringLiteral("text"), QStringLiteral("0")}, {QStringLiteral("raw"), 0}}; }

} // namespace

class TestBackupRestore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString file(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void restoreWritesOnlyWhatDiffers()
    {
        Sim a({});
        Sim b({QStringLiteral("--hardware-id"), QStringLiteral("555")});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        // Other settings on the second module: four channels' K, one offset, a relay's mode.
        for (const QStringList &w : {QStringList{"k:1-4", "1234"}, QStringList{"offset:2", "-1.5"},
                                     QStringList{"relay-mode:3", "1"}}) {
            const CliRun r = Cli(Port(b, QStringList{QStringLiteral("write")} + w));
            QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        }

        const QString saved = file("a.json");
        CliRun r = Cli(Port(a, {QStringLiteral("backup"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));

        const qsizetype before = b.log().size();
        r = Cli(Port(b, {QStringLiteral("restore"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("from module ID 23100, this is module ID 555: cloning")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("written and verified (6):")), qPrintable(r.out));
        int bulk = -1;
        const QSet<int> written = b.writtenSince(before, &bulk);
        // The four K values as one write of their run; the others one at a time.
        const QSet<int> expected = {module::reg::Offset + 1, module::reg::RelayMode + 2};
        QCOMPARE(written, expected);
        QCOMPARE(bulk, 1);

        r = Cli(Port(b, {QStringLiteral("diff"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY(r.out.isEmpty());

        // A second backup of the restored module equals the first one.
        const QString again = file("b.json");
        QCOMPARE(Cli(Port(b, {QStringLiteral("backup"), again})).code, 0);
        r = Cli({QStringLiteral("diff"), saved, again});
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
    }

    void diffShowsWhatDiffers()
    {
        Sim a({});
        QVERIFY2(a.start(), qPrintable(a.error()));
        const QString saved = file("d.json");
        QCOMPARE(Cli(Port(a, {QStringLiteral("backup"), saved})).code, 0);
        QCOMPARE(Cli(Port(a, {QStringLiteral("write"), QStringLiteral("b:12"), QStringLiteral("4000")})).code, 0);
        const CliRun r = Cli(Port(a, {QStringLiteral("diff"), saved}));
        QVERIFY2(r.code == 1, qPrintable(Dump(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].simplified(), QStringLiteral("b:12 4000 3950"));
        QCOMPARE(Cli({QStringLiteral("diff"), saved, file("missing.json")}).code, 2);
    }

    void nothingWrittenOnADryRunOrABadFile()
    {
        Sim a({});
        Sim b({QStringLiteral("--hardware-id"), QStringLiteral("555")});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        QCOMPARE(Cli(Port(b, {QStringLiteral("write"), QStringLiteral("k:1-12"), QStringLiteral("1234")})).code, 0);
        const QString good = file("good.json");
        QCOMPARE(Cli(Port(a, {QStringLiteral("backup"), good})).code, 0);

        QFile in(good);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QString cut = file("cut.json");
        QFile c(cut);
        QVERIFY(c.open(QIODevice::WriteOnly) && c.write(bytes.left(bytes.size() / 2)) > 0);
        c.close();
        const QString range = file("range.json");
        QVERIFY(EditBackup(good, range, [](QJsonObject &v) {
            QJsonArray k = v.value(QStringLiteral("k")).toArray();
            k.replace(2, TextOnly(QStringLiteral("70000")));
            v.insert(QStringLiteral("k"), k);
        }));
        const QString version = file("version.json");
        {
            QJsonObject root = QJsonDocument::fromJson(bytes).object();
            root.insert(QStringLiteral("version"), 2);
            QFile v(version);
            QVERIFY(v.open(QIODevice::WriteOnly) && v.write(QJsonDocument(root).toJson()) > 0);
        }

        struct Case {
            QStringList args;
            int code;
            QString says;
        };
        const QVector<Case> cases = {
            {{QStringLiteral("--dry-run"), good}, 0, QStringLiteral("dry run: nothing written")},
            {{cut}, 1, QStringLiteral("not a JSON document")},
            {{range}, 1, QStringLiteral("k:3: k accepts whole numbers from 1 to 65535, got 70000")},
            {{version}, 1, QStringLiteral("format version 2 is not known")},
        };
        for (const Case &t : cases) {
            const qsizetype before = b.log().size();
            const CliRun r = Cli(Port(b, QStringList{QStringLiteral("restore")} + t.args));
            QVERIFY2(r.code == t.code, qPrintable(Dump(r)));
            QVERIFY2((r.out + r.err).contains(t.says), qPrintable(Dump(r)));
            QVERIFY2(b.writtenSince(before).isEmpty(), qPrintable(b.log().mid(before)));
            if (t.code == 0) // the dry run's plan: old -> new
                QVERIFY2(r.out.contains(QStringLiteral("k:12  1234 → 10000")), qPrintable(r.out));
            else
                QVERIFY2(r.err.contains(QStringLiteral("refused, nothing written")), qPrintable(r.err));
        }
    }

    void communicationSettingsAfterARestart()
    {
        Sim source({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--address"), QStringLiteral("7")});
        Sim target({});
        QVERIFY2(source.start(), qPrintable(source.error()));
        QVERIFY2(target.start(), qPrintable(target.error()));
        const QString saved = file("comm.json");
        QCOMPARE(Cli(Port(source, {QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"),
                                   QStringLiteral("7"), QStringLiteral("backup"), saved}))
                     .code,
                 0);
        // Without --with-comm the line stays as it is, and the report says
        // which settings differ and how, whether anything else was written or not.
        const QString left = QStringLiteral(
            "2 communication settings differ and are left as they are (--with-comm writes them): baud 9600 → 38400, "
            "address 1 → 7");
        CliRun r = Cli(Port(target, {QStringLiteral("restore"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("nothing else to write: the channel and relay settings match the file's\n") + left),
                 qPrintable(r.out));
        QVERIFY2(!r.out.contains(QStringLiteral("nothing to write")), qPrintable(r.out));
        QCOMPARE(Cli(Port(target, {QStringLiteral("write"), QStringLiteral("k:2"), QStringLiteral("77")})).code, 0);
        r = Cli(Port(target, {QStringLiteral("restore"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("written and verified (1):\n  k:2  77 → 10000\n") + left), qPrintable(r.out));
        r = Cli(Port(target, {QStringLiteral("restore"), QStringLiteral("--dry-run"), saved}));
        QVERIFY2(r.code == 0 && r.out.contains(left), qPrintable(Dump(r)));

        const qsizetype before = target.log().size();
        r = Cli(Port(target, {QStringLiteral("restore"), QStringLiteral("--with-comm"), QStringLiteral("--restart"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("restarted: the module answers on %1 at 38400 8N1 at station 7").arg(target.path())),
                 qPrintable(r.out));
        // Comm settings last: baud, then address, then the restart command.
        const QString log = target.log().mid(before);
        const qsizetype baud = log.indexOf(QStringLiteral("RX 01 06 00 1F"));
        const qsizetype address = log.indexOf(QStringLiteral("RX 01 06 00 1E"));
        const qsizetype restart = log.indexOf(QStringLiteral("RX 01 06 00 25 55 AA"));
        QVERIFY2(baud >= 0 && address > baud && restart > address, qPrintable(log));

        r = Cli(Port(target, {QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--station"),
                              QStringLiteral("7"), QStringLiteral("diff"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
    }

    void moduleThatStopsAnsweringLeavesAReport()
    {
        // The second module answers 34 requests: a read that tells whether the
        // line echoes, twelve offset writes with their read-back and a write of
        // the K run with its read-back (16), the restore's reads (13) and five
        // of its writes; then it goes silent.
        Sim a({});
        Sim b({QStringLiteral("--hardware-id"), QStringLiteral("555"), QStringLiteral("--no-reply"),
               QStringLiteral("--fault-after"), QStringLiteral("34")});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        QCOMPARE(Cli(Port(b, {QStringLiteral("write"), QStringLiteral("offset:1-12"), QStringLiteral("1.5")})).code, 0);
        QCOMPARE(Cli(Port(b, {QStringLiteral("write"), QStringLiteral("k:1-12"), QStringLiteral("1234")})).code, 0);
        const QString saved = file("halfway.json");
        QCOMPARE(Cli(Port(a, {QStringLiteral("backup"), saved})).code, 0);

        const CliRun r = Cli(Port(b, {QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("restore"), saved}));
        QVERIFY2(r.code == 3, qPrintable(Dump(r)));
        QVERIFY2(r.err.contains(QStringLiteral("no reply from station 1")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("restore incomplete: 0 of 24 values written and verified, 5 written, not "
                                               "verified, 1 not confirmed, 18 not written")),
                 qPrintable(r.err));
        // The read-back got no reply either: five written, one unconfirmed, the rest not sent.
        const QString report = r.out.mid(r.out.indexOf(QStringLiteral("written, not verified")));
        QVERIFY2(report.startsWith(QStringLiteral("written, not verified (5):\n  offset:1  1.5 → 0\n")), qPrintable(r.out));
        QVERIFY2(report.contains(QStringLiteral("write not confirmed (no answer; the module may or may not have taken it) (1):\n"
                                                "  offset:6  1.5 → 0\n")),
                 qPrintable(r.out));
        QVERIFY2(report.contains(QStringLiteral("not written (18):\n  offset:7  1.5 → 0\n")), qPrintable(r.out));
        QVERIFY2(report.trimmed().endsWith(QStringLiteral("k:12  1234 → 10000")), qPrintable(r.out));
    }

    // A plain run with several changes is one function-16 write and one
    // read-back; input type and enable, and runs of one change, go one
    // register at a time; a run the module refuses falls back to single
    // writes, so that only the refused value stays behind.
    void restoreByRuns()
    {
        Sim a({});
        Sim b({QStringLiteral("--hardware-id"), QStringLiteral("555")});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        for (const QStringList &w : {QStringList{"k:1-12", "1234"}, QStringList{"b:3", "4000"}, QStringList{"b:7", "4001"},
                                     QStringList{"error-output:5", "-3"}, QStringList{"enable:2", "20HZ"},
                                     QStringList{"offset:1-3", "0.5"}}) {
            const CliRun r = Cli(Port(b, QStringList{QStringLiteral("write")} + w));
            QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        }
        const QString saved = file("runs.json");
        QCOMPARE(Cli(Port(a, {QStringLiteral("backup"), saved})).code, 0);

        const qsizetype before = b.log().size();
        CliRun r = Cli(Port(b, {QStringLiteral("restore"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("written and verified (18):\n")), qPrintable(r.out));
        for (const char *line : {"  k:1  1234 → 10000\n", "  k:12  1234 → 10000\n", "  b:3  4000 → 3950\n",
                                 "  b:7  4001 → 3950\n", "  error-output:5  -3 → -204.8\n", "  enable:2  20HZ → 45HZ\n",
                                 "  offset:3  0.5 → 0\n"})
            QVERIFY2(r.out.contains(QString::fromUtf8(line)), line);

        // After the restore's reads: what was written and read back, request by request.
        const QString log = b.log().mid(before);
        const qsizetype firstWrite = log.indexOf(QRegularExpression(QStringLiteral("RX 01 (06|10) ")));
        QVERIFY(firstWrite > 0);
        static const QRegularExpression rx(QStringLiteral("RX 01 (03|06|10) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})"));
        QStringList requests;
        for (auto it = rx.globalMatch(log.mid(firstWrite)); it.hasNext();) {
            const auto m = it.next();
            requests << QStringLiteral("%1 %2%3 %4").arg(m.captured(1), m.captured(2), m.captured(3))
                            .arg((m.captured(4) + m.captured(5)).toInt(nullptr, 16));
        }
        const QStringList expected = {
            "06 0259 6",              // enable:2 on its own
            "06 02F8 0", "06 02FA 0", // offsets 1 and 3 (offset:2 holds 0.5 on both): no run
            "06 05E0 63488",          // one error-output change
            "10 0604 12",             // the K run whole
            "10 05F0 12",             // the B run whole, with two changes
            "03 0259 1", "03 02F8 3", "03 05E0 1", "03 0604 12", "03 05F2 5", // one read-back per setting
        };
        QCOMPARE(requests, expected);

        // K of 0 is a value the module refuses: the run falls back to single writes.
        const QString refused = file("refused.json");
        QVERIFY(EditBackup(saved, refused, [](QJsonObject &v) {
            QJsonArray k = v.value(QStringLiteral("k")).toArray();
            for (int i = 0; i < k.size(); ++i)
                k.replace(i, i == 4 ? RawZero() : TextOnly(QStringLiteral("2000")));
            v.insert(QStringLiteral("k"), k);
        }));
        const qsizetype second = b.log().size();
        r = Cli(Port(b, {QStringLiteral("restore"), refused}));
        QVERIFY2(r.code == 4, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("k: the module refused the write of all 12 (exception 03 (illegal data value)); "
                                               "writing its 12 changed values one at a time")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("written and verified (11):\n  k:1  10000 → 2000\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("refused by the module (it answered with an exception and kept its value) (1):\n"
                                               "  k:5  10000 → 0: exception 03 (illegal data value)\n")),
                 qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("restore incomplete: 11 of 12 values written and verified, 1 refused by the module")),
                 qPrintable(r.err));
        int bulk = 0;
        QCOMPARE(b.writtenSince(second, &bulk).size(), 12);
        QCOMPARE(bulk, 1);
    }

    // --json: the report as one document on standard output, a dry run's plan
    // and a restore's outcome per value alike.
    void restoreReportsAsJson()
    {
        Sim b({});
        QVERIFY2(b.start(), qPrintable(b.error()));
        const QString saved = file("json-a.json");
        CliRun r = Cli(Port(b, {QStringLiteral("backup"), saved}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        // K of 0 the module refuses; K of 2000 it takes.
        const QString edited = file("json-b.json");
        QVERIFY(EditBackup(saved, edited, [](QJsonObject &v) {
            QJsonArray k = v.value(QStringLiteral("k")).toArray();
            k.replace(1, RawZero());
            k.replace(2, TextOnly(QStringLiteral("2000")));
            v.insert(QStringLiteral("k"), k);
        }));
        const auto states = [](const QJsonObject &doc) {
            QMap<QString, QString> m;
            for (const QJsonValue s : doc.value(QStringLiteral("steps")).toArray())
                m.insert(s[QStringLiteral("item")].toString(), s[QStringLiteral("state")].toString());
            return m;
        };

        const qsizetype before = b.log().size();
        r = Cli(Port(b, {QStringLiteral("--json"), QStringLiteral("restore"), QStringLiteral("--dry-run"), edited}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(doc.value(QStringLiteral("dryRun")).toBool(), true);
        QCOMPARE(states(doc), (QMap<QString, QString>{{"k:2", "planned"}, {"k:3", "planned"}}));
        QVERIFY(b.writtenSince(before).isEmpty());

        r = Cli(Port(b, {QStringLiteral("--json"), QStringLiteral("restore"), edited}));
        QVERIFY2(r.code == 4, qPrintable(Dump(r)));
        doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY2(!doc.isEmpty(), qPrintable(r.out)); // nothing but the document on standard output
        QCOMPARE(doc.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(doc.value(QStringLiteral("exit")).toInt(), 4);
        QCOMPARE(states(doc), (QMap<QString, QString>{{"k:2", "refused"}, {"k:3", "verified"}}));
        for (const QJsonValue s : doc.value(QStringLiteral("steps")).toArray()) {
            if (s[QStringLiteral("item")].toString() == QLatin1String("k:2"))
                QVERIFY2(s[QStringLiteral("exception")].toString().contains(QLatin1String("illegal data value")),
                         qPrintable(r.out));
        }
        const QJsonObject counts = doc.value(QStringLiteral("counts")).toObject();
        QCOMPARE(counts.value(QStringLiteral("verified")).toInt(), 1);
        QCOMPARE(counts.value(QStringLiteral("refused")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBackupRestore)
#include "test_backuprestore.moc"
