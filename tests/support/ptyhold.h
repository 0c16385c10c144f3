// Keeps a pty's number from going to another pty while a test replaces the
// simulator behind a link (--link PATH): the kernel hands out the lowest free
// number, so without it a parallel test's new pty can take the dead one's
// number, and a client that retries the link's old target meanwhile opens
// that other test's port and finds it held ("port ... is in use by another
// program", with no holder it can name). Held, the old number stays the dead
// pty, which a retry cannot open (EIO), until the new simulator has moved
// the link. Header only.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace e2e {

class PtyNumberHold {
public:
    explicit PtyNumberHold(const QString &pty)
        : m_fd(::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~PtyNumberHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyNumberHold(const PtyNumberHold &) = delete;
    PtyNumberHold &operator=(const PtyNumberHold &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace e2e
