/*
 * Moves bytes over a libmodbus context that the caller passes in, reporting failures as errno
 * values. Sending splits on m_tcp, while receiving is the same for both: it polls the context's
 * descriptor through ReadSome.
 */
#include "master/modbusline.h"

#include "master/rawread.h"

#include <modbus.h>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace connection {

int ModbusLine::send(const QByteArray &bytes)
{
    // Cleared first, so that a failure which sets no errno is reported as EIO and not as some
    // older error.
    errno = 0;
    if (!m_tcp) {
        // libmodbus adds the CRC again (the same two bytes) and raises RTS
        // around the request where the kernel does not.
        if (bytes.size() < 3
            || modbus_send_raw_request(m_ctx, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                       int(bytes.size()) - 2)
                   < 0)
            return errno ? errno : EIO;
        return 0;
    }
#ifdef Q_OS_UNIX
    const int fd = modbus_get_socket(m_ctx);
    if (fd < 0)
        return ENOTCONN;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // The socket may take only part of the frame, so the loop goes on from at. MSG_NOSIGNAL
        // turns a closed peer into EPIPE instead of a SIGPIPE.
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        at += n;
    }
    return 0;
#else
    return ENOSYS;
#endif
}

int ModbusLine::receive(qint64 waitUs, int max, QByteArray *to, int *err)
{
    const int fd = modbus_get_socket(m_ctx);
    if (fd < 0) {
        *err = ENOTCONN;
        return -1;
    }
    // Rounded up to whole milliseconds: 1 us waits 1 ms rather than polling without a wait, and 0
    // stays 0.
    return ReadSome(fd, int((qMax<qint64>(0, waitUs) + 999) / 1000), max, to, err);
}

bool ModbusLine::reopen(int *err)
{
    if (!m_tcp) {
        *err = ENOTSUP;
        return false;
    }
    modbus_close(m_ctx);
    errno = 0;
    if (modbus_connect(m_ctx) != 0) {
        *err = errno ? errno : ECONNREFUSED;
        return false;
    }
    return true;
}

} // namespace connection
