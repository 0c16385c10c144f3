// corvane-cli against the hostile slave, one table per command: read all,
// backup, restore, watch and scan, each against every behaviour of the slave,
// and the commands that write with function 06 against the echo.
// Whatever the slave does, no value shown may be one the module does not hold
// there (every register holds its own address, so a reply taken for another
// request shows), and exit status 0 comes only with every value right.
// CORVANE_HOSTILE_CLI=PATH runs the tables against another build of the tool.
#include "hostile/hostilerig.h"
#include "support/programrun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace hostile;

Q_DECLARE_METATYPE(hostile::Expect)

namespace {

struct Run {
    e2e::ProgramRun cli;
    QString slaveLog;
};

// The slave with its behaviour, the tool run once against it to its end.
Run RunAgainst(const QStringList &slaveArgs, const QStringList &cliArgs, int timeoutMs = 60000)
{
    Run r;
    e2e::SimProcess slave(SlaveProgram(), slaveArgs);
    if (!slave.start()) {
        r.cli.err = slave.error();
        return r;
    }
    QStringList args{QStringLiteral("--port"), slave.path()};
    r.cli = e2e::RunProgram(ProgramUnderTest("CORVANE_HOSTILE_CLI", QStringLiteral(CORVANE_CLI)), args + cliArgs, timeoutMs);
    slave.stop();
    r.slaveLog = slave.output();
    return r;
}

QString Describe(const Run &r, const Verdict &v)
{
    return QStringLiteral("exit %1; %2\nstderr: %3\nslave log (tail):\n%4")
        .arg(r.cli.finished ? QString::number(r.cli.exitCode) : QStringLiteral("none (killed at the deadline)"), v.text(),
             r.cli.err.trimmed(), r.slaveLog.right(1500));
}

// The checks every row shares: no wrong value; exit 0 only with all right;
// then what the behaviour asks for.
void CheckOutcome(const Run &r, const Verdict &v, Expect expect, const QStringList &slaveArgs, bool zeroWithMissed = false)
{
    const QString what = Describe(r, v);
    QVERIFY2(r.cli.finished, qPrintable(what));
    QVERIFY2(v.wrong == 0, qPrintable(QStringLiteral("a wrong value was shown: ") + what));
    if (r.cli.exitCode == 0 && !zeroWithMissed)
        QVERIFY2(v.absent == 0 && v.right > 0, qPrintable(QStringLiteral("exit 0 without every value: ") + what));
    // A line that echoes is said once per run, where the module answered.
    if (slaveArgs.contains(QLatin1String("--echo")) && !slaveArgs.contains(QLatin1String("--mute")) && r.cli.exitCode == 0) {
        QVERIFY2((r.cli.err + r.cli.out).contains(QLatin1String("echo"), Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("the echo is not said: ") + what));
        QVERIFY2(LinesWith(r.cli.err, "echo") <= 1, qPrintable(what));
    }
    switch (expect) {
    case Expect::Right:
        QVERIFY2(r.cli.exitCode == 0 && v.absent == 0, qPrintable(what));
        QVERIFY2(!r.cli.err.contains(QLatin1String("answered twice")), qPrintable(what));
        break;
    case Expect::TwoAnswers:
        QVERIFY2(r.cli.exitCode == 3, qPrintable(what));
        QVERIFY2(r.cli.err.contains(QLatin1String(kTwoAnswers)), qPrintable(what));
        break;
    case Expect::NoReply:
        QVERIFY2(v.right == 0, qPrintable(what));
        QVERIFY2(r.cli.exitCode == 3 || (zeroWithMissed && r.cli.exitCode == 0), qPrintable(what));
        break;
    case Expect::NoWrong:
        break;
    }
}

void AddRows(Expect (*adjust)(const Behaviour &) = nullptr)
{
    QTest::addColumn<QStringList>("slaveArgs");
    QTest::addColumn<Expect>("expect");
    for (const Behaviour &b : Behaviours())
        QTest::newRow(b.name) << b.args << (adjust ? adjust(b) : b.expect);
}

// The text of a register in tenths, with one decimal (temperatures).
QString Tenths(int v) { return QString::number(qint16(v) / 10.0, 'f', 1); }

} // namespace

class HostileCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readAll_data() { AddRows(); }
    void readAll();
    void backup_data() { AddRows(); }
    void backup();
    void restore_data() { AddRows(); }
    void restore();
    void watch_data();
    void watch();
    void scan_data();
    void scan();
    void writeFirst_data();
    void writeFirst();

private:
    QTemporaryDir m_dir;
    QString m_restoreFile; // the module's settings, every plain value changed
    QHash<int, int> m_restoreValues;
};

void HostileCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The restore's file: a backup of the polite slave with every plain number
    // (k, b, offsets, conversion and relay limits) moved to address + 0x4000,
    // a value no register holds, so that a read-back paired with another
    // request cannot pass for the written value.
    const QString base = m_dir.filePath(QStringLiteral("base.json"));
    const Run r = RunAgainst(ValidListsImage().slaveArgs(), {QStringLiteral("backup"), base});
    QVERIFY2(r.cli.finished && r.cli.exitCode == 0, qPrintable(r.cli.err));
    QFile in(base);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject values = doc.value(QLatin1String("values")).toObject();
    static const char *const kPlain[] = {"offset", "conv-high", "conv-low", "error-output", "k", "b", "relay-high", "relay-low"};
    for (const char *name : kPlain) {
        const Item *item = FindItem(QLatin1String(name));
        QVERIFY(item);
        QJsonArray list;
        for (int i = 0; i < item->count; ++i) {
            const int reg = item->base + i, value = reg + 0x4000;
            m_restoreValues[reg] = value;
            const bool whole = item->name == QLatin1String("k") || item->name == QLatin1String("b");
            const bool oneDecimal = QByteArray(item->name).startsWith("relay-");
            QString text = whole ? QString::number(value) : oneDecimal ? Tenths(value) : QString::number(qint16(value) / 10.0);
            list.append(QJsonObject{{QStringLiteral("raw"), value}, {QStringLiteral("text"), text}});
        }
        values[QLatin1String(name)] = list;
    }
    doc[QLatin1String("values")] = values;
    m_restoreFile = m_dir.filePath(QStringLiteral("restore.json"));
    QFile out(m_restoreFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write(QJsonDocument(doc).toJson()) > 0);
}

// read --json all: 162 values, each with its raw register.
void HostileCli::readAll()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    const Image image = Image::Of(slaveArgs);
    const Run r = RunAgainst(slaveArgs, {QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("all")});
    const QJsonObject doc = QJsonDocument::fromJson(r.cli.out.toUtf8()).object();
    Verdict v;
    const QJsonArray items = doc.value(QLatin1String("items")).toArray();
    for (const auto &e : items) {
        const QJsonObject o = e.toObject();
        const int index = o.contains(QLatin1String("channel")) ? o.value(QLatin1String("channel")).toInt()
                                                               : o.value(QLatin1String("relay")).toInt(1);
        const int reg = RegisterOf(o.value(QLatin1String("item")).toString(), index);
        if (!o.contains(QLatin1String("raw"))) {
            ++v.absent;
            continue;
        }
        const int raw = o.value(QLatin1String("raw")).toInt(-1);
        v.see(raw == image.at(reg), QStringLiteral("%1 of 0x%2 read 0x%3")
                              .arg(o.value(QLatin1String("item")).toString())
                              .arg(reg, 4, 16, QLatin1Char('0'))
                              .arg(raw, 4, 16, QLatin1Char('0')));
    }
    v.absent += qMax(0, 162 - int(items.size())); // rows never printed
    CheckOutcome(r, v, expect, slaveArgs);
    if (r.cli.exitCode == 0)
        QVERIFY(doc.value(QLatin1String("ok")).toBool());
}

