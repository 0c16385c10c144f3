// What the RTU exchange remembers between requests: the replies still owed
// (a module answers each request once, in order, and may answer late), the
// replies taken lately (so that a copy of one is known), and how late the
// module has answered lately.
#pragma once

#include "master/exchange.h"

#include <deque>

namespace connection {

// Requests sent whose replies have not come, oldest first.
class OwedLedger {
public:
    struct Entry {
        Request request;
        qint64 sentUs = 0;
        quint64 run = 0; // the run() that sent it: its tries answer only it
    };

    void add(const Request &, qint64 sentUs, quint64 run);
    // Drops the replies no longer coming: each is due lateUs after its request
    // or after the reply before it (a module that queues), then graceUs more.
    void expire(qint64 nowUs, qint64 lateUs, qint64 graceUs);
    // The oldest entry the frame answers, -1 for none. Where the module is
    // known to answer lateUs late, an entry but the newest answers nothing
    // much sooner than that.
    int match(const QByteArray &frame, qint64 atUs, qint64 lateUs) const;
    // The frame at atUs answered entry index: it and every older entry are
    // settled. Returns how late after its request it came.
    qint64 pay(int index, qint64 atUs);
    // Removes the entries of one run.
    void dropRun(quint64 run);
    // Whether an entry of another run than run answers the frame, and how many.
    int othersAnswering(const QByteArray &frame, quint64 run) const;
    bool owesSentAt(qint64 sentUs) const;

    const Entry &at(int index) const { return m_owed[size_t(index)]; }
    int size() const { return int(m_owed.size()); }
    bool empty() const { return m_owed.empty(); }
    // The sizes a reply to an owed entry can have, and an exception's.
    QVector<int> replySizes() const;

private:
    std::deque<Entry> m_owed;
    qint64 m_lastReplyUs = -1;
};

// The replies taken lately, with the requests they answered.
class TakeHistory {
public:
    void add(const Request &, const QByteArray &take, qint64 atUs);
    // Drops takes older than keepUs.
    void expire(qint64 nowUs, qint64 keepUs);
    // A take byte for byte the same as one taken lately for another request.
    bool copiesAnother(const Request &, const QByteArray &take) const;
    // A whole frame that answers a request already answered lately.
    bool answersTaken(const QByteArray &frame) const;
    // Whether bytes start a frame of the last take's station and function
    // (or its exception).
    bool startsLikeLast(const QByteArray &bytes) const;
    // The sizes of the replies taken lately.
    QVector<int> sizes() const;

private:
    struct Taken {
        Request request;
        QByteArray take;
        qint64 atUs = 0;
    };
    std::deque<Taken> m_taken;
};

// How late the module answered lately: the largest lateness seen within a
// window, so that one slow reply does not lengthen every later wait for the
// life of a connection.
class LatenessWindow {
public:
    explicit LatenessWindow(qint64 windowUs) : m_windowUs(windowUs) { }
    void note(qint64 lateUs, qint64 atUs);
    // The largest lateness seen in the window before nowUs, -1 for none.
    qint64 value(qint64 nowUs) const;

private:
    qint64 m_windowUs;
    std::deque<std::pair<qint64, qint64>> m_seen; // (at, late), oldest first
};

} // namespace connection
