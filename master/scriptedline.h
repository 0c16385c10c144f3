// A line and a clock that a test or a fuzzer drives: bytes arrive at the
// times it says, time moves only when the exchange waits or sleeps, and
// an optional responder answers each request that goes out (a module that
// answers late, or noise). Header only; nothing here touches a device.
#pragma once

#include "master/exchange.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace connection {

class DrivenClock : public ExchangeClock {
public:
    qint64 nowUs() const override { return m_now; }
    void sleepUs(qint64 us) override
    {
        if (us > 0)
            m_now += us;
    }
    void set(qint64 us) { m_now = us; }

private:
    qint64 m_now = 1000000;
};

class ScriptedLine : public ByteLine {
public:
    struct Arrival {
        qint64 atUs = 0;
        QByteArray bytes;
    };
    struct Sent {
        qint64 atUs = 0;
        QByteArray bytes;
    };
    // Called for each frame sent, with the time it went out: returns what
    // the other end sends back and when.
    using Responder = std::function<std::vector<Arrival>(const QByteArray &frame, qint64 atUs)>;

    explicit ScriptedLine(DrivenClock *clock) : m_clock(clock) { }

    void arrive(qint64 atUs, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        const Arrival a{atUs, bytes};
        m_arrivals.insert(std::upper_bound(m_arrivals.begin(), m_arrivals.end(), a,
                                           [](const Arrival &x, const Arrival &y) { return x.atUs < y.atUs; }),
                          a);
    }
    void setResponder(Responder r) { m_responder = std::move(r); }
    // The other end closes at this time: receive reports ECONNRESET, send EPIPE.
    void closeAt(qint64 atUs) { m_closeAt = atUs; }

    const std::vector<Sent> &sent() const { return m_sent; }
    int reopened() const { return m_reopened; }
    bool closed() const { return m_closeAt >= 0 && m_clock->nowUs() >= m_closeAt; }

    int send(const QByteArray &bytes) override
    {
        if (closed())
            return EPIPE;
        m_sent.push_back(Sent{m_clock->nowUs(), bytes});
        if (m_responder)
            for (const Arrival &a : m_responder(bytes, m_clock->nowUs()))
                arrive(a.atUs, a.bytes);
        return 0;
    }

    int receive(qint64 waitUs, int max, QByteArray *to, int *err) override
    {
        const qint64 now = m_clock->nowUs();
        const qint64 end = now + qMax<qint64>(0, waitUs);
        if (m_closeAt >= 0 && m_closeAt <= end && (m_arrivals.empty() || m_arrivals.front().atUs > m_closeAt)) {
            m_clock->set(qMax(now, m_closeAt));
            *err = ECONNRESET;
            return -1;
        }
        if (m_arrivals.empty() || m_arrivals.front().atUs > end || max <= 0) {
            m_clock->set(end);
            return 0;
        }
        Arrival &a = m_arrivals.front();
        m_clock->set(qMax(now, a.atUs));
        const int n = qMin(max, int(a.bytes.size()));
        to->append(a.bytes.left(n));
        a.bytes.remove(0, n);
        if (a.bytes.isEmpty())
            m_arrivals.erase(m_arrivals.begin());
        return n;
    }

    bool reopen(int *) override
    {
        ++m_reopened;
        m_closeAt = -1;
        m_arrivals.clear(); // what the old connection carried is gone with it
        return true;
    }

private:
    DrivenClock *m_clock;
    std::vector<Arrival> m_arrivals;
    std::vector<Sent> m_sent;
    Responder m_responder;
    qint64 m_closeAt = -1;
    int m_reopened = 0;
};

} // namespace connection
