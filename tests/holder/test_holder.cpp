// The holder file: published by the program that holds a port, found by the
// device number whatever path names the port, and trusted only when the live
// holder of the port's lock owns it and it names that holder.
#include "master/holder.h"
#include "master/portlock.h"
#include "support/ptypair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using connection::HolderGateway;

// Lets QVariant carry this function type, which addColumn and QFETCH need in the untrusted test.
// It stands at file scope, ahead of the code that uses the type.
Q_DECLARE_METATYPE(std::function<void(const QString &)>)

class TestHolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void foundByAnyPath();
    // Qt Test pairs this with untrusted() by the _data suffix and calls it first to fill the rows.
    void untrusted_data();
    void untrusted();
    void throughHolder();
    void reachableHost();

private:
    // Lives as long as the test object, so files published by a non-root run stay in place across
    // the tests and go with the directory at the end.
    QTemporaryDir m_runtime;
    HolderGateway gateway() const;
};

void TestHolder::initTestCase()
{
    // A user's holder publishes under XDG_RUNTIME_DIR; root's under /run.
    if (::geteuid() != 0)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(!connection::HolderDirectory().isEmpty());
    QVERIFY(connection::HolderDirectories().contains(connection::HolderDirectory()));
}

// The pid is this process's own because the tests take the port's lock themselves, so file and
// lock agree. The other values recur as literals in foundByAnyPath() and throughHolder(), so
// change them together.
HolderGateway TestHolder::gateway() const
{
    HolderGateway g;
    g.pid = ::getpid();
    g.host = QStringLiteral("127.0.0.1");
    g.port = 5021;
    g.boundMs = 2488;
    g.baud = 19200;
    g.parity = 'E';
    g.stopBits = 1;
    g.writes = QStringLiteral("none");
    return g;
}

void TestHolder::foundByAnyPath()
{
    e2e::PtyPair pty;
    QVERIFY(pty.ok());
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("ttyLINK"));
    QVERIFY(QFile::link(pty.path(), link));
    QCOMPARE(connection::HolderFileName(link), connection::HolderFileName(pty.path()));
    QVERIFY(connection::HolderFileName(links.path()).isEmpty()); // no device

    // Nobody holds the port: no holder, whatever file is there.
    QString file, error;
    // Published before the lock is taken, so the next two checks show that the file alone is not
    // enough.
    QVERIFY2(connection::PublishHolder(pty.path(), gateway(), &file, &error), qPrintable(error));
    QCOMPARE(connection::LockHolderPid(pty.path()), 0);
    QVERIFY(!connection::FindHolder(pty.path()));

    connection::PortLock lock;
    QString why;
    QVERIFY2(lock.take(pty.path(), &why), qPrintable(why));
    // The lock was taken by the pty's own path and is asked for here by the link.
    QCOMPARE(connection::LockHolderPid(link), qint64(::getpid()));
    for (const QString &path : {pty.path(), link}) {
        const std::optional<HolderGateway> g = connection::FindHolder(path, &why);
        QVERIFY2(g, qPrintable(why));
        QCOMPARE(g->pid, qint64(::getpid()));
        QCOMPARE(g->host, QStringLiteral("127.0.0.1"));
        QCOMPARE(g->port, 5021);
        QCOMPARE(g->boundMs, 2488);
        QCOMPARE(g->baud, 19200);
        QCOMPARE(g->parity, 'E');
        QCOMPARE(g->writes, QStringLiteral("none"));
        // The text quotes the path as the caller gave it, so the second round expects the link's
        // name and not the pty's.
        QCOMPARE(connection::ThroughHolderText(path, *g),
                 QStringLiteral("port %1 is held by corvane-bridge (pid %2); going through its gateway 127.0.0.1:5021")
                     .arg(path)
                     .arg(::getpid()));
    }
    // The lock is still in scope here, so this covers the opposite case: a held port with no file.
    QFile::remove(file);
    QVERIFY(!connection::FindHolder(pty.path()));
}

