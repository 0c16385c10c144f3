// One program holds a port at a time. Each holder (the window's serial layer
// as the window sets it up, the chart's source, corvane-cli as its own
// process) keeps a simulator's port; each contender is refused while it holds
// the port, by the same path or by another that names the same device, and
// gets it once the holder is gone, also when the holder was killed. On a real
// tty, a second node of the device (made with mknod) is refused as well.
#include "support/programrun.h"
#include "support/hostport.h"

#include "master/portlock.h"
#include "serial/hostsio.h"
#include "trend/sampling/modbussource.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString CliProgram() { return QString::fromUtf8(CORVANE_CLI_PATH); }

// The window's serial layer with the check the window's main installs.
std::unique_ptr<HostSio> WindowSio()
{
    auto sio = std::make_unique<HostSio>();
    sio->setOpenCheck([](int handle, const QString &path) { return connection::LockOpenDevice(handle, path, nullptr); });
    return sio;
}

connection::Settings ChartSettings(const QString &path)
{
    connection::Settings s;
    s.port = path;
    return s;
}

class Holder {
public:
    virtual ~Holder() = default;
    virtual qint64 pid() const { return QCoreApplication::applicationPid(); }
    virtual void kill() { }
};

class WindowHolder : public Holder {
public:
    bool hold(const QString &path)
    {
        e2e::UsePorts({path});
        return m_sio->sio_open(1) == 0;
    }

private:
    std::unique_ptr<HostSio> m_sio = WindowSio();
};

class ChartHolder : public Holder {
public:
    explicit ChartHolder(const QString &path) : m_source(ChartSettings(path)) { }
    bool hold(QString *why)
    {
        sampling::Failure f = sampling::Failure::None;
        return m_source.open(&f, why);
    }

private:
    sampling::ModbusSource m_source;
};

// corvane-cli watching the module: it holds the port from its first sample on.
class CliHolder : public Holder {
public:
    ~CliHolder() override { kill(); }
    bool hold(const QString &path, QString *why)
    {
        m_proc.start(CliProgram(), {QStringLiteral("--port"), path, QStringLiteral("watch"), QStringLiteral("--interval"),
                                    QStringLiteral("0.2")});
        const QDeadlineTimer deadline(20000);
        while (!m_proc.canReadLine() && m_proc.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_proc.waitForReadyRead(100);
        // The heading comes first; the first sample's line follows it.
        m_proc.readLine();
        while (!m_proc.canReadLine() && m_proc.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_proc.waitForReadyRead(100);
        if (m_proc.state() != QProcess::Running || !m_proc.canReadLine()) {
            *why = QString::fromUtf8(m_proc.readAllStandardError());
            return false;
        }
        return true;
    }
    qint64 pid() const override { return m_proc.processId(); }
    void kill() override
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.kill(); // SIGKILL: no chance to unlock or remove its lock file
        m_proc.waitForFinished(5000);
    }

private:
    QProcess m_proc;
};

struct Attempt {
    bool refused = false;
    bool opened = false;
    QString message;
};

Attempt Contend(const QString &kind, const QString &path)
{
    Attempt a;
    if (kind == QLatin1String("window")) {
        e2e::UsePorts({path});
        auto sio = WindowSio();
        const int r = sio->sio_open(1);
        a.opened = r == 0;
        a.refused = r == HostSio::ErrOpenFailed;
        if (a.opened)
            sio->sio_close(1);
    } else if (kind == QLatin1String("chart")) {
        sampling::ModbusSource source(ChartSettings(path));
        sampling::Failure f = sampling::Failure::None;
        a.opened = source.open(&f, &a.message);
        a.refused = !a.opened && f == sampling::Failure::Busy;
    } else {
        const e2e::ProgramRun r = e2e::RunProgram(CliProgram(), {QStringLiteral("--port"), path, QStringLiteral("read"),
                                                                 QStringLiteral("temp:1")});
        a.message = r.err;
        a.opened = r.exitCode == 0;
        a.refused = r.exitCode == 2 && r.err.contains(QLatin1String("is in use by another program"));
    }
    return a;
}

// A real tty of this machine that opens: a pty's second node cannot be
// opened, so only a real one shows the device lock. Opened and locked
// only, never configured or written (it may be the machine's console).
QString RealTty()
{
    QStringList candidates;
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM", "tty"}) {
        for (int n = prefix == QByteArray("tty") ? 1 : 0; n < 64; ++n)
            candidates << QStringLiteral("/dev/%1%2").arg(QLatin1String(prefix)).arg(n);
    }
    for (const QString &path : candidates) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return {};
}

