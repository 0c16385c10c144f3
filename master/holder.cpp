/*
 * Lets a program that holds a serial port tell others where it serves the line, and lets those
 * others find it and connect there. PublishHolder writes a small key=value file named by the
 * device's numbers. On the other side OpenLine tries the port itself, and when that is busy
 * FindHolder takes the pid from the kernel's lock table, checks the file's owner and pid against
 * it, and ThroughHolder turns the result into TCP settings. The file name, the keys and the
 * directories are shared by both sides, so a change to one side must be made in the other.
 */
#include "master/holder.h"

#include "serial/porttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace connection {

namespace {

constexpr char kRootDirectory[] = "/run/corvane-bridge";
// What the tools add to the holder's bound before they give up on a reply.
constexpr int kBoundMarginMs = 500;

QString UserDirectory()
{
    // Unset and empty count the same: without a base there is no user directory, and callers test
    // for the empty string.
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    return xdg.isEmpty() ? QString() : QFile::decodeName(xdg) + QStringLiteral("/corvane-bridge");
}

QString LineText(const HolderGateway &g)
{
    return QStringLiteral("%1 8%2%3").arg(g.baud).arg(QLatin1Char(g.parity)).arg(g.stopBits);
}

} // namespace

QString HolderDirectory()
{
    // A service's runtime directory (systemd's RuntimeDirectory=, under any user) is /run/corvane-bridge.
    const QByteArray service = qgetenv("RUNTIME_DIRECTORY");
    if (!service.isEmpty()) {
        // systemd separates several runtime directories with colons; the first one counts, and
        // only when it is the directory the tools search. Any other value falls through to the
        // rules below.
        QString first = QFile::decodeName(service).section(QLatin1Char(':'), 0, 0);
        if (first == QLatin1String(kRootDirectory))
            return first;
    }
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        return QString::fromLatin1(kRootDirectory);
#endif
    return UserDirectory();
}

QStringList HolderDirectories()
{
    // The root directory comes first, so a service's file is tried before one of the user's. With
    // XDG_RUNTIME_DIR set to /run both paths are the same, and it is listed once.
    QStringList dirs{QString::fromLatin1(kRootDirectory)};
    const QString user = UserDirectory();
    if (!user.isEmpty() && !dirs.contains(user))
        dirs << user;
    return dirs;
}

// Elsewhere than on Unix the system opens a port for one program only and
// there are no device numbers: no holder is published or found.
QString HolderFileName(const QString &devicePath)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(devicePath)
    return {};
