#include "backup/files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

bool WriteAll(int fd, const QByteArray &bytes, int *err)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

} // namespace

QString ErrnoText(int err)
{
    QString text = QString::fromLocal8Bit(std::strerror(err));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

int OpenRegularFile(const QString &path, QString *why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = ErrnoText(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        *why = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode))
        *why = QStringLiteral("%1, not a regular file").arg(KindOf(st.st_mode));
    else
        return fd;
    ::close(fd);
    return -1;
}

bool SaveFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    auto fail = [error](int err) {
        *error = ErrnoText(err);
        return false;
    };
    struct stat st;
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Not a file that can be replaced: written where it is.
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        int err = 0;
        const bool ok = WriteAll(fd, bytes, &err);
        if (::close(fd) != 0 && ok)
            return fail(errno);
        return ok ? true : fail(err);
    }

    // A symlink stays one: the file it names is replaced.
    const QString target = exists ? QFileInfo(path).canonicalFilePath() : path;
    const QByteArray destination = QFile::encodeName(target.isEmpty() ? path : target);
    // The temporary file beside the final one, so that the rename stays on
    // one file system.
    const QFileInfo info(QFile::decodeName(destination));
    QByteArray temp = QFile::encodeName(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(errno);
    int err = 0;
    bool ok = WriteAll(fd, bytes, &err);
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && exists)
        ::fchmod(fd, st.st_mode & 07777); // a replaced file keeps its permissions
    else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok && ::rename(temp.constData(), destination.constData()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(err);
    }
    return true;
}

} // namespace backup