// backup FILE: 124 values; the file holds raw registers, and stands only
// when the whole module was read.
void HostileCli::backup()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    // No data tag in the name: the tool prints it, and the checks read what it prints.
    const QString file = m_dir.filePath(QStringLiteral("module.json"));
    QFile::remove(file);
    const Image image = Image::Of(slaveArgs);
    const Run r = RunAgainst(slaveArgs, {QStringLiteral("backup"), file});
    Verdict v;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        v.absent = 124;
    } else {
        QVERIFY2(r.cli.exitCode == 0, qPrintable(QStringLiteral("a file stands after a failed backup: ") + r.cli.err));
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject values = doc.value(QLatin1String("values")).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QJsonArray list = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
            for (int i = 0; i < list.size(); ++i) {
                const int reg = RegisterOf(it.key(), i + 1);
                const int raw = list.at(i).toObject().value(QLatin1String("raw")).toInt(-1);
                v.see(reg >= 0 && raw == image.at(reg), QStringLiteral("%1:%2 holds 0x%3").arg(it.key()).arg(i + 1).arg(raw, 4, 16, QLatin1Char('0')));
            }
        }
        const QJsonObject module = doc.value(QLatin1String("module")).toObject();
        v.see(module.value(QLatin1String("id")).toInt() == image.at(0x21), QStringLiteral("id %1").arg(module.value(QLatin1String("id")).toInt()));
        v.see(module.value(QLatin1String("device-temp")).toString() == Tenths(image.at(0x20)),
              QStringLiteral("device-temp %1").arg(module.value(QLatin1String("device-temp")).toString()));
        v.absent = qMax(0, 124 - v.right - v.wrong);
    }
    CheckOutcome(r, v, expect, slaveArgs);
}

// restore --json FILE onto a module whose list settings are as the file has
// them: 84 plain values differ. What the tool read (each step's "from") must
// be what the module holds, what it calls verified must be what the module
// holds at the end, and exit 0 needs all 84 there.
void HostileCli::restore()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    Image image = ValidListsImage(slaveArgs);
    const Image before = image;
    const Run r = RunAgainst(slaveArgs + image.slaveArgs(), {QStringLiteral("restore"), QStringLiteral("--json"), m_restoreFile});
    const QHash<int, int> written = image.applyLog(r.slaveLog);
    Verdict v;
    const QJsonObject doc = QJsonDocument::fromJson(r.cli.out.toUtf8()).object();
    QSet<int> verified;
    for (const auto &e : doc.value(QLatin1String("steps")).toArray()) {
        const QJsonObject s = e.toObject();
        const QString item = s.value(QLatin1String("item")).toString();
        const int reg = RegisterOf(item);
        const int from = s.value(QLatin1String("fromRaw")).toInt(-1);
        v.see(reg >= 0 && from == before.at(reg), QStringLiteral("%1 read as 0x%2").arg(item).arg(from, 4, 16, QLatin1Char('0')));
        const QString state = s.value(QLatin1String("state")).toString();
        if (state == QLatin1String("verified")) {
            const int to = s.value(QLatin1String("toRaw")).toInt(-1);
            v.see(image.at(reg) == to, QStringLiteral("%1 verified at 0x%2, holds 0x%3").arg(item).arg(to, 4, 16, QLatin1Char('0')).arg(image.at(reg), 4, 16, QLatin1Char('0')));
            verified.insert(reg);
        }
    }
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        v.see(m_restoreValues.value(it.key(), -1) == it.value(),
              QStringLiteral("0x%1 written with 0x%2").arg(it.key(), 4, 16, QLatin1Char('0')).arg(it.value(), 4, 16, QLatin1Char('0')));
    for (auto it = m_restoreValues.cbegin(); it != m_restoreValues.cend(); ++it) {
        if (image.at(it.key()) != it.value() || !verified.contains(it.key()))
            ++v.absent;
    }
    // Steps and writes are seen on top of the values: right counts them all.
    CheckOutcome(r, v, expect, slaveArgs);
    if (r.cli.exitCode == 0)
        QCOMPARE(doc.value(QLatin1String("counts")).toObject().value(QLatin1String("verified")).toInt(), 84);
}

void HostileCli::watch_data()
{
    AddRows([](const Behaviour &b) {
        // The late reply comes in a later reading, after the retry of its
        // request was answered. The module's registers do not change, so it
        // is byte for byte a recent take: a second answer where it lands in
        // a request's wait, a stale reply dropped where it lands between two
        // (a slow machine, such as a sanitizer build, moves it). Either way
        // no value may be wrong, and exit 0 needs every reading whole.
        return b.args.contains(QLatin1String("--late")) ? Expect::NoWrong : b.expect;
    });
}

