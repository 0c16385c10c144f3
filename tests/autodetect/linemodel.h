// A module on the scripted serial line, timed on the virtual clock.
#pragma once

#include "serial/fakesio.h"
#include "serial/global.h"
#include "virtualtimers.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <cstring>

// A module on the scripted line. It answers a request only on its port and
// (unless answerRate is 0) only when the port was set to its rate, and its
// answer becomes readable when its last byte would have arrived: the request
// and the end-of-frame gap on the line, its turnaround, then the answer on
// the line. Closing a port loses what has not been read yet.
class LineModel : public FakeSio {
public:
    explicit LineModel(VirtualTimers *clock) : m_clock(clock) {}

    // A 15-byte answer to the probe 00 03 00 00 00 05: five registers.
    static QByteArray probeAnswer() { return QByteArray::fromHex("00030A00010002000300040005CDA5"); }

    int answerPort = 0;
    int answerRate = 0;
    int turnaroundMs = 50;
    QByteArray answer = probeAnswer();
    QSet<int> failIoctlRates; // sio_ioctl fails when asked for these rates

    int sio_ioctl(int port, int baud, int mode) override
    {
        const int r = FakeSio::sio_ioctl(port, baud, mode);
        if (failIoctlRates.contains(Global::CodeToBaud(baud)))
            return -1;
        if (r == 0)
            m_rate[port] = Global::CodeToBaud(baud);
        return r;
    }

    int sio_close(int port) override
    {
        m_pending.remove(port);
        m_rate.remove(port);
        return FakeSio::sio_close(port);
    }

    int sio_write(int port, const char *buf, int len) override
    {
        const int r = FakeSio::sio_write(port, buf, len);
        const int rate = m_rate.value(port, 0);
        if (isOpen(port) && port == answerPort && rate > 0 && (answerRate == 0 || rate == answerRate)) {
            const double charMs = 10000.0 / rate;
            const double gapMs = rate > 19200 ? 1.75 : 3.5 * charMs;
            const double lastByte = len * charMs + gapMs + turnaroundMs + double(answer.size()) * charMs;
            m_pending[port] = Pending{m_clock->now + qint64(std::ceil(lastByte)), answer};
        }
        return r;
    }

    int sio_read(int port, char *buf, int len) override
    {
        auto it = m_pending.find(port);
        if (it != m_pending.end() && isOpen(port) && m_clock->now >= it->readyAt && len > 0) {
            const int n = qMin(len, int(it->bytes.size()));
            std::memcpy(buf, it->bytes.constData(), size_t(n));
            m_pending.erase(it);
            return n;
        }
        return FakeSio::sio_read(port, buf, len);
    }

private:
    struct Pending {
        qint64 readyAt = 0;
        QByteArray bytes;
    };
    VirtualTimers *m_clock;
    QHash<int, int> m_rate;
    QHash<int, Pending> m_pending;
};
