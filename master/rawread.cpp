#include "master/rawread.h"

#include <QtGlobal>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace connection {

#ifdef Q_OS_UNIX

bool RawReadSupported() { return true; }

int ReadSome(int fd, int waitMs, int max, QByteArray *to, int *err)
{
    if (max <= 0)
        return 0;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, qMax(0, waitMs));
    if (r < 0 && errno == EINTR)
        return 0; // the caller's clock says how long is left
    if (r < 0) {
        *err = errno;
        return -1;
    }
    if (r == 0)
        return 0;
    char buf[256];
    const ssize_t n = ::read(fd, buf, size_t(qMin<int>(max, int(sizeof buf))));
    if (n > 0) {
        to->append(buf, int(n));
        return int(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // Readable, yet nothing to read: the other end of the line is gone.
    *err = n < 0 ? errno : EIO;
    return -1;
}

#else

bool RawReadSupported() { return false; }

int ReadSome(int, int, int, QByteArray *, int *err)
{
    *err = ENOSYS;
    return -1;
}

#endif

} // namespace connection
