#include "master/portlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace connection {

namespace {

// A lock file's holder while its process lives.
std::optional<PortHolder> LiveHolder(const QString &lockPath)
{
    if (!QFileInfo::exists(lockPath))
        return std::nullopt;
    QLockFile file(lockPath);
    qint64 pid = 0;
    QString host, program;
    if (!file.getLockInfo(&pid, &host, &program) || pid <= 0)
        return std::nullopt;
#ifdef Q_OS_UNIX
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return std::nullopt; // stale: its program is gone
#endif
    return PortHolder{program, pid};
}

} // namespace

QString QtLockFilePath(const QString &path)
{
    // As Qt Serial Port names it: the path less "/dev/", slashes made '_', in
    // the first lock directory that holds the file or may take it.
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    const QStringList dirs{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                           QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
    for (const QString &dir : dirs) {
        const QFileInfo info(dir);
        if (info.isReadable() && (QFile::exists(dir + name) || info.isWritable()))
            return dir + name;
    }
    return {};
}

std::optional<PortHolder> HolderOf(const QString &path)
{
    std::optional<PortHolder> holder = LiveHolder(QtLockFilePath(path));
    const QString device = QFileInfo(path).canonicalFilePath();
    if (!holder && !device.isEmpty() && device != path)
        holder = LiveHolder(QtLockFilePath(device));
    return holder;
}

QString PortInUseMessage(const QString &path)
{
    QString message = QStringLiteral("port %1 is in use by another program").arg(path);
    if (const std::optional<PortHolder> h = HolderOf(path)) {
        message += h->program.isEmpty() ? QStringLiteral(" (pid %1)").arg(h->pid)
                                        : QStringLiteral(" (%1, pid %2)").arg(h->program).arg(h->pid);
    }
    return message;
}

bool LockOpenDevice(int fd, const QString &path, QString *why)
{
#ifdef Q_OS_UNIX
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int err = errno;
    if (why)
        *why = err == EWOULDBLOCK
                   ? PortInUseMessage(path)
                   : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
    return false;
#else
    Q_UNUSED(fd)
    Q_UNUSED(path)
    Q_UNUSED(why)
    return true; // the system opens a port for one program only
#endif
}

PortLock::PortLock() = default;

PortLock::~PortLock() { release(); }

bool PortLock::take(const QString &path, QString *why, bool *busy)
{
    release();
    if (busy)
        *busy = false;
#ifdef Q_OS_UNIX
    // Non-blocking, so that a port waiting for its carrier does not hang here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EBUSY) { // another program's exclusive mode
            if (busy)
                *busy = true;
            if (why)
                *why = PortInUseMessage(path);
        } else if (why) {
            *why = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
        }
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (busy)
            *busy = err == EWOULDBLOCK;
        if (why)
            *why = err == EWOULDBLOCK
                       ? PortInUseMessage(path)
                       : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    m_fd = fd;
#endif
    const QString lockPath = QtLockFilePath(path);
    if (!lockPath.isEmpty()) {
        auto file = std::make_unique<QLockFile>(lockPath);
        if (file->tryLock(0)) {
            m_lockFile = std::move(file);
        } else if (file->error() == QLockFile::LockFailedError) {
            // A Qt program holds the path's lock file without the device lock
            // (a program of another project): the port is taken all the same.
            if (busy)
                *busy = true;
            if (why)
                *why = PortInUseMessage(path);
            release();
            return false;
        }
        // A lock directory we may not write: the device lock still holds.
    }
    // A Qt program that opened the device by its own name holds that name's
    // lock file only.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (!device.isEmpty() && device != path && LiveHolder(QtLockFilePath(device))) {
        if (busy)
            *busy = true;
        if (why)
            *why = PortInUseMessage(path);
        release();
        return false;
    }
#ifndef Q_OS_UNIX
    m_fd = 0;
#endif
    return true;
}

void PortLock::release()
{
    m_lockFile.reset();
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

} // namespace connection
