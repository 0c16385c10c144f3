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
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // As QLockFile judges it: a pid now run by another program was reused.
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!running.isEmpty() && !program.isEmpty() && QFileInfo(running).fileName() != program)
        return std::nullopt;
#endif
    return PortHolder{program, pid};
}

// The lock file called name ("/LCK..ttyUSB0") in the first lock directory
// that holds it or may take it, as Qt Serial Port chooses.
QString InLockDirectory(const QString &name)
{
    const QStringList dirs{QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                           QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
    for (const QString &dir : dirs) {
        const QFileInfo info(dir);
        if (info.isReadable() && (QFile::exists(dir + name) || info.isWritable()))
            return dir + name;
    }
    return {};
}

// The lock files that other programs may hold for the device that path
// names, but for path's own: Qt's for the device's canonical path and for
// every node in /dev of the same device number (a Qt program opens the
// device by a name of its own), and the device number's.
QStringList OtherLockFiles(const QString &path)
{
    QStringList files;
    const QString own = QtLockFilePath(path);
    auto add = [&files, &own](const QString &file) {
        if (!file.isEmpty() && file != own && !files.contains(file))
            files << file;
    };
    const QString device = QFileInfo(path).canonicalFilePath();
    if (!device.isEmpty())
        add(QtLockFilePath(device));
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        if (DIR *dir = ::opendir("/dev")) {
            while (const dirent *e = ::readdir(dir)) {
                const QByteArray node = QByteArray("/dev/") + e->d_name;
                struct stat other;
                if (::stat(node.constData(), &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == st.st_rdev)
                    add(QtLockFilePath(QFile::decodeName(node)));
            }
            ::closedir(dir);
        }
    }
#endif
    add(DeviceLockFilePath(path));
    return files;
}

// The first live holder of one of files.
std::optional<PortHolder> FirstLiveHolder(const QStringList &files)
{
    for (const QString &file : files) {
        if (std::optional<PortHolder> holder = LiveHolder(file))
            return holder;
    }
    return std::nullopt;
}

} // namespace

QString QtLockFilePath(const QString &path)
{
    // As Qt Serial Port names it: the path less "/dev/", slashes made '_'.
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return InLockDirectory(name.prepend(QLatin1String("/LCK..")));
}

QString DeviceLockFilePath(const QString &path)
{
#ifdef Q_OS_UNIX
    // Named as lockdev names it, "LCK.004.064" for major 4, minor 64.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    return InLockDirectory(QStringLiteral("/LCK.%1.%2")
                               .arg(major(st.st_rdev), 3, 10, QLatin1Char('0'))
                               .arg(minor(st.st_rdev), 3, 10, QLatin1Char('0')));
#else
    Q_UNUSED(path)
    return {};
#endif
}

std::optional<PortHolder> HolderOf(const QString &path)
{
    return FirstLiveHolder(QStringList{QtLockFilePath(path)} + OtherLockFiles(path));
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
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // A program that holds the device by another node holds that node's
        // lock file, or the device number's (a master).
        if (!FirstLiveHolder(OtherLockFiles(path)))
            return true;
        ::flock(fd, LOCK_UN);
        if (why)
            *why = PortInUseMessage(path);
        return false;
    }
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
    // Qt's lock file for the path, and the device number's: a flock holds the
    // node's inode only, and a second node of the same device (made with
    // mknod) has another.
    const auto lockFile = [&](const QString &lockPath, std::unique_ptr<QLockFile> *held) {
        if (lockPath.isEmpty())
            return true;
        auto file = std::make_unique<QLockFile>(lockPath);
        file->setStaleLockTime(0); // stale only when its process is gone, however long it holds the port
        if (!file->tryLock(0)) {
            // A lock directory we may not write: the device lock still holds.
            return file->error() != QLockFile::LockFailedError;
        }
        *held = std::move(file);
        return true;
    };
    // Another program holds the path's lock file (a Qt program of another
    // project, without the device lock), or the device number's: the port is
    // taken all the same.
    const QString deviceLock = DeviceLockFilePath(path);
    if (!lockFile(QtLockFilePath(path), &m_lockFile) || !lockFile(deviceLock, &m_deviceLockFile)) {
        if (busy)
            *busy = true;
        if (why)
            *why = PortInUseMessage(path);
        release();
        return false;
    }
    // A Qt program that opened the device by a name of its own holds that
    // name's lock file only.
    QStringList others = OtherLockFiles(path);
    if (m_deviceLockFile)
        others.removeAll(deviceLock);
    if (FirstLiveHolder(others)) {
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
    m_deviceLockFile.reset();
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

} // namespace connection
