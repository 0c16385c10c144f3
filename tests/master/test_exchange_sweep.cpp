// corvane-cli against a simulator that answers late, from on time to far
// past the reply timeout and the quiet time that follows it (where a late
// reply meets the retry), over a pty (also with replies in bursts and noise in
// front of them) and over TCP: `read all`, `backup` and `watch` give exactly
// the module's values, or exit non-zero and name what was not read. Never a
// value from another request's reply.
//
// CORVANE_SWEEP_PART picks the rows of one run (pty-9600, pty-115200,
// pty-faults, tcp), so that the parts run in parallel.
#include "support/programrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Short, so that the interesting delays are small and the failures quick.
constexpr int kTimeoutMs = 60;

struct Reference {
    QMap<QString, QString> items; // "k:3" -> "10000", from `read --json all`
    QJsonObject backup;           // the backup's "values"
};

QString ItemKey(const QJsonObject &o)
{
    QString key = o.value(QStringLiteral("item")).toString();
    if (o.contains(QStringLiteral("channel")))
        key += QLatin1Char(':') + QString::number(o.value(QStringLiteral("channel")).toInt());
    if (o.contains(QStringLiteral("relay")))
        key += QLatin1Char(':') + QString::number(o.value(QStringLiteral("relay")).toInt());
    return key;
}

// Temperatures move while the test runs; every other item stands still.
bool Moves(const QString &key)
{
    return key.startsWith(QLatin1String("temp:")) || key.startsWith(QLatin1String("raw:"))
           || key.startsWith(QLatin1String("resistance:"))
           || key == QLatin1String("device-temp");
}

bool SameValue(const QString &key, const QString &got, const QString &want)
{
    if (!Moves(key) || got == want)
        return got == want;
    bool a = false, b = false;
    const double g = got.toDouble(&a), w = want.toDouble(&b);
    return a && b && qAbs(g - w) <= qMax(5.0, qAbs(w) / 10);
}

struct Line {
    QString transport; // "pty" or "tcp"
    int baud = 9600;
    QStringList faults;
};

QStringList SimArgs(const Line &l, int delayMs)
{
    QStringList a{QStringLiteral("--baud"), QString::number(l.baud)};
    if (l.transport == QLatin1String("tcp"))
        a << QStringLiteral("--tcp") << QStringLiteral("0");
    if (delayMs > 0)
        a << QStringLiteral("--delay") << QString::number(delayMs);
    return a + l.faults;
}

QStringList CliLine(const Line &l, const QString &path, int timeoutMs)
{
    QStringList a{l.transport == QLatin1String("tcp") ? QStringLiteral("--tcp") : QStringLiteral("--port"), path,
                  QStringLiteral("--baud"), QString::number(l.baud)};
    if (timeoutMs > 0)
        a << QStringLiteral("--timeout") << QString::number(timeoutMs);
    return a;
}

e2e::ProgramRun Cli(const QStringList &args) { return e2e::RunProgram(QStringLiteral(CORVANE_CLI), args, 120000); }

} // namespace

class TestExchangeSweep : public QObject {
    Q_OBJECT

    QMap<int, Reference> m_refs;

    // The module's values at baud, read from a simulator that answers at once.
    const Reference *reference(int baud)
    {
        if (m_refs.contains(baud))
            return &m_refs[baud];
        e2e::LoggedSim sim({QStringLiteral("--baud"), QString::number(baud)});
        if (!sim.start())
            return nullptr;
        const QStringList line{QStringLiteral("--port"), sim.path(), QStringLiteral("--baud"), QString::number(baud)};
        const e2e::ProgramRun read = Cli(line + QStringList{QStringLiteral("--json"), QStringLiteral("read"), QStringLiteral("all")});
        const e2e::ProgramRun backup = Cli(line + QStringList{QStringLiteral("backup")});
        if (read.exitCode != 0 || backup.exitCode != 0)
            return nullptr;
        Reference r;
        const QJsonArray items = QJsonDocument::fromJson(read.out.toUtf8()).object().value(QStringLiteral("items")).toArray();
        for (const QJsonValue v : items)
            r.items.insert(ItemKey(v.toObject()), v.toObject().value(QStringLiteral("value")).toString());
        r.backup = QJsonDocument::fromJson(backup.out.toUtf8()).object().value(QStringLiteral("values")).toObject();
        if (r.items.size() != 162 || r.backup.isEmpty())
            return nullptr;
        m_refs.insert(baud, r);
        return &m_refs[baud];
    }

private slots:
    void sweep_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutMs"); // -1: the default
        QTest::addColumn<QString>("command");
        const QString part = qEnvironmentVariable("CORVANE_SWEEP_PART");

