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
        if (us > 0) {
            m_now += us;
            ++m_sleeps;
        }
    }
    void set(qint64 us) { m_now = us; }
    // Sleeps that moved the time: each is a wake-up on a real clock.
    int sleeps() const { return m_sleeps; }

private:
    qint64 m_now = 1000000;
    int m_sleeps = 0;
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
    // Receives that waited for bytes or for their time to run out: each is a
    // wake-up on a real line.
    int waits() const { return m_waits; }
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
        if (waitUs > 0 && (m_arrivals.empty() || m_arrivals.front().atUs > now))
            ++m_waits;
        if (m_closeAt >= 0 && m_closeAt <= end && (m_arrivals.empty() || m_arrivals.front().atUs > m_closeAt)) {
            m_clock->set(qMax(now, m_closeAt));
            *err = ECONNRESET;
            return -1;
        }
        if (m_arrivals.empty() || m_arrivals.front().atUs > end || max <= 0) {
            m_clock->set(end);
            return 0;
        }
        // As a tty's read: the first bytes to come, with all that came by then.
        const qint64 at = qMax(now, m_arrivals.front().atUs);
        m_clock->set(at);
        int n = 0;
        while (n < max && !m_arrivals.empty() && m_arrivals.front().atUs <= at) {
            Arrival &a = m_arrivals.front();
            const int k = qMin(max - n, int(a.bytes.size()));
            to->append(a.bytes.left(k));
            a.bytes.remove(0, k);
            n += k;
            if (a.bytes.isEmpty())
                m_arrivals.erase(m_arrivals.begin());
        }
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
    int m_waits = 0;
};

} // namespace connection
