/*
 * Keeps messages in a bounded deque under one mutex, which a condition variable lets a taker wait
 * on. push adds at the back and giveBack at the front, and both end in trim, so the excess leaves
 * from the front and is counted.
 */
#include "bridge/samplequeue.h"

#include <algorithm>

namespace bridge {

// At least 1: with a capacity of 0, trim would drop each message as it is pushed.
SampleQueue::SampleQueue(size_t capacity) : m_capacity(std::max<size_t>(1, capacity)) { }

void SampleQueue::trim()
{
    while (m_items.size() > m_capacity) {
        m_items.pop_front();
        ++m_dropped;
    }
}

void SampleQueue::push(Outgoing o)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(o));
        trim();
    }
    m_ready.notify_all();
}

std::vector<Outgoing> SampleQueue::take(size_t max, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // No wait at all when none is asked for: a wait that has already timed
    // out still sleeps in the kernel, once for every pump of an empty queue.
    if (timeout.count() > 0)
        m_ready.wait_for(lock, timeout, [this] { return !m_items.empty() || m_woken; });
    // Cleared by each take, even one that did not wait; a wake that comes between two takes is
    // remembered until the next.
    m_woken = false;
    std::vector<Outgoing> out;
    while (!m_items.empty() && out.size() < max) {
        out.push_back(std::move(m_items.front()));
        m_items.pop_front();
    }
    return out;
}

void SampleQueue::giveBack(std::vector<Outgoing> items)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Backwards, so that 1,2,3 end up in front of 4,5 in order; with a capacity of 3, trim then
    // drops 1 and 2.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        m_items.push_front(std::move(*it));
    trim();
}

void SampleQueue::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_ready.notify_all();
}

void SampleQueue::countDropped(uint64_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropped += n;
}

void SampleQueue::setCapacity(size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capacity = std::max<size_t>(1, capacity);
    trim();
}

size_t SampleQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

uint64_t SampleQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

} // namespace bridge
