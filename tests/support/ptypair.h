// A pseudo-terminal pair made by a test or a benchmark: the program under
// test opens the slave by its path, the test plays the device on the master
// side. A pair whose master is never written is a port that opens and never
// answers. Header only; link util for openpty.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return m_master >= 0; }
    QString path() const { return m_path; }
    int master() const { return m_master; }
    // The test's own slave descriptor: keeps the pair alive between opens and
    // lets the test look at the line settings the program gave the device.
    int slave() const { return m_slave; }

    bool slaveAttrs(termios &t) const { return ::tcgetattr(m_slave, &t) == 0; }

    bool write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                done += n;
        }
        return true;
    }

    // What the program wrote: reads until want bytes came or waitMs passed.
    QByteArray read(qsizetype want, int waitMs) const
    {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        char buf[4096];
        while (out.size() < want) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, qsizetype(n));
                continue;
            }
            const qint64 left = waitMs - clock.elapsed();
            if (left <= 0)
                break;
            pollfd pfd{m_master, POLLIN, 0};
            ::poll(&pfd, 1, int(left));
        }
        return out;
    }

    // Everything that is waiting on the master side now.
    QByteArray drain() const
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, qsizetype(n));
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace e2e
