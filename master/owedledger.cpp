/*
 * Keeps three time-ordered queues that tell an RTU exchange which request a frame belongs to. A
 * request enters the ledger when sent and leaves it when paid, expired or dropped with its run; an
 * accepted reply goes into the take history. Times are microseconds that the caller passes in, and
 * entries must be added oldest first, since paying and trimming work from the front.
 */
#include "master/owedledger.h"

#include "modbus/codes.h"
#include "modbus/frame.h"

#include <algorithm>

namespace connection {

namespace {

// The takes remembered: enough for a copy that comes a few requests later.
constexpr size_t kTakesKept = 16;
// Latenesses remembered within the window.
constexpr size_t kLatenessKept = 32;

} // namespace

void OwedLedger::add(const Request &r, qint64 sentUs, quint64 run) { m_owed.push_back(Entry{r, sentUs, run}); }

void OwedLedger::expire(qint64 nowUs, qint64 lateUs, qint64 graceUs)
{
    // Due times chain, as each reply waits for the one before. With lateUs 100, graceUs 20 and
    // requests sent at 0 and 10, they are due at 100 and 200: at 150 the first is dropped and the
    // second stays.
    qint64 due = m_lastReplyUs;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        due = qMax(it->sentUs, due) + lateUs;
        if (due + graceUs < nowUs)
            it = m_owed.erase(it);
        else
            ++it;
    }
}

int OwedLedger::match(const QByteArray &frame, qint64 atUs, qint64 lateUs) const
{
    for (int i = 0; i < size(); ++i) {
        const Entry &o = at(i);
        const bool newest = i + 1 == size();
        // With lateUs 100, an older entry sent 30 ago is passed over, but one sent 50 ago may
        // match. A lateUs of -1, no lateness known, turns the test off.
        if (!newest && lateUs > 0 && atUs - o.sentUs < lateUs / 2)
            continue;
        if (AnswersRtu(o.request, frame))
            return i;
    }
    return -1;
}

qint64 OwedLedger::pay(int index, qint64 atUs)
{
    // Read before the erase below, which removes this entry too.
    const qint64 late = atUs - at(index).sentUs;
    m_lastReplyUs = qMax(m_lastReplyUs, atUs);
    m_owed.erase(m_owed.begin(), m_owed.begin() + index + 1);
    return late;
}

void OwedLedger::dropRun(quint64 run)
{
    m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(), [run](const Entry &o) { return o.run == run; }),
                 m_owed.end());
}

int OwedLedger::othersAnswering(const QByteArray &frame, quint64 run) const
{
    return int(std::count_if(m_owed.begin(), m_owed.end(),
                             [&](const Entry &o) { return o.run != run && AnswersRtu(o.request, frame); }));
}

bool OwedLedger::owesSentAt(qint64 sentUs) const
{
    // The exact send time serves as the identity of a try.
    return std::any_of(m_owed.begin(), m_owed.end(), [sentUs](const Entry &o) { return o.sentUs == sentUs; });
}

QVector<int> OwedLedger::replySizes() const
{
    // Starts with an exception's 5 bytes, so the list is not empty even when nothing is owed.
    QVector<int> sizes{5};
    for (const Entry &o : m_owed)
        if (!sizes.contains(ReplyBytes(o.request, Framing::Rtu)))
            sizes << ReplyBytes(o.request, Framing::Rtu);
    return sizes;
}

void TakeHistory::add(const Request &r, const QByteArray &take, qint64 atUs)
{
    m_taken.push_back(Taken{r, take, atUs});
    while (m_taken.size() > kTakesKept)
        m_taken.pop_front();
}

void TakeHistory::expire(qint64 nowUs, qint64 keepUs)
{
    while (!m_taken.empty() && m_taken.front().atUs + keepUs < nowUs)
        m_taken.pop_front();
}

bool TakeHistory::copiesAnother(const Request &r, const QByteArray &take) const
{
    return std::any_of(m_taken.begin(), m_taken.end(), [&](const Taken &t) {
        // The same request asked again may rightly get the same bytes, so only a take for a
        // differing request counts as copied.
        const bool same = t.request.station == r.station && t.request.function == r.function
                          && t.request.address == r.address && t.request.count == r.count
                          && t.request.values == r.values;
        return !same && t.take == take;
    });
}

bool TakeHistory::answersTaken(const QByteArray &frame) const
{
    return std::any_of(m_taken.begin(), m_taken.end(),
                       [&](const Taken &t) { return t.request.station != 0 && AnswersRtu(t.request, frame); });
}

bool TakeHistory::startsLikeLast(const QByteArray &bytes) const
{
    if (m_taken.empty() || bytes.size() < 2)
        return false;
    const QByteArray &last = m_taken.back().take;
    // The exception flag is masked on both sides, so an exception and a normal reply to one
    // function compare equal.
    const quint8 function = quint8(bytes.at(1)) & quint8(~modbus::kExceptionFlag);
    return bytes.at(0) == last.at(0) && function == (quint8(last.at(1)) & quint8(~modbus::kExceptionFlag));
}

QVector<int> TakeHistory::sizes() const
{
    QVector<int> sizes;
    for (const Taken &t : m_taken)
        if (!sizes.contains(int(t.take.size())))
            sizes << int(t.take.size());
    return sizes;
}

void LatenessWindow::note(qint64 lateUs, qint64 atUs)
{
    // Only positive values are stored, which keeps -1 free to mean none in value().
    if (lateUs <= 0)
        return;
    m_seen.emplace_back(atUs, lateUs);
    while (m_seen.size() > kLatenessKept || (!m_seen.empty() && m_seen.front().first + m_windowUs < atUs))
        m_seen.pop_front();
}

qint64 LatenessWindow::value(qint64 nowUs) const
{
    qint64 late = -1;
    // Filtered again here, because note() prunes only when a new lateness arrives and old entries
    // linger until then.
    for (const auto &s : m_seen)
        if (s.first + m_windowUs >= nowUs)
            late = qMax(late, s.second);
    return late;
}

} // namespace connection