// watch --json: each reading is temp, k, b and device-temp. A late reply
// needs a watch longer than its delay, on a line kept busy (paced replies).
void HostileCli::watch()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    const Image image = Image::Of(slaveArgs);
    const bool late = slaveArgs.contains(QLatin1String("--late"));
    const int count = late ? 100 : 10;
    if (late)
        slaveArgs << QStringLiteral("--pace");
    const Run r = RunAgainst(slaveArgs, {QStringLiteral("watch"), QStringLiteral("--json"), QStringLiteral("--count"),
                                         QString::number(count), QStringLiteral("--interval"), QStringLiteral("0.1"),
                                         QStringLiteral("temp"), QStringLiteral("k"), QStringLiteral("b"),
                                         QStringLiteral("device-temp")},
                             120000);
    Verdict v;
    int rows = 0;
    for (const QString &line : r.cli.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (!o.contains(QLatin1String("values")))
            continue;
        ++rows;
        const QJsonObject values = o.value(QLatin1String("values")).toObject();
        const QString status = o.value(QLatin1String("status")).toString();
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.value().isNull()) {
                ++v.absent;
                continue;
            }
            const int reg = RegisterOf(it.key());
            const bool whole = it.key().startsWith(QLatin1String("k:")) || it.key().startsWith(QLatin1String("b:"));
            const QString want = whole ? QString::number(image.at(reg)) : Tenths(image.at(reg));
            v.see(it.value().toString() == want && status == QLatin1String("ok"),
                  QStringLiteral("reading %1 (%2): %3 shows %4").arg(rows).arg(status, it.key(), it.value().toString()));
        }
    }
    if (r.cli.exitCode == 0 && rows != count)
        QFAIL(qPrintable(QStringLiteral("exit 0 after %1 of %2 readings").arg(rows).arg(count)));
    // A reading without a reply is a row marked missed, and the watch goes on
    // with exit 0: documented, so missed rows do not make exit 0 false.
    CheckOutcome(r, v, expect, slaveArgs, /*zeroWithMissed=*/true);
    if (expect == Expect::Right || (late && r.cli.exitCode == 0))
        QCOMPARE(v.right, count * 37);
    if (late)
        QVERIFY2(r.cli.exitCode == 0 || (r.cli.exitCode == 3 && r.cli.err.contains(QLatin1String(kTwoAnswers))),
                 qPrintable(Describe(r, v)));
}

void HostileCli::scan_data()
{
    AddRows([](const Behaviour &b) {
        // A scan of one line is two requests: a copy 50 ms after a reply
        // comes when it has ended, and nothing can see it. Another station's
        // reply to station 00 is a second module answering it: a garbled
        // answer, reported with the hint to sweep the stations.
        return b.args.contains(QLatin1String("50")) || b.args.contains(QLatin1String("--other-first")) ? Expect::NoWrong
                                                                                                         : b.expect;
    });
}

// scan one line: the module at station 1, ID 0x0021, 9600 8N1.
void HostileCli::scan()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    const Image image = ValidListsImage(slaveArgs);
    const Run r = RunAgainst(slaveArgs + image.slaveArgs(),
                             {QStringLiteral("scan"), QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--parity"),
                              QStringLiteral("none"), QStringLiteral("--json")});
    const QJsonObject doc = QJsonDocument::fromJson(r.cli.out.toUtf8()).object();
    Verdict v;
    bool found = false;
    for (const auto &e : doc.value(QLatin1String("modules")).toArray()) {
        const QJsonObject m = e.toObject();
        const int station = m.value(QLatin1String("station")).toInt();
        const int id = m.value(QLatin1String("id")).toInt();
        // The other station of "another station first" is a module of its
        // own: its registers hold their address + 0x1000.
        const int wantId = station == 1 ? image.at(0x21) : station == 2 && slaveArgs.contains(QLatin1String("--other-first")) ? 0x1021 : -1;
        const bool ok = id == wantId && m.value(QLatin1String("baud")).toInt() == 9600
                        && m.value(QLatin1String("parity")).toString() == QLatin1String("none")
                        && m.value(QLatin1String("stop")).toString() == QLatin1String("1");
        v.see(ok, QStringLiteral("module %1").arg(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact))));
        found = found || (ok && station == 1);
    }
    if (!found)
        ++v.absent;
    if (expect == Expect::TwoAnswers) {
        // The scan names the station where two modules answer.
        QVERIFY2((r.cli.out + r.cli.err).contains(QLatin1String("two modules answer at station 1")), qPrintable(Describe(r, v)));
        QVERIFY2(v.wrong == 0, qPrintable(Describe(r, v)));
        return;
    }
    CheckOutcome(r, v, expect, slaveArgs);
}