#else
    struct stat st { };
    // stat follows symbolic links, so a link to the port gives the same name as the port itself.
    // The name comes from st_rdev, the device's own number, not from the file system the node lies
    // on.
    if (::stat(QFile::encodeName(devicePath).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    return QStringLiteral("gateway-%1-%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
#endif
}

QString ReachableHost(const QString &listenHost)
{
    // A wildcard address is good for listening but names no host to connect to, so it becomes the
    // loopback of its own family. Other hosts pass unchanged.
    if (listenHost == QLatin1String("0.0.0.0") || listenHost.isEmpty())
        return QStringLiteral("127.0.0.1");
    if (listenHost == QLatin1String("::") || listenHost == QLatin1String("[::]"))
        return QStringLiteral("::1");
    return listenHost;
}

QString HolderAddress(const HolderGateway &g)
{
    // A colon in the host means IPv6; the brackets keep its colons apart from the one before the
    // port.
    const QString host = g.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + g.host + QLatin1Char(']') : g.host;
    return QStringLiteral("%1:%2").arg(host).arg(g.port);
}

QString ThroughHolderText(const QString &port, const HolderGateway &g)
{
    return QStringLiteral("port %1 is held by %2 (pid %3); going through its gateway %4")
        .arg(port, g.program)
        .arg(g.pid)
        .arg(HolderAddress(g));
}

// Needs both file and error to be non-null. *file is set once the name and directory are known, so
// it may be filled although a later step fails; the return value alone tells whether the file was
// published.
bool PublishHolder(const QString &devicePath, const HolderGateway &g, QString *file, QString *error)
{
    const QString name = HolderFileName(devicePath);
    const QString dir = HolderDirectory();
    if (name.isEmpty() || dir.isEmpty()) {
        *error = name.isEmpty() ? QStringLiteral("%1 is no serial device").arg(devicePath)
                                : QStringLiteral("no runtime directory (XDG_RUNTIME_DIR is not set)");
        return false;
    }
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    *file = dir + QLatin1Char('/') + name;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader meets the old
    // file or the whole new one. Returning before the commit drops the temporary file and leaves
    // the final name as it was.
    QSaveFile out(*file);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(*file, out.errorString());
        return false;
    }
    // Readable by everyone, written by the holder alone.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                       | QFileDevice::ReadOther);
    // FindHolder reads these keys back by name. The device goes in with the last call, so a
    // percent sign in it is not taken for a place still to be filled.
    const QString text = QStringLiteral(
                             "program=%1\npid=%2\nhost=%3\nport=%4\nbound_ms=%5\nbaud=%6\nparity=%7\n"
                             "stop=%8\nwrites=%9\ndevice=%10\n")
                             .arg(g.program)
                             .arg(g.pid)
                             .arg(g.host)
                             .arg(g.port)
                             .arg(g.boundMs)
                             .arg(g.baud)
                             .arg(QLatin1Char(g.parity))
                             .arg(g.stopBits)
                             .arg(g.writes, g.device);
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(*file, out.errorString());
        return false;
    }
    return true;
}

qint64 LockHolderPid(const QString &devicePath)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(devicePath)
    return 0;
#else
    struct stat st { };
    // The lock belongs to the node's inode, so it is st_dev and st_ino that are compared below,
    // not the device number that HolderFileName uses.
    if (::stat(QFile::encodeName(devicePath).constData(), &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 812 00:05:1234 0 EOF": the node's file system and inode.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // simplified() folds the padding to single blanks, which keeps the positions fixed: 1 is
        // the kind, 4 the pid, 5 the node.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK") // a waiter's line has "->" there
            continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        // The device numbers are in hex and the inode is decimal: "00:05:1234" gives 0, 5 and
        // 1234.
        if (std::sscanf(f.at(5).constData(), "%x:%x:%llu", &maj, &min, &ino) != 3)
            continue;
        if (makedev(maj, min) == st.st_dev && ino == st.st_ino)
            return f.at(4).toLongLong();
    }
    return 0;
#endif
}

std::optional<HolderGateway> FindHolder(const QString &devicePath, QString *why)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(devicePath)
    Q_UNUSED(why)
    return std::nullopt;
#else
    const QString name = HolderFileName(devicePath);
    const qint64 pid = LockHolderPid(devicePath);
    if (name.isEmpty() || pid <= 0)
        return std::nullopt;
    struct stat proc { };
    // The owner of /proc/<pid> stands for the user the holder runs as. When the process has ended
    // meanwhile, there is no holder to speak of.
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &proc) != 0)
        return std::nullopt;
    for (const QString &dir : HolderDirectories()) {
        const QString path = dir + QLatin1Char('/') + name;
        struct stat st { };
        // lstat looks at the entry itself, so a symbolic link fails the test for a regular file
        // below.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Only the holder's own user may have put it there, and nobody else may change it.
        if (!S_ISREG(st.st_mode) || st.st_uid != proc.st_uid || (st.st_mode & (S_IWGRP | S_IWOTH))) {
            // why may stay filled from the first directory even when the second one yields a
            // gateway, so it has meaning only when nothing is returned.
            if (why)
                *why = QStringLiteral(
                           "%1 is not trusted: it is not a file of the user of pid %2 that only that user "
                           "writes")
                           .arg(path)
                           .arg(pid);
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || st.st_size > 4096)
            continue;
        HolderGateway g;
        qint64 filePid = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // The first equals sign splits the line, so a value may contain more of them. Blank
            // lines and lines without a key are skipped, and unknown keys are ignored.
            const int eq = int(line.indexOf('='));
            if (eq <= 0)
                continue;
            const QByteArray key = line.left(eq);
            const QString value = QString::fromUtf8(line.mid(eq + 1));
            if (key == "program")
                g.program = value;
            else if (key == "pid")
                filePid = value.toLongLong();
            else if (key == "host")
                g.host = value;
            else if (key == "port")
                g.port = value.toInt();
            else if (key == "bound_ms")
                g.boundMs = value.toInt();
            else if (key == "baud")
                g.baud = value.toInt();
            else if (key == "parity" && value.size() == 1)
                g.parity = value.at(0).toLatin1();
            else if (key == "stop")
                g.stopBits = value.toInt();
            else if (key == "writes")
                g.writes = value;
            else if (key == "device")
                g.device = value;
        }
        // A file left by an earlier holder names another process.
        if (filePid != pid || g.host.isEmpty() || g.port < 1 || g.port > 65535 || g.boundMs < 0) {
            if (why)
                *why = QStringLiteral("%1 does not name the holder of %2 (pid %3)").arg(path, devicePath).arg(pid);
            continue;
        }
        g.pid = pid;
        return g;
    }
    return std::nullopt;
