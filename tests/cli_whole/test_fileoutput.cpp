// Files, streams and reports tell the truth: a full disk under a backup, a
// recording and standard output; a FIFO or device as a backup's output;
// endless, FIFO and piecemeal input; a key twice; Ctrl-C and SIGTERM during
// a restore; a value the module refuses. One table.
#include "wholerig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

#include <csignal>
#include <sys/stat.h>

using wholetest::Cli;
using wholetest::CliRun;
using wholetest::Sim;

namespace {

QString Dump(const CliRun &r)
{
    // The two outputs go in with one call of arg, which fills both places in a single pass. With
    // chained calls, a "%3" printed by the program would be taken for the place of stderr.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

// A file that can't be opened reads as empty, the same as an empty one. The CSV case relies on
// this: it polls a file that the watch may not have created yet.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QFile buffers, so a full count from write alone doesn't mean the bytes went out. The flush
    // makes a failure at the file system count as well.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Fills the file system of dir to the last byte.
void Fill(const QString &dir)
{
    // The name matters to callers: the full-disk backup case expects exactly this file beside its
    // target, and cleanup() removes it after the row.
    QFile f(QDir(dir).filePath(QStringLiteral("filler")));
    // Unbuffered, so that each write reports at once what the file system took. With a buffer the
    // loops below would go on counting bytes that never reached the disk.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    // Whole blocks until one is cut short or fails, then single bytes for whatever room a whole
    // block no longer fits in.
    while (f.write(block) == block.size()) {
    }
    while (f.write("x", 1) == 1) {
    }
}

// corvane-cli as its own process, its stdin or stdout on a file.
struct Redirected {
    // An empty path leaves that stream on QProcess's own pipe.
    QString in, out;
};

// Runs the program to its end. The code is -1 when it hangs or crashes, which no case expects, so
// both fail the caller's check. With r.out set, the result's out stays empty, because the output
// went to that file.
CliRun CliWith(const QStringList &args, const Redirected &r, int timeoutMs = 30000)
{
    QProcess p;
    if (!r.in.isEmpty())
        p.setStandardInputFile(r.in);
    if (!r.out.isEmpty())
        p.setStandardOutputFile(r.out);
    p.start(QStringLiteral(CORVANE_CLI), args);
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process be reaped before p goes out of scope.
        p.kill();
        p.waitForFinished(2000);
        return CliRun{-1, QString(), QStringLiteral("did not finish")};
    }
    // exitCode() means something only after a normal exit, hence the test of exitStatus() first.
    return CliRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                  QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Whether the process is blocked reading a pipe (its main thread).
bool ReadingAPipe(qint64 pid)
{
    // Linux gives here the name of the kernel function the process sleeps in. The match is on a
    // part of the name, since its prefix differs between kernels. Where the file can't be read or
    // shows no name, the answer is false, and CliPiped goes on once its deadline has passed.
    QFile f(QStringLiteral("/proc/%1/wchan").arg(pid));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("pipe_read");
}

// corvane-cli with bytes on a pipe as its stdin, in two pieces: the second
// only once the program waits for more, so that its first read takes the
// first piece alone.
CliRun CliPiped(const QStringList &args, const QByteArray &bytes, qsizetype cut)
{
    QProcess p;
    p.start(QStringLiteral(CORVANE_CLI), args);
    if (!p.waitForStarted(10000))
        return CliRun{-1, QString(), QStringLiteral("did not start")};
    p.write(bytes.left(cut));
    QDeadlineTimer written(20000);
    // An empty QProcess buffer means that the first piece is in the pipe, not that the program has
    // read it. That is what the next loop waits for.
    while (p.bytesToWrite() > 0 && !written.hasExpired())
        p.waitForBytesWritten(100);
    QDeadlineTimer reading(20000);
    // Three ways out: the program sleeps in a pipe read, the deadline passes, or the program has
    // ended by itself. Without the last, an early exit would cost the full 20 seconds.
    while (!ReadingAPipe(p.processId()) && !reading.hasExpired() && p.state() == QProcess::Running)
        QTest::qWait(20);
    p.write(bytes.mid(cut));
    // Closing gives the program its end of input, after the pending bytes are written. A program
    // that reads to the end would otherwise wait forever.
    p.closeWriteChannel();
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first. Otherwise a quick exit would be reported as a hang.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        return CliRun{-1, QString(), QStringLiteral("did not finish")};
    }
    return CliRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                  QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Items of the report sections whose title starts with one of titles.
QStringList ReportItems(const QString &report, const QStringList &titles)
{
    // A line without a leading space is a title, and so is an empty line: either ends the section
    // before it. With the title "written", the lines "written, not verified (2):", "  offset:1
    // 1.5 → 0", "  offset:2  1.5 → 0" give offset:1 and offset:2.
    QStringList items;
    bool in = false;
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' '))) {
            in = false;
            // A match at the start only, so "written" takes "written, not verified" and "written
            // and verified" but not "not written".
            for (const QString &t : titles)
                in = in || line.startsWith(t);
            continue;
        }
        // The item is the first word of the trimmed line; the old and new values after it are
        // dropped.
        if (in)
            items << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return items;
}