// A holder of a real tty that never configures it: the master's lock, or the
// window's (Qt Serial Port's lock file for its path, then the flock check
// the window installs, as Qt Serial Port takes them).
class TtyHolder {
public:
    ~TtyHolder() { release(); }
    bool hold(const QString &kind, const QString &path, QString *why)
    {
        if (kind == QLatin1String("master"))
            return m_lock.take(path, why);
        m_qtLock = std::make_unique<QLockFile>(connection::QtLockFilePath(path));
        if (!m_qtLock->tryLock(0)) {
            *why = QStringLiteral("Qt's lock file %1 is taken").arg(connection::QtLockFilePath(path));
            return false;
        }
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0 || !connection::LockOpenDevice(m_fd, path, why)) {
            release();
            return false;
        }
        return true;
    }
    void release()
    {
        m_lock.release();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_qtLock.reset();
    }

private:
    connection::PortLock m_lock;
    std::unique_ptr<QLockFile> m_qtLock;
    int m_fd = -1;
};

} // namespace

class TestPortLock : public QObject {
    Q_OBJECT

private slots:
    void init();
    void refusedWhileHeld_data();
    void refusedWhileHeld();
    void killedHolderLeavesPortFree_data();
    void killedHolderLeavesPortFree();
    void lockFileNameFollowsQtSerialPort();
    void secondNodeOfARealTty_data();
    void secondNodeOfARealTty();

private:
    std::unique_ptr<e2e::SimProcess> m_sim;
    QTemporaryDir m_dir;
    QString m_device, m_link;
};

void TestPortLock::init()
{
    m_sim = std::make_unique<e2e::SimProcess>(e2e::SimulatorProgram(), QStringList{});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
    m_device = QFileInfo(m_sim->path()).canonicalFilePath();
    m_link = m_dir.filePath(QStringLiteral("module"));
    QFile::remove(m_link);
    QVERIFY(QFile::link(m_device, m_link));
}

void TestPortLock::refusedWhileHeld_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("contender");
    QTest::addColumn<bool>("otherPath"); // holder by the link, contender by the device
    const QStringList kinds{QStringLiteral("window"), QStringLiteral("chart"), QStringLiteral("cli")};
    for (const QString &h : kinds) {
        for (const QString &c : kinds) {
            for (const bool other : {false, true})
                QTest::addRow("%s holds, %s %s", qPrintable(h), qPrintable(c), other ? "by another path" : "by the same path")
                    << h << c << other;
        }
    }
}

void TestPortLock::refusedWhileHeld()
{
    QFETCH(QString, holder);
    QFETCH(QString, contender);
    QFETCH(bool, otherPath);
    const QString contenderPath = otherPath ? m_device : m_link;

    // Free, the port opens for the contender: a refusal below is the lock's.
    const Attempt free = Contend(contender, contenderPath);
    QVERIFY2(free.opened, qPrintable(free.message));

    std::unique_ptr<Holder> held;
    QString why;
    if (holder == QLatin1String("window")) {
        auto w = std::make_unique<WindowHolder>();
        QVERIFY(w->hold(m_link));
        held = std::move(w);
    } else if (holder == QLatin1String("chart")) {
        auto c = std::make_unique<ChartHolder>(m_link);
        QVERIFY2(c->hold(&why), qPrintable(why));
        held = std::move(c);
    } else {
        auto c = std::make_unique<CliHolder>();
        QVERIFY2(c->hold(m_link, &why), qPrintable(why));
        held = std::move(c);
    }

    const Attempt a = Contend(contender, contenderPath);
    QVERIFY2(a.refused, qPrintable(QStringLiteral("opened: %1, said: %2").arg(a.opened).arg(a.message)));
    if (contender != QLatin1String("window")) {
        QVERIFY2(a.message.contains(QStringLiteral("port %1 is in use by another program").arg(contenderPath)),
                 qPrintable(a.message));
        // By the holder's own path its lock file names it.
        if (!otherPath)
            QVERIFY2(a.message.contains(QStringLiteral("pid %1)").arg(held->pid())), qPrintable(a.message));
    }

    held.reset();
    const Attempt after = Contend(contender, contenderPath);
    QVERIFY2(after.opened, qPrintable(after.message));
}

