// Pieces shared by the fault tests on real ptys: a counter of the window's
// reply takes, and a pty pair at a fixed path whose master side the test
// plays byte by byte.
#pragma once

#include "modbus/frame.h"
#include "support/ptypair.h"
#include "support/windowharness.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace faults {

// Each tick of the reply timer is one take of received bytes (ParseReply).
// Connected after the window's own handler, so it counts takes already made.
class TakeCounter {
public:
    explicit TakeCounter(app::frmMain &w)
    {
        auto *timer1 = w.findChild<QTimer *>(QStringLiteral("Timer1"));
        if (!timer1)
            qFatal("the window has no Timer1");
        m_connection = QObject::connect(timer1, &QTimer::timeout, [this] { ++m_takes; });
    }
    ~TakeCounter() { QObject::disconnect(m_connection); }
    TakeCounter(const TakeCounter &) = delete;
    TakeCounter &operator=(const TakeCounter &) = delete;

    int takes() const { return m_takes; }

private:
    int m_takes = 0;
    QMetaObject::Connection m_connection;
};

// A frame with its CRC, from spaced hexadecimal without it.
inline QByteArray WithCrc(const QString &hexWithoutCrc)
{
    const FrameResult f = FrameFromText(hexWithoutCrc);
    if (!f.ok)
        qFatal("bad frame text in test: %s", qPrintable(hexWithoutCrc));
    return f.frame;
}

// A pty pair whose slave the window opens through a symlink that the test
// owns, so that a new pair can take the old one's place at the same path.
// Dropping the pair closes its master: the window's side hangs up.
class PtyPeer {
public:
    explicit PtyPeer(QString link) : m_link(std::move(link)) {}
    ~PtyPeer()
    {
        hangUp();
        QFile::remove(m_link);
    }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    // A new pair, with the link pointing at its slave.
    bool plugIn()
    {
        hangUp();
        m_pair = std::make_unique<e2e::PtyPair>();
        if (!m_pair->ok())
            return false;
        QFile::remove(m_link);
        return QFile::link(m_pair->path(), m_link);
    }
    // The link goes with the pair, as a device node goes when its adapter is
    // pulled: a dangling link could name another test's new pty of the same
    // number.
    void hangUp()
    {
        m_pair.reset();
        m_pending.clear();
        QFile::remove(m_link);
    }
    QString link() const { return m_link; }

    // Bytes the window has written, taken off the line so far.
    QByteArray drain()
    {
        QByteArray out = m_pending + (m_pair ? m_pair->drain() : QByteArray());
        m_pending.clear();
        return out;
    }

    // Waits (running the window) for one request of `size` bytes; the bytes
    // received, which may be more, fewer or other than a request.
    QByteArray request(e2e::WindowHarness &h, int size = 8, int timeoutMs = 3000)
    {
        QByteArray got;
        h.waitUntil([&] {
            got += drain();
            return got.size() >= size;
        }, timeoutMs);
        return got;
    }

    // Writes every byte, running the window while the line is full so that
    // it reads on (the window reads on this same thread); false when the line
    // refuses them or they did not go within timeoutMs.
    bool send(e2e::WindowHarness &h, const QByteArray &bytes, int timeoutMs = 20000)
    {
        if (!m_pair)
            return false;
        qsizetype done = 0;
        bool failed = false;
        h.waitUntil([&] {
            while (done < bytes.size()) {
                const ssize_t n = ::write(m_pair->master(), bytes.constData() + done, size_t(bytes.size() - done));
                if (n > 0) {
                    done += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                failed = n < 0 && errno != EAGAIN;
                break;
            }
            m_pending += m_pair->drain();
            return failed || done == bytes.size();
        }, timeoutMs);
        return !failed && done == bytes.size();
    }

private:
    QString m_link;
    std::unique_ptr<e2e::PtyPair> m_pair;
    QByteArray m_pending;
};

// A path for a link of this test process: the serial layer locks ports by
// their file name, so tests running side by side must not share one.
// Takes the monitor marks as rejected: lines "接收(校验错误): " and "接收(不匹配): ".
inline int MarkedTakes(const QString &monitor)
{
    int n = 0;
    for (const QString &line : monitor.split(QStringLiteral("\r\n")))
        n += line == QStringLiteral("接收(校验错误): ") || line == QStringLiteral("接收(不匹配): ") ? 1 : 0;
    return n;
}

// The device went away while open: the window closes the port as "关闭" does,
// says so in the monitor and shows no message. False when it did not within waitMs.
inline bool NoticesLostPort(e2e::WindowHarness &h, int waitMs = 3000)
{
    if (!h.waitUntil([&] { return !h.window().oComm->PortOpen(); }, waitMs))
        return false;
    return h.button(QStringLiteral("cmdOpenPort"))->isEnabled() && h.list(QStringLiteral("ComboPort"))->isEnabled()
           && !h.button(QStringLiteral("cmdClosePort"))->isEnabled()
           && h.monitor().endsWith(QStringLiteral("串口已断开: COM1\r\n")) && h.messages.isEmpty();
}

inline QString UniqueLink(const QDir &dir, const char *what)
{
    return dir.filePath(QStringLiteral("corvane-%1-%2").arg(QLatin1String(what)).arg(::getpid()));
}

} // namespace faults
