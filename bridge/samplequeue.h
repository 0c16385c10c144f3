// The bridge's own buffer of state messages while the broker is away: bounded,
// oldest dropped first and counted, taken out in order.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace bridge {

struct Outgoing {
    QString topic;
    QByteArray payload;
    QString module;
    quint64 seq = 0;
};

class SampleQueue {
public:
    explicit SampleQueue(size_t capacity);

    // Adds at the end; when full, the oldest is dropped (and counted).
    void push(Outgoing o);
    // Up to max from the front, waiting up to timeout for the first.
    std::vector<Outgoing> take(size_t max, std::chrono::milliseconds timeout);
    // Puts what could not be sent back in front, in its order; what the
    // capacity has no room for is dropped from the front, as in push.
    void giveBack(std::vector<Outgoing> items);
    // Ends a take's wait at once (stop, a new connection).
    void wake();
    // Counts messages lost elsewhere (a broker that refused them) as dropped.
    void countDropped(uint64_t n);

    void setCapacity(size_t capacity);
    size_t size() const;
    uint64_t dropped() const;

private:
    void trim(); // with m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Outgoing> m_items;
    size_t m_capacity;
    uint64_t m_dropped = 0;
    bool m_woken = false;
};

} // namespace bridge