// Each row holds a function that spoils a good file, given its path, and a piece of the reason
// FindHolder must then give.
void TestHolder::untrusted_data()
{
    QTest::addColumn<std::function<void(const QString &)>>("spoil");
    QTest::addColumn<QString>("why");
    QTest::newRow("written by others too")
        << std::function<void(const QString &)>([](const QString &f) { ::chmod(QFile::encodeName(f), 0666); })
        << "is not trusted";
    // The link leads to the renamed original, so content and owner are unchanged and just the link
    // itself can cause the refusal.
    QTest::newRow("a link in its place") << std::function<void(const QString &)>([](const QString &f) {
        QFile::rename(f, f + QStringLiteral(".real"));
        QFile::link(f + QStringLiteral(".real"), f);
    }) << "is not trusted";
    // With pid 4321, "pid=4321" becomes "pid=1" and the rest stays. A QVERIFY that fails in here
    // leaves the lambda, not the test. The destructor of out flushes the text before FindHolder
    // reads it.
    QTest::newRow("left by an earlier holder") << std::function<void(const QString &)>([](const QString &f) {
        QFile in(f);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        in.close();
        text.replace(QByteArray("pid=") + QByteArray::number(::getpid()), "pid=1");
        QFile out(f);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }) << "does not name the holder";
    // Giving a file to another user takes root, so other runs leave this row out.
    if (::geteuid() == 0)
        QTest::newRow("another user's") << std::function<void(const QString &)>([](const QString &f) {
            QCOMPARE(::chown(QFile::encodeName(f), 65534, 65534), 0);
        }) << "is not trusted";
}

void TestHolder::untrusted()
{
    QFETCH(std::function<void(const QString &)>, spoil);
    QFETCH(QString, why);
    e2e::PtyPair pty;
    QVERIFY(pty.ok());
    connection::PortLock lock;
    QString text;
    QVERIFY2(lock.take(pty.path(), &text), qPrintable(text));
    QString file, error;
    QVERIFY2(connection::PublishHolder(pty.path(), gateway(), &file, &error), qPrintable(error));
    // The unspoiled file must be accepted first; otherwise the refusal below could have a cause
    // other than spoil.
    QVERIFY(connection::FindHolder(pty.path()));
    spoil(file);
    QString said;
    QVERIFY(!connection::FindHolder(pty.path(), &said));
    QVERIFY2(said.contains(why), qPrintable(said));
    QFile::remove(file);
    // Just the link row makes this file; for the others the remove fails and its result is
    // ignored.
    QFile::remove(file + QStringLiteral(".real"));
}

void TestHolder::throughHolder()
{
    connection::Settings s;
    s.port = QStringLiteral("/dev/ttyUSB0");
    s.baud = 9600;
    s.station = 7;
    s.retries = 1;
    QStringList notes;
    const connection::Settings t = connection::ThroughHolder(s, gateway(), true, &notes);
    QCOMPARE(t.tcpHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(t.tcpPort, 5021);
    QCOMPARE(t.station, 7);
    QCOMPARE(t.retries, 1);
    QVERIFY(t.port.isEmpty());
    // Never gives up before the gateway answers.
    QVERIFY(t.timeoutMs > gateway().boundMs);
    // 19200 8E1 comes from gateway(). Of the line settings the test sets just the baud, so 8N1 is
    // what Settings starts with.
    QCOMPARE(notes, QStringList{QStringLiteral("note: the line runs at corvane-bridge's settings, 19200 8E1, not 9600 8N1")});
    // No line options given: nothing to note.
    notes.clear();
    connection::ThroughHolder(s, gateway(), false, &notes);
    QVERIFY(notes.isEmpty());
}

// A wildcard address is for listening, so a client gets the loopback of the same family instead; a
// specific address passes unchanged.
void TestHolder::reachableHost()
{
    QCOMPARE(connection::ReachableHost(QStringLiteral("0.0.0.0")), QStringLiteral("127.0.0.1"));
    QCOMPARE(connection::ReachableHost(QStringLiteral("::")), QStringLiteral("::1"));
    QCOMPARE(connection::ReachableHost(QStringLiteral("192.0.2.7")), QStringLiteral("192.0.2.7"));
    HolderGateway g;
    g.host = QStringLiteral("::1");
    g.port = 1502;
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    QCOMPARE(connection::HolderAddress(g), QStringLiteral("[::1]:1502"));
}

QTEST_GUILESS_MAIN(TestHolder)
#include "test_holder.moc"