void TestPortLock::killedHolderLeavesPortFree_data()
{
    QTest::addColumn<QString>("contender");
    QTest::newRow("window") << QStringLiteral("window");
    QTest::newRow("chart") << QStringLiteral("chart");
    QTest::newRow("cli") << QStringLiteral("cli");
}

void TestPortLock::killedHolderLeavesPortFree()
{
    QFETCH(QString, contender);
    CliHolder holder;
    QString why;
    QVERIFY2(holder.hold(m_link, &why), qPrintable(why));
    QVERIFY(Contend(contender, m_link).refused);
    holder.kill();
    // Its lock file stays behind, naming a process that is gone.
    const Attempt a = Contend(contender, m_link);
    QVERIFY2(a.opened, qPrintable(a.message));
}

void TestPortLock::lockFileNameFollowsQtSerialPort()
{
    // The window's serial layer opens through Qt Serial Port: the lock file
    // it leaves is the one the master takes for the same path.
    for (const QString &path : {m_link, m_device}) {
        WindowHolder w;
        QVERIFY(w.hold(path));
        const QString lockPath = connection::QtLockFilePath(path);
        QVERIFY2(QFileInfo::exists(lockPath), qPrintable(lockPath));
    }
}

void TestPortLock::secondNodeOfARealTty_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("contender");
    for (const char *h : {"master", "window"}) {
        for (const char *c : {"master", "window"})
            QTest::addRow("%s holds, %s by a second node", h, c) << QString::fromLatin1(h) << QString::fromLatin1(c);
    }
}

void TestPortLock::secondNodeOfARealTty()
{
    QFETCH(QString, holder);
    QFETCH(QString, contender);
    if (::geteuid() != 0)
        QSKIP("a second device node needs mknod, which needs root");
    const QString tty = RealTty();
    if (tty.isEmpty())
        QSKIP("no real tty opens on this machine (/dev/ttyS*, ttyUSB*, ttyACM*, tty1..63): a pty's second node cannot be opened");
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(tty).constData(), &st) == 0);
    const QString second = m_dir.filePath(QStringLiteral("second-node"));
    QFile::remove(second);
    if (::mknod(QFile::encodeName(second).constData(), S_IFCHR | 0600, st.st_rdev) != 0)
        QSKIP(qPrintable(QStringLiteral("mknod %1 failed: %2").arg(second, QString::fromLocal8Bit(std::strerror(errno)))));
    const auto openNode = [](const QString &path) {
        return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    };
    {
        // The fault the device lock closes: each node's flock holds its own inode only.
        const int a = openNode(tty), b = openNode(second);
        if (b < 0)
            QSKIP(qPrintable(QStringLiteral("the second node %1 does not open (a nodev file system?): %2")
                                 .arg(second, QString::fromLocal8Bit(std::strerror(errno)))));
        QVERIFY(a >= 0 && ::flock(a, LOCK_EX | LOCK_NB) == 0);
        QVERIFY2(::flock(b, LOCK_EX | LOCK_NB) == 0, "the two nodes share an inode: the case shows nothing");
        ::close(a);
        ::close(b);
    }
    const auto contend = [&](QString *why) {
        if (contender == QLatin1String("master")) {
            connection::PortLock lock;
            bool busy = false;
            const bool taken = lock.take(second, why, &busy);
            return taken ? 1 : busy ? 0 : -1;
        }
        const int fd = openNode(second);
        const bool taken = fd >= 0 && connection::LockOpenDevice(fd, second, why);
        if (fd >= 0)
            ::close(fd);
        return taken ? 1 : 0;
    };

    TtyHolder held;
    QString why;
    QVERIFY2(held.hold(holder, tty, &why), qPrintable(why));
    QVERIFY2(QFileInfo::exists(holder == QLatin1String("master") ? connection::DeviceLockFilePath(tty)
                                                                 : connection::QtLockFilePath(tty)),
             qPrintable(connection::DeviceLockFilePath(tty)));
    why.clear();
    QCOMPARE(contend(&why), 0);
    QVERIFY2(why.contains(QStringLiteral("port %1 is in use by another program (").arg(second))
                 && why.contains(QStringLiteral("pid %1)").arg(QCoreApplication::applicationPid())),
             qPrintable(why));

    held.release();
    why.clear();
    QVERIFY2(contend(&why) == 1, qPrintable(why));
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "test_portlock.moc"
