// Who takes the line next when gateway clients and the line's own polls
// both want it. No I/O and no clock of its own: the line's poller asks before
// every exchange and tells it what it served.
//
// A client's run of requests goes ahead of a poll that is not yet late; a
// poll that is late takes every other exchange, so a client that floods the
// line cannot stop the polls. Either way a client's request waits for at most
// one exchange of a poll (or one whole set request) beside the clients'
// ahead of it, as before the rule: the gateway's reply bound holds as it is.
#pragma once

#include <chrono>
#include <optional>

namespace bridge::gateway {

// How long a client's run may hold off a due poll before the poll is late:
// half its interval, at most 5 s (a slow poll's values must not go stale
// for long behind a busy client).
std::chrono::milliseconds PollMayWait(double intervalSeconds);

// A client's next request of a run comes within this of its last reply
// (the client reads the reply and sends the next one): a due poll that is
// not late waits for it that long rather than take the line in between.
constexpr std::chrono::milliseconds kRunGap{20};

class TurnRule {
public:
    using Clock = std::chrono::steady_clock;
    enum class Next {
        Client, // the next waiting client request
        Poll,   // the poll's next exchange
        Wait,   // nothing yet: until `until`, or a client's request
    };
    struct Turn {
        Next next = Next::Wait;
        Clock::time_point until; // Wait only
    };

    // pollDue: when the poll that wants the line next (the one under way, or
    // the earliest due) was due, absent when none is; mayWait: its
    // PollMayWait(); clientWaiting: a client request waits.
    Turn next(Clock::time_point now, std::optional<Clock::time_point> pollDue, Clock::duration mayWait,
              bool clientWaiting) const;

    // What the line just served, and when the exchange ended.
    void clientServed(Clock::time_point end)
    {
        m_lastWasClient = true;
        m_lastClientEnd = end;
    }
    void ownServed() { m_lastWasClient = false; } // a poll's exchange or a set request
    // The last exchange was a client's (its run may go on).
    bool afterClient() const { return m_lastWasClient; }

private:
    bool m_lastWasClient = false;
    std::optional<Clock::time_point> m_lastClientEnd;
};

} // namespace bridge::gateway
