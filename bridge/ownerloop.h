// The bridge's owner thread: the bridge's state and every call into the MQTT
// client live on it. Other threads (the line pollers, the MQTT client's own,
// the main thread) post work to it and never wait for a lock it holds across
// a library call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bridge {

class OwnerLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    OwnerLoop() = default;
    ~OwnerLoop(); // ends after what was posted has run
    OwnerLoop(const OwnerLoop &) = delete;
    OwnerLoop &operator=(const OwnerLoop &) = delete;

    // tick runs on the owner after each round of tasks and says when it
    // wants to run again (timers: reconnecting, acknowledgement limits).
    void start(std::function<Clock::time_point(Clock::time_point now)> tick);
    // Runs what is still posted, then ends the thread.
    void stop();

    // Runs task on the owner, in the order posted; never blocks the caller
    // beyond the queue's own lock.
    void post(Task task);
    // Runs task on the owner and waits until it has run (never from the owner).
    void call(const Task &task);
    bool onOwner() const { return std::this_thread::get_id() == m_id; }
    size_t pending() const;

private:
    void run();

    std::function<Clock::time_point(Clock::time_point)> m_tick;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
    std::thread::id m_id;
};

} // namespace bridge
