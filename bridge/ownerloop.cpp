/*
 * Runs posted tasks on one thread in rounds: each round takes the whole queue, runs it without the
 * lock, then calls the tick, whose answer bounds the next sleep. A post or a stop ends that sleep
 * early. Tasks may post more; those wait for the next round.
 */
#include "bridge/ownerloop.h"

#include <future>

#ifdef __linux__
#include <pthread.h>
#endif

namespace bridge {

OwnerLoop::~OwnerLoop() { stop(); }

void OwnerLoop::start(std::function<Clock::time_point(Clock::time_point)> tick)
{
    if (m_thread.joinable())
        return;
    m_tick = std::move(tick);
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    m_id = m_thread.get_id();
#ifdef __linux__
    pthread_setname_np(m_thread.native_handle(), "bridge-owner"); // for top -H and the benchmark
#endif
}

void OwnerLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void OwnerLoop::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_one();
}

void OwnerLoop::call(const Task &task)
{
    // The owner waiting for itself would never wake, and without a running thread nobody would
    // take the task, so both cases run it here.
    if (onOwner() || !m_thread.joinable()) {
        task();
        return;
    }
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    post([&] {
        task();
        done.set_value();
    });
    ran.wait();
}

size_t OwnerLoop::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.size();
}

void OwnerLoop::run()
{
    Clock::time_point next = Clock::now();
    for (;;) {
        std::deque<Task> tasks;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait_until(lock, next, [this] { return m_stop || !m_tasks.empty(); });
            tasks.swap(m_tasks);
            // A stop counts only once the queue is found empty, so what the last tasks post still
            // runs.
            if (tasks.empty() && m_stop)
                return;
        }
        for (Task &t : tasks)
            t();
        const Clock::time_point now = Clock::now();
        next = m_tick ? m_tick(now) : now + std::chrono::seconds(1);
    }
}

} // namespace bridge