// The offset channels whose register the simulator's log shows written.
QStringList OffsetsWritten(const QString &log)
{
    // Requests with function 06 to a register whose high address byte is 02; the low byte is
    // captured. F8 is offset:1, so "RX 01 06 02 FA" gives 250 - 248 + 1 = 3, offset:3. The items
    // keep the order of the log, and a register written twice appears twice.
    static const QRegularExpression rx(QStringLiteral("RX 01 06 02 ([0-9A-F]{2})"));
    QStringList items;
    for (auto it = rx.globalMatch(log); it.hasNext();)
        items << QStringLiteral("offset:%1").arg(it.next().captured(1).toInt(nullptr, 16) - 0xF8 + 1);
    return items;
}

} // namespace

// Runs one row per way a file, stream or restore can fail, and checks exit code, message and what
// was left behind. All rows but the signal ones share one simulator and one backup of it, taken
// before the first row. The rows must leave that module's settings as they were, because the piped
// restore and diff expect it to equal the backup. The signal rows change settings, so they start a
// simulator of their own.
class TestFileOutput : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString tmpfs_; // a small file system of our own, when the test may mount one
    // Owned here: created in initTestCase() and deleted in cleanupTestCase(). port() dereferences
    // it, so it can't be called outside that span.
    Sim *sim_ = nullptr;
    // Path of the backup of sim_ in its starting state, the source of each altered document below.
    QString good_;

    QString file(const QString &name) const { return dir_.filePath(name); }
    QStringList port(const QStringList &more) const { return QStringList{QStringLiteral("--port"), sim_->path()} + more; }

