#include "bridge/gateway/turn.h"

#include <algorithm>
#include <cmath>

namespace bridge::gateway {

std::chrono::milliseconds PollMayWait(double intervalSeconds)
{
    const auto half = std::chrono::milliseconds(std::llround(std::max(intervalSeconds, 0.0) * 500));
    return std::min<std::chrono::milliseconds>(half, std::chrono::seconds(5));
}

TurnRule::Turn TurnRule::next(Clock::time_point now, std::optional<Clock::time_point> pollDue, Clock::duration mayWait,
                              bool clientWaiting) const
{
    if (!pollDue || now < *pollDue) {
        // No poll due: the clients back to back, else the line rests until one is.
        if (clientWaiting)
            return {Next::Client, {}};
        return {Next::Wait, pollDue.value_or(Clock::time_point::max())};
    }
    const Clock::time_point late = *pollDue + mayWait;
    if (now >= late) {
        // A late poll and the clients alternate, one exchange each.
        if (clientWaiting && !m_lastWasClient)
            return {Next::Client, {}};
        return {Next::Poll, {}};
    }
    if (clientWaiting)
        return {Next::Client, {}};
    // The client just served may be in the middle of a run: its next request
    // goes ahead if it comes soon enough.
    if (m_lastWasClient && m_lastClientEnd && now < *m_lastClientEnd + kRunGap)
        return {Next::Wait, std::min(*m_lastClientEnd + kRunGap, late)};
    return {Next::Poll, {}};
}

} // namespace bridge::gateway
