// One client's request on its way to the line and back, and the queue that
// gives the clients their turns.
#pragma once

#include "master/exchange.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

namespace bridge::gateway {

struct Job {
    using Clock = std::chrono::steady_clock;
    quint64 client = 0;
    QString peer;                // "127.0.0.1:40512", for the log
    QByteArray frame;            // the request as it came (its head answers it)
    connection::Request request; // what goes out on the line
    bool write = false;
    Clock::time_point arrived;
    Clock::time_point startBy; // later than this, its exchange could not end within the bound
    // Takes the whole reply frame; called once, on the line's thread.
    std::function<void(const QByteArray &reply)> answer;
};

// Jobs of many clients: each client's in its own order, the clients in turn.
class FairQueue {
public:
    void push(Job job)
    {
        const quint64 c = job.client;
        std::deque<Job> &q = m_byClient[c];
        if (q.empty())
            m_turns.push_back(c);
        q.push_back(std::move(job));
        ++m_size;
    }
    bool pop(Job *job)
    {
        if (m_turns.empty())
            return false;
        const quint64 c = m_turns.front();
        m_turns.pop_front();
        std::deque<Job> &q = m_byClient[c];
        *job = std::move(q.front());
        q.pop_front();
        --m_size;
        if (q.empty())
            m_byClient.erase(c);
        else
            m_turns.push_back(c); // its next one after every other client's
        return true;
    }
    // A client that left: its jobs go, nobody else's.
    size_t drop(quint64 client)
    {
        const auto it = m_byClient.find(client);
        if (it == m_byClient.end())
            return 0;
        const size_t n = it->second.size();
        m_size -= n;
        m_byClient.erase(it);
        for (auto t = m_turns.begin(); t != m_turns.end(); ++t) {
            if (*t == client) {
                m_turns.erase(t);
                break;
            }
        }
        return n;
    }
    std::deque<Job> takeAll()
    {
        std::deque<Job> all;
        Job j;
        while (pop(&j))
            all.push_back(std::move(j));
        return all;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    std::map<quint64, std::deque<Job>> m_byClient;
    std::deque<quint64> m_turns;
    size_t m_size = 0;
};

} // namespace bridge::gateway