void HostileCli::writeFirst_data()
{
    QTest::addColumn<QStringList>("slaveArgs");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("module");
    QTest::addColumn<bool>("readsFirst");
    struct Command {
        const char *name;
        QStringList args;
        int reg, value;
        bool readsFirst; // its own first request is a read
    };
    const Command commands[] = {
        {"write --no-verify", {QStringLiteral("write"), QStringLiteral("--no-verify"), QStringLiteral("k:1"), QStringLiteral("1000")}, 0x0604, 1000, false},
        {"relay write", {QStringLiteral("write"), QStringLiteral("relay:1"), QStringLiteral("on")}, 0x03D4, 1, false},
        // restart reads the line settings the module will take first.
        {"restart", {QStringLiteral("restart")}, 0x0025, 0x55AA, true},
        {"comm-reset", {QStringLiteral("comm-reset")}, 0x0109, 0xA55A, false},
    };
    const QString yes = QStringLiteral("yes"), no = QStringLiteral("no"), automatic;
    const QStringList echo{QStringLiteral("--echo")}, alone{QStringLiteral("--echo"), QStringLiteral("--mute")};
    struct Line {
        const char *name;
        QStringList slaveArgs;
        QString echoOption; // the tool's --echo; empty: the default, auto
        bool module;
    };
    const Line lines[] = {
        {"polite", {}, automatic, true},           {"polite, --echo no", {}, no, true},
        {"echo, module behind", echo, automatic, true}, {"echo, module behind, --echo yes", echo, yes, true},
        {"echo, no module", alone, automatic, false},   {"echo, no module, --echo yes", alone, yes, false},
    };
    for (const Command &c : commands) {
        for (const Line &l : lines) {
            const QStringList options = l.echoOption.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--echo"), l.echoOption};
            QTest::addRow("%s, %s", c.name, l.name) << l.slaveArgs << options + c.args << c.reg << c.value << l.module << c.readsFirst;
        }
    }
}

// Commands that write with function 06, whose echo is byte for byte the
// module's reply: success only where a module took the value.
void HostileCli::writeFirst()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(QStringList, command);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(bool, module);
    QFETCH(bool, readsFirst);
    Image image = ValidListsImage();
    const Run r = RunAgainst(slaveArgs + image.slaveArgs(), command);
    const QHash<int, int> written = image.applyLog(r.slaveLog);
    // Under --echo auto a line not known yet is first asked one register,
    // whose echo can never be taken for its reply; a line said to echo, or
    // not, is written at once.
    static const QRegularExpression rx(QStringLiteral("^RX [0-9A-F]{2} ([0-9A-F]{2})"), QRegularExpression::MultilineOption);
    const QString firstFunction = rx.match(r.slaveLog).captured(1);
    const bool learns = readsFirst || !command.contains(QLatin1String("--echo"));
    const QString what = QStringLiteral("exit %1\nstdout: %2\nstderr: %3\nslave log (tail):\n%4")
                             .arg(r.cli.exitCode)
                             .arg(r.cli.out.trimmed(), r.cli.err.trimmed(), r.slaveLog.right(1000));
    QVERIFY2(r.cli.finished, qPrintable(what));
    if (module) {
        QVERIFY2(r.cli.exitCode == 0, qPrintable(what));
        QVERIFY2(written.value(reg, -1) == value, qPrintable(what));
        if (slaveArgs.contains(QLatin1String("--echo")))
            QVERIFY2(LinesWith(r.cli.err, "echo") == 1,
                     qPrintable(QStringLiteral("the echo is not said once: ") + what));
    } else {
        QVERIFY2(written.isEmpty(), qPrintable(what));
        QVERIFY2(r.cli.exitCode == 3, qPrintable(QStringLiteral("success without a module: ") + what));
    }
    QVERIFY2(firstFunction == (learns ? QLatin1String("03") : QLatin1String("06")), qPrintable(what));
}

QTEST_GUILESS_MAIN(HostileCli)
#include "test_hostile_cli.moc"