private slots:
    void initTestCase()
    {
        sim_ = new Sim({});
        QVERIFY2(sim_->start(), qPrintable(sim_->error()));
        good_ = file(QStringLiteral("good.json"));
        QCOMPARE(Cli(port({QStringLiteral("backup"), good_})).code, 0);
        const QString mountPoint = file(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mountPoint));
        QProcess mount;
        // Mounting usually needs root. A failure here doesn't fail the run: tmpfs_ stays empty and
        // the rows that need it are skipped.
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                     QStringLiteral("tmpfs"), mountPoint});
        // tmpfs_ is set only after a mount that succeeded, since cleanup() deletes the files in it
        // and cleanupTestCase() unmounts it.
        if (mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0)
            tmpfs_ = mountPoint;
        else
            qInfo("no tmpfs of our own (not root?): the full-disk cases use /dev/full only");
    }

    void cleanupTestCase()
    {
        delete sim_;
        // The mount point lies inside dir_, so it's unmounted here, before dir_ removes its tree
        // when the object is destroyed.
        if (!tmpfs_.isEmpty()) {
            QProcess umount;
            umount.start(QStringLiteral("umount"), {tmpfs_});
            umount.waitForFinished(10000);
        }
    }

    // Qt Test calls this after each row, also a failed one. Without it the filler would stay, and
    // the next row on the small file system would start with no room.
    void cleanup()
    {
        if (tmpfs_.isEmpty())
            return;
        QDir d(tmpfs_);
        // Hidden files are included, so that a dot file left by a failed write goes too.
        for (const QString &name : d.entryList(QDir::Files | QDir::Hidden))
            d.remove(name);
    }

    // The row's name is also its data: tellsTheTruth() picks the check by this text, partly by its
    // start or end. A new or renamed row has to match one branch there, or it ends in the QFAIL.
    void tellsTheTruth_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *c : {"backup to a full disk", "backup to /dev/full", "backup to a FIFO without a reader",
                              "backup into a missing folder", "backup to a full stdout", "read to a full stdout",
                              "watch to a full stdout", "watch --csv to a full disk", "restore /dev/zero", "restore a FIFO",
                              "restore endless stdin", "restore a pipe in two pieces", "diff a pipe in two pieces",
                              "a key twice", "an exception reply to a write",
                              "SIGINT during a restore", "SIGTERM during a restore"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void tellsTheTruth()
    {
        QFETCH(QString, what);
        const QString full = QStringLiteral("no space left on device");
        // Expected when an output can't be written. The rows with an unusable input expect 1, and
        // a value refused by the module gives 4.
        const int fileError = 6;

        if (what == QLatin1String("backup to a full disk")) {
            if (tmpfs_.isEmpty())
                QSKIP("needs a tmpfs of its own");
            const QString target = QDir(tmpfs_).filePath(QStringLiteral("module.json"));
            // The old file is written before the disk is filled; afterwards there would be no room
            // for it.
            QVERIFY(WriteAll(target, "the old backup\n"));
            Fill(tmpfs_);
            const CliRun r = Cli(port({QStringLiteral("backup"), target}));
            QVERIFY2(r.code == fileError && r.err.contains(QStringLiteral("cannot write %1: %2").arg(target, full)),
                     qPrintable(Dump(r)));
            QVERIFY2(!r.err.contains(QStringLiteral("backed up")), qPrintable(r.err));
            // The failed backup must keep the old file whole, and the listing below shows that no
            // partial or temporary file stays beside it.
            QCOMPARE(ReadAll(target), QByteArray("the old backup\n"));
            QCOMPARE(QDir(tmpfs_).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "module.json"}));
        } else if (what.startsWith(QLatin1String("backup to /dev/full")) || what.startsWith(QLatin1String("backup to a FIFO"))
                   || what.startsWith(QLatin1String("backup into"))) {
            // Refused as inputs are, before the port is opened: nothing on the line, and no wait for a reader.
            QString path = QStringLiteral("/dev/full");
            // These are the values for /dev/full; the FIFO and missing folder rows replace both.
            QString why = QStringLiteral("a character device, not a regular file");
            if (what.contains(QLatin1String("FIFO"))) {
                path = file(QStringLiteral("out-fifo"));
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
                why = QStringLiteral("a FIFO, not a regular file");
            } else if (what.contains(QLatin1String("missing folder"))) {
                path = file(QStringLiteral("no/such/folder/m.json"));
                why = QStringLiteral("no such file or directory");
            }
            // The log's length before the run. Whatever follows it came from this run, and here
            // that must be nothing.
            const qsizetype before = sim_->log().size();
            const CliRun r = Cli(port({QStringLiteral("backup"), path}), 20000);
            QVERIFY2(r.code == fileError && r.err.contains(QStringLiteral("cannot write %1: %2").arg(path, why)), qPrintable(Dump(r)));
            QVERIFY2(sim_->log().mid(before).isEmpty(), qPrintable(sim_->log().mid(before)));
            if (what.contains(QLatin1String("FIFO"))) {
                struct stat st;
                // The path must still be a FIFO, not a regular file put in its place.
                QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
                // Looks for leftovers named after the target with a leading dot. The System filter
                // lists FIFOs and other special files too.
                QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".out-fifo*")}, QDir::Files | QDir::Hidden | QDir::System),
                         QStringList());
            }
        } else if (what.endsWith(QLatin1String("to a full stdout"))) {
            // The watch gets a count, so it would end even if it missed the failing output, and
            // the exit code would then show it.
            const QStringList args = what.startsWith(QLatin1String("backup")) ? QStringList{QStringLiteral("backup")}
                                     : what.startsWith(QLatin1String("read"))
                                         ? QStringList{QStringLiteral("read"), QStringLiteral("all")}
                                         : QStringList{QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("3"),
                                                       QStringLiteral("--interval"), QStringLiteral("0.1")};
            const CliRun r = CliWith(port(args), {QString(), QStringLiteral("/dev/full")});
            QVERIFY2(r.code == fileError && r.err.contains(QStringLiteral("cannot write standard output: ") + full),
                     qPrintable(Dump(r)));
        } else if (what == QLatin1String("watch --csv to a full disk")) {
            if (tmpfs_.isEmpty())
                QSKIP("needs a tmpfs of its own");
            const QString csv = QDir(tmpfs_).filePath(QStringLiteral("run.csv"));
            QProcess p;
            // No --count here: only the failed write can end this watch.
            p.start(QStringLiteral(CORVANE_CLI), port({QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0.1"),
                                                       QStringLiteral("--csv"), csv}));
            QVERIFY(p.waitForStarted(10000));
            // Three line ends are the header and two rows, so the file has real content before the
            // disk fills up.
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(csv).count('\n') >= 3, 30000);
            Fill(tmpfs_);
            // The rows after the fill reach the end of the file's last block, then fail.
            QVERIFY2(p.waitForFinished(60000), "the watch went on past a full disk");
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitCode() == fileError && err.contains(QStringLiteral("cannot write %1: %2").arg(csv, full)), qPrintable(err));
            const QByteArray bytes = ReadAll(csv);
            // A row that only partly fits must not stay in the file, so the last byte has to be a
            // line end.
            QVERIFY2(bytes.endsWith('\n'), "a half row at the end of the file");
            const QList<QByteArray> lines = bytes.trimmed().split('\n');
            for (const QByteArray &l : lines)
                QCOMPARE(l.count(','), 13); // time, twelve temperatures, status
            // The summary on stderr must count only the rows that are in the file: the number of
            // lines less one for the header.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) rows \\(0 missed\\) in ")).match(err);
            QVERIFY2(m.hasMatch(), qPrintable(err));
            QCOMPARE(m.captured(1).toInt(), lines.size() - 1);
        } else if (what == QLatin1String("restore /dev/zero") || what == QLatin1String("restore a FIFO")) {
            // Read as a file, /dev/zero would never end, and opening a FIFO without a writer would
            // block. Both have to be refused by their kind, before anything goes out on the line.
            QString path = QStringLiteral("/dev/zero");
            QString kind = QStringLiteral("a character device, not a regular file");
            if (what.endsWith(QLatin1String("FIFO"))) {
                path = file(QStringLiteral("fifo"));
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
                kind = QStringLiteral("a FIFO, not a regular file");
            }
            const qsizetype before = sim_->log().size();
            const CliRun r = Cli(port({QStringLiteral("restore"), path}), 20000);
            QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("cannot read %1: %2").arg(path, kind)), qPrintable(Dump(r)));
            QVERIFY(sim_->log().mid(before).isEmpty());
        } else if (what == QLatin1String("restore endless stdin")) {
            // Standard input isn't refused for being a device; the size limit of 4194304 bytes (4
            // * 1024 * 1024) is what ends the reading.
            const CliRun r = CliWith(port({QStringLiteral("restore"), QStringLiteral("-")}), {QStringLiteral("/dev/zero"), QString()});
            QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("not a backup: standard input is larger than 4194304 bytes")),
                     qPrintable(Dump(r)));
        } else if (what.endsWith(QLatin1String("a pipe in two pieces"))) {
            // The first piece ends inside the document: only the whole of it parses.
            const QByteArray bytes = ReadAll(good_);
            // With the cut at 5000, this leaves more than 1000 bytes for the second piece.
            QVERIFY(bytes.size() > 6000);
            const bool restore = what.startsWith(QLatin1String("restore"));
            const CliRun r = CliPiped(port({restore ? QStringLiteral("restore") : QStringLiteral("diff"), QStringLiteral("-")}),
                                      bytes, 5000);
            QVERIFY2(r.code == 0, qPrintable(Dump(r)));
            QVERIFY2(!r.err.contains(QStringLiteral("not a JSON document")), qPrintable(Dump(r)));
            QVERIFY2((r.out + r.err)
                         .contains(restore ? QStringLiteral("nothing to write: the module holds the file's settings")
                                           : QStringLiteral("equal: 124 settings")),
                     qPrintable(Dump(r)));
        } else if (what == QLatin1String("a key twice")) {
            QByteArray bytes = ReadAll(good_);
            // Edited as text, because a QJsonObject can't hold a key twice. The pattern follows
            // the layout of the saved file; if that changed, nothing would be replaced and the
            // check below would fail.
            bytes.replace("\"values\": {", "\"values\": {\n        \"k\": [],");
            const QString twice = file(QStringLiteral("twice.json"));
            QVERIFY(WriteAll(twice, bytes));
            const qsizetype before = sim_->log().size();
            const CliRun r = Cli(port({QStringLiteral("restore"), twice}));
            QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("the key \"values.k\" appears twice")), qPrintable(Dump(r)));
            QVERIFY(sim_->log().mid(before).isEmpty());
        } else if (what == QLatin1String("an exception reply to a write")) {
            QJsonObject root = QJsonDocument::fromJson(ReadAll(good_)).object();
            QJsonObject values = root.value(QStringLiteral("values")).toObject();
            QJsonArray b = values.value(QStringLiteral("b")).toArray();
            // Index 1 is channel 2, shown as b:2 in the report. Its value goes from 3950 to 0,
            // which the module refuses, so the shared simulator keeps its settings.
            b.replace(1, QJsonObject{{QStringLiteral("text"), QStringLiteral("0")}, {QStringLiteral("raw"), 0}});
            values.insert(QStringLiteral("b"), b);
            root.insert(QStringLiteral("values"), values);
            const QString zero = file(QStringLiteral("zero.json"));
            QVERIFY(WriteAll(zero, QJsonDocument(root).toJson()));
            const qsizetype before = sim_->log().size();
            const CliRun r = Cli(port({QStringLiteral("restore"), zero}));
            QVERIFY2(r.code == 4, qPrintable(Dump(r)));
            QVERIFY2(r.out.contains(QStringLiteral("refused by the module (it answered with an exception and kept its value) (1):\n"
                                                   "  b:2  3950 → 0: exception 03 (illegal data value)")),
                     qPrintable(r.out));
            // An exception is an answer: the value counts as refused, not as a write whose outcome
            // is unknown.
            QVERIFY2(!r.out.contains(QStringLiteral("not confirmed")), qPrintable(r.out));
            QVERIFY2(r.err.contains(QStringLiteral("restore incomplete: 0 of 1 value written and verified, 1 refused by the module")),
                     qPrintable(r.err));
            // 86 is function 06 with the high bit set, which marks a Modbus exception reply; 03 is
            // the exception code.
            QVERIFY2(sim_->log().mid(before).contains(QStringLiteral("TX 01 86 03")), qPrintable(sim_->log().mid(before)));
        } else if (what.endsWith(QLatin1String("during a restore"))) {
            const bool term = what.startsWith(QLatin1String("SIGTERM"));
            // A slow module, so that the signal comes halfway through twelve writes.
            Sim slow({QStringLiteral("--turnaround"), QStringLiteral("120")});
            QVERIFY2(slow.start(), qPrintable(slow.error()));
            const QStringList line = {QStringLiteral("--port"), slow.path(), QStringLiteral("--timeout"), QStringLiteral("3000")};
            // Sets all twelve offsets away from the backup's values, so that the restore has
            // twelve writes to make.
            QCOMPARE(Cli(line + QStringList{QStringLiteral("write"), QStringLiteral("offset:1-12"), QStringLiteral("1.5")}, 60000).code, 0);
            // Taken after the setup, whose writes went to the same registers and would otherwise
            // be counted as the restore's.
            const qsizetype before = slow.log().size();
            QProcess p;
            p.start(QStringLiteral(CORVANE_CLI), line + QStringList{QStringLiteral("restore"), good_});
            QVERIFY(p.waitForStarted(10000));
            // The signal goes out only once the log shows two writes of the restore, so that it's
            // known to be under way.
            QTRY_VERIFY_WITH_TIMEOUT(OffsetsWritten(slow.log().mid(before)).size() >= 2, 60000);
            ::kill(pid_t(p.processId()), term ? SIGTERM : SIGINT);
            QVERIFY(p.waitForFinished(30000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const QString dump = QStringLiteral("exit %1\n%2\n%3").arg(p.exitCode()).arg(out, err);
            // 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15). The normal
            // exit shows that the program caught the signal and ended by itself, which it must do
            // to print its report.
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == (term ? 143 : 130), qPrintable(dump));
            QVERIFY2(err.contains(term ? QStringLiteral("restore stopped by SIGTERM") : QStringLiteral("restore stopped by SIGINT")),
                     qPrintable(dump));
            // The report on stderr says what the module's log shows: these written, the rest not.
            const QStringList written = ReportItems(err, {QStringLiteral("written")});
            // Compares items and order: the report must name the same registers as the log, in the
            // order they were written.
            QCOMPARE(written, OffsetsWritten(slow.log().mid(before)));
            const QStringList notWritten = ReportItems(err, {QStringLiteral("not written")});
            // Each of the twelve values is in one of the two lists. With 3 written, 9 must be
            // listed as not written, and the summary line below must give the same two numbers.
            QVERIFY2(!notWritten.isEmpty() && written.size() + notWritten.size() == 12, qPrintable(dump));
            QVERIFY2(err.contains(QStringLiteral("restore incomplete: 0 of 12 values written and verified, %1 written, not verified, %2 not written")
                                      .arg(written.size())
                                      .arg(notWritten.size())),
                     qPrintable(dump));
        } else {
            QFAIL("a case without a check");
        }
    }
};

// A main without a GUI, so the test runs with no display.
QTEST_GUILESS_MAIN(TestFileOutput)
#include "test_fileoutput.moc"