#endif
}

Settings ThroughHolder(const Settings &s, const HolderGateway &g, bool lineOptionsGiven, QStringList *notes)
{
    // Starting from a copy keeps what is not about the line, such as the station and the tries.
    Settings t = s;
    t.tcpHost = g.host;
    t.tcpPort = g.port;
    t.port.clear();
    t.baud = g.baud;
    t.parity = g.parity;
    t.stopBits = g.stopBits;
    t.rs485 = false;
    // A client that gives up before the gateway answers would read nothing
    // for its request; the gateway's bound already holds its own tries.
    t.timeoutMs = std::max(s.timeoutMs, g.boundMs + kBoundMarginMs);
    t.quietMs = -1;
    // At most one note, covering baud, parity and stop bits together, and none when the caller did
    // not give line options, so that mere defaults raise no remark.
    if (notes && lineOptionsGiven && (s.baud != g.baud || s.parity != g.parity || s.stopBits != g.stopBits))
        notes->append(QStringLiteral("note: the line runs at %1's settings, %2, not %3")
                          .arg(g.program, LineText(g), connection::LineText(s)));
    return t;
}

// Success shows in the returned connection, not in *error: nothing here clears the PortBusy of the
// first attempt once the gateway opens. The holder is set only together with a connection through
// it.
OpenedLine OpenLine(const Settings &s, bool direct, bool lineOptionsGiven, Error *error)
{
    OpenedLine out;
    auto conn = std::make_unique<Connection>(s);
    if (conn->open(error)) {
        out.connection = std::move(conn);
        return out;
    }
    // Only a busy port has a holder to ask. Other failures, and settings without a serial port,
    // end here with the error as open left it.
    if (error->kind != Failure::PortBusy || direct || s.port.isEmpty())
        return out;
    QString device = s.port;
    // FindHolder needs a path it can stat, so a name that stands for a port number is turned into
    // its path; other names are used as they are.
    if (const std::optional<int> n = PortNumberOfName(s.port, Qt::CaseInsensitive))
        device = PortPath(*n);
    QString why;
    const std::optional<HolderGateway> holder = FindHolder(device, &why);
    if (!holder) {
        // The error stays PortBusy; the reason a file was passed over is only added to its text.
        if (!why.isEmpty())
            error->message += QStringLiteral(" (%1)").arg(why);
        return out;
    }
    QStringList notes;
    const Settings through = ThroughHolder(s, *holder, lineOptionsGiven, &notes);
    conn = std::make_unique<Connection>(through);
    if (!conn->open(error))
        return out;
    out.connection = std::move(conn);
    out.holder = holder;
    out.said << ThroughHolderText(s.port, *holder) << notes;
    return out;
}

} // namespace connection