        // Fine steps where the reply's first byte meets the timeout, and
        // where a late reply meets the retry (timeout plus quiet time, the
        // quiet time being the timeout less the reply's line time); coarse
        // elsewhere. `backup` and `watch` on a subset of the same delays.
        QVector<int> fine9600{0, 50, 55, 60, 65, 70, 90, 95, 100, 105, 110, 115, 120, 125, 200, 400};
        QVector<int> fine115200{0, 50, 55, 60, 65, 70, 105, 110, 115, 120, 125, 400};
        QVector<int> some{0, 60, 65, 100, 115, 400};
        struct Part {
            const char *name;
            Line line;
            QVector<int> readDelays, otherDelays;
        };
        const QVector<Part> parts{
            {"pty-9600", {QStringLiteral("pty"), 9600, {}}, fine9600, some},
            {"pty-115200", {QStringLiteral("pty"), 115200, {}}, fine115200, some},
            {"pty-faults", {QStringLiteral("pty"), 9600, {QStringLiteral("--bursts"), QStringLiteral("3"), QStringLiteral("--burst-gap"), QStringLiteral("10")}}, {0, 55, 110}, {0, 110}},
            {"pty-faults", {QStringLiteral("pty"), 9600, {QStringLiteral("--bursts"), QStringLiteral("2"), QStringLiteral("--burst-gap"), QStringLiteral("40")}}, {0, 100}, {0}},
            {"pty-faults", {QStringLiteral("pty"), 9600, {QStringLiteral("--garbage"), QStringLiteral("16")}}, {0, 55, 110}, {0, 110}},
            {"tcp", {QStringLiteral("tcp"), 9600, {}}, {0, 50, 55, 60, 65, 70, 100, 115, 120, 400}, {0, 65, 115}},
            {"tcp", {QStringLiteral("tcp"), 115200, {}}, {0, 60, 65, 120, 400}, {0, 115}},
        };
        for (const Part &p : parts) {
            if (!part.isEmpty() && part != QLatin1String(p.name))
                continue;
            const QString faults = p.line.faults.join(QLatin1Char(' '));
            auto row = [&](int delay, int timeout, const char *command) {
                QTest::addRow("%s %d%s%s %s delay %d%s", qPrintable(p.line.transport), p.line.baud,
                              faults.isEmpty() ? "" : " ", qPrintable(faults), command, delay,
                              timeout < 0 ? " default timeout" : "")
                    << p.line.transport << p.line.baud << p.line.faults << delay << timeout << QString::fromLatin1(command);
            };
            for (int d : p.readDelays)
                row(d, kTimeoutMs, "read");
            for (int d : p.otherDelays) {
                row(d, kTimeoutMs, "backup");
                row(d, kTimeoutMs, "watch");
            }
        }
        // A module that answers 250 ms late is read whole at the default timeout.
        if (part.isEmpty() || part == QLatin1String("pty-9600"))
            for (const char *c : {"read", "backup"})
                QTest::addRow("pty 9600 %s delay 250 default timeout", c)
                    << QStringLiteral("pty") << 9600 << QStringList() << 250 << -1 << QString::fromLatin1(c);
    }

    void sweep()
    {
        QFETCH(QString, transport);
        QFETCH(int, baud);
        QFETCH(QStringList, faults);
        QFETCH(int, delayMs);
        QFETCH(int, timeoutMs);
        QFETCH(QString, command);
        const Reference *ref = reference(baud);
        QVERIFY2(ref, "no reference reading from a simulator that answers at once");

        const Line l{transport, baud, faults};
        e2e::LoggedSim sim(SimArgs(l, delayMs));
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QStringList line = CliLine(l, sim.path(), timeoutMs);

        if (command == QLatin1String("read")) {
            const e2e::ProgramRun r = Cli(line + QStringList{QStringLiteral("--json"), QStringLiteral("read"), QStringLiteral("all")});
            QVERIFY2(r.finished, "corvane-cli did not finish");
            const QJsonArray items = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("items")).toArray();
            QCOMPARE(items.size(), 162);
            int failed = 0;
            for (const QJsonValue v : items) {
                const QJsonObject o = v.toObject();
                const QString key = ItemKey(o);
                if (o.contains(QStringLiteral("error"))) {
                    ++failed;
                    QVERIFY2(!o.value(QStringLiteral("error")).toString().isEmpty(), qPrintable(key));
                    continue;
                }
                const QString got = o.value(QStringLiteral("value")).toString();
                QVERIFY2(SameValue(key, got, ref->items.value(key)),
                         qPrintable(QStringLiteral("%1 is %2, the module holds %3").arg(key, got, ref->items.value(key))));
            }
            QCOMPARE(r.exitCode == 0, failed == 0);
            if (r.exitCode != 0)
                QVERIFY2(r.err.contains(QLatin1String("corvane-cli: ")), qPrintable(r.err));
        } else if (command == QLatin1String("backup")) {
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("module.json"));
            const e2e::ProgramRun r = Cli(line + QStringList{QStringLiteral("backup"), file});
            QVERIFY2(r.finished, "corvane-cli did not finish");
            if (r.exitCode == 0) {
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("values")).toObject();
                QCOMPARE(values, ref->backup);
            } else {
                QVERIFY2(r.err.contains(QLatin1String("corvane-cli: ")), qPrintable(r.err));
            }
        } else {
            // Temperatures and settings in one sample: a shifted reply shows.
            const QStringList items{QStringLiteral("temp"), QStringLiteral("k"), QStringLiteral("b"), QStringLiteral("conv-high"),
                                    QStringLiteral("conv-low")};
            const e2e::ProgramRun r = Cli(line + QStringList{QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("3"),
                                                             QStringLiteral("--interval"), QStringLiteral("0.1")}
                                          + items);
            QVERIFY2(r.finished, "corvane-cli did not finish");
            QCOMPARE(r.exitCode, 0); // a missed sample is a row, not a failure
            QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY(!rows.isEmpty());
            const QStringList header = rows.takeFirst().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(rows.size(), 3);
            for (const QString &row : rows) {
                const QStringList cells = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (cells.last() == QLatin1String("missed"))
                    continue;
                QCOMPARE(cells.size(), header.size());
                for (int i = 1; i + 1 < cells.size(); ++i)
                    QVERIFY2(SameValue(header.at(i), cells.at(i), ref->items.value(header.at(i))),
                             qPrintable(QStringLiteral("%1 is %2, the module holds %3")
                                            .arg(header.at(i), cells.at(i), ref->items.value(header.at(i)))));
            }
        }
    }

    // Replies that come, only later than the tool waits: the error says how
    // late and what timeout would take them.
    void lateRepliesAreNamed()
    {
        const QString part = qEnvironmentVariable("CORVANE_SWEEP_PART");
        if (!part.isEmpty() && part != QLatin1String("pty-9600"))
            QSKIP("run in the pty-9600 part");
        e2e::LoggedSim sim({QStringLiteral("--delay"), QStringLiteral("130")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const e2e::ProgramRun r =
            Cli({QStringLiteral("--port"), sim.path(), QStringLiteral("--timeout"), QStringLiteral("100"), QStringLiteral("read"),
                 QStringLiteral("temp:1")});
        QCOMPARE(r.exitCode, 3);
        static const QRegularExpression late(
            QStringLiteral("within 100 ms \\(replies come about (\\d+) ms late: try --timeout (\\d+); 3 tries\\)"));
        const QRegularExpressionMatch m = late.match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        QVERIFY2(m.captured(1).toInt() >= 130, qPrintable(r.err));
        QVERIFY2(m.captured(2).toInt() > m.captured(1).toInt(), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestExchangeSweep)
#include "test_exchange_sweep.moc"
