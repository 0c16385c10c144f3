#include "master/exchange.h"

#include "modbus/codes.h"
#include "modbus/frame.h"
#include "modbus/frameview.h"

#include <algorithm>
#include <chrono>
#include <thread>

Q_LOGGING_CATEGORY(masterExchange, "corvane.master.exchange", QtWarningMsg)

namespace connection {

namespace {

constexpr int kMbapHead = 7;        // transaction, protocol, length, unit
constexpr int kMaxMbapLength = 254; // unit and the largest PDU (253)
// The most a take reads: more than any reply, so noise cannot grow it.
constexpr int kMaxTake = 512;
// How long a reply stays owed while the module has never been seen late.
constexpr qint64 kUnknownLateUs = 5000000;
// What a drain keeps to match against owed requests.
constexpr int kMaxDrained = 4096;
// Recent TCP transaction ids kept to tell how late a reply came.
constexpr size_t kSentKept = 16;

QString Hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

QString Hex4(int v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

Judgement Wrong(const QString &why)
{
    Judgement j;
    j.verdict = Verdict::Wrong;
    j.why = why;
    return j;
}

Judgement Short()
{
    Judgement j;
    j.verdict = Verdict::Short;
    return j;
}

// The answer's body: bytes from the station on (the unit id on TCP), with a
// CRC at the end on RTU. The station was judged by the caller. Where the
// length is exact (TCP), a body shorter than the answer is wrong, not short.
Judgement JudgeBody(const Request &req, const QByteArray &bytes, bool crc, bool exact)
{
    const modbus::FrameView f(bytes);
    const int tail = crc ? 2 : 0;
    auto need = [&](int size) -> std::optional<Judgement> {
        if (f.size() < size + tail)
            return exact
                       ? Wrong(QStringLiteral("a reply of %1 bytes, its answer has %2").arg(f.size()).arg(size + tail))
                       : Short();
        if (f.size() > size + tail)
            return Wrong(QStringLiteral("a reply of %1 bytes, its answer has %2").arg(f.size()).arg(size + tail));
        if (crc && !CheckFrameCRC(bytes, f.size())) {
            Judgement j = Wrong(QStringLiteral("bad CRC in the reply"));
            j.badCrc = true;
            return j;
        }
        return std::nullopt;
    };
    const auto fb = f.functionByte();
    if (!fb)
        return exact ? Wrong(QStringLiteral("a reply without a function")) : Short();
    if (*fb == (req.function | modbus::kExceptionFlag)) {
        if (auto j = need(3))
            return *j;
        Judgement j;
        j.verdict = Verdict::Exception;
        j.station = *f.station();
        j.exceptionCode = *f.byteAt(2);
        return j;
    }
    if (*fb != req.function) {
        if (*fb & modbus::kExceptionFlag)
            return Wrong(QStringLiteral("an exception for function %1, not %2")
                             .arg(Hex2(*fb & ~modbus::kExceptionFlag), Hex2(req.function)));
        return Wrong(QStringLiteral("function %1, not %2").arg(Hex2(*fb), Hex2(req.function)));
    }
    Judgement j;
    j.station = *f.station();
    if (req.function == modbus::code(modbus::Function::ReadHoldingRegisters)) {
        const auto count = f.byteCount();
        if (!count)
            return exact ? Wrong(QStringLiteral("a reply without a byte count")) : Short();
        if (*count != 2 * req.count)
            return Wrong(QStringLiteral("byte count %1, not %2").arg(*count).arg(2 * req.count));
        if (auto w = need(3 + 2 * req.count))
            return *w;
        for (int i = 0; i < req.count; ++i)
            j.values << *f.registerAt(i);
    } else {
        if (auto w = need(6))
            return *w;
        const int second = req.function == modbus::code(modbus::Function::WriteSingleRegister)
                               ? (req.values.isEmpty() ? 0 : req.values.first())
                               : req.count;
        if (f.address() != req.address)
            return Wrong(QStringLiteral("an echo of address %1, not %2").arg(Hex4(*f.address()), Hex4(req.address)));
        if (f.value() != second)
            return Wrong(QStringLiteral("an echo of %1 %2, not %3")
                             .arg(req.function == modbus::code(modbus::Function::WriteSingleRegister)
                                      ? QStringLiteral("value")
                                      : QStringLiteral("quantity"))
                             .arg(*f.value())
                             .arg(second));
    }
    j.verdict = Verdict::Reply;
    return j;
}

bool Answers(const Judgement &j) { return j.verdict == Verdict::Reply || j.verdict == Verdict::Exception; }

quint16 Be16(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

bool PeerClosed(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == EIO; }

} // namespace

qint64 SteadyClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleepUs(qint64 us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

QByteArray RequestPdu(const Request &r)
{
    QByteArray pdu;
    auto put16 = [&pdu](int v) {
        pdu.append(char((v >> 8) & 0xFF));
        pdu.append(char(v & 0xFF));
    };
    pdu.append(char(r.function));
    put16(r.address);
    if (r.function == modbus::code(modbus::Function::WriteSingleRegister)) {
        put16(r.values.isEmpty() ? 0 : r.values.first());
    } else {
        put16(r.count);
        if (r.function == modbus::code(modbus::Function::WriteMultipleRegisters)) {
            pdu.append(char(2 * r.count));
            for (int i = 0; i < r.count; ++i)
                put16(i < r.values.size() ? r.values.at(i) : 0);
        }
    }
    return pdu;
}

int ReplyBytes(const Request &r, Framing framing)
{
    const int pdu = r.function == modbus::code(modbus::Function::ReadHoldingRegisters) ? 2 + 2 * r.count : 5;
    return framing == Framing::Rtu ? 1 + pdu + 2 : kMbapHead + pdu;
}

int RequestBytes(const Request &r, Framing framing)
{
    const int pdu = int(RequestPdu(r).size());
    return framing == Framing::Rtu ? 1 + pdu + 2 : kMbapHead + pdu;
}

Judgement JudgeRtu(const Request &req, const QByteArray &take)
{
    const modbus::FrameView f(take);
    const auto station = f.station();
    if (!station)
        return Short();
    if (req.station == 0 ? *station == 0 : *station != req.station)
        return Wrong(req.station == 0 ? QStringLiteral("a reply from station 0")
                                      : QStringLiteral("station %1, not %2").arg(*station).arg(req.station));
    return JudgeBody(req, take, true, false);
}

int MbapFrameLength(const QByteArray &bytes)
{
    if (bytes.size() < kMbapHead)
        return -1;
    const int length = Be16(bytes, 4);
    if (Be16(bytes, 2) != 0 || length < 2 || length > kMaxMbapLength)
        return 0;
    return 6 + length;
}

Judgement JudgeTcp(const Request &req, quint16 txid, const QByteArray &frame)
{
    if (frame.size() < kMbapHead)
        return Wrong(QStringLiteral("a reply of %1 bytes, shorter than its MBAP header").arg(frame.size()));
    if (Be16(frame, 0) != txid)
        return Wrong(QStringLiteral("transaction %1, not %2").arg(Be16(frame, 0)).arg(txid));
    if (Be16(frame, 2) != 0)
        return Wrong(QStringLiteral("protocol id %1, not 0").arg(Be16(frame, 2)));
    const int length = Be16(frame, 4);
    if (length < 2 || length > kMaxMbapLength || 6 + length != frame.size())
        return Wrong(QStringLiteral("an MBAP length of %1 for %2 bytes").arg(length).arg(frame.size() - 6));
    const int unit = quint8(frame.at(6));
    if (unit != req.station)
        return Wrong(QStringLiteral("unit id %1, not %2").arg(unit).arg(req.station));
    return JudgeBody(req, frame.mid(6), false, true);
}

int QuietMs(int timeoutMs, int replyLineMs, int baud, const modbus::Framing &line)
{
    const int gapMs = int((modbus::CharMicroseconds(baud, line) * 7 / 2 + 999) / 1000);
    return qMax(qMax(20, gapMs), timeoutMs - replyLineMs);
}

Exchange::Exchange(ByteLine *line, ExchangeClock *clock, Framing framing)
    : m_line(line), m_clock(clock), m_framing(framing)
{
}

void Exchange::discard(const QByteArray &bytes, const char *what)
{
    if (bytes.isEmpty())
        return;
    m_counts.discardedBytes += int(bytes.size());
    qCInfo(masterExchange).noquote() << "discarded" << bytes.size() << "bytes" << what << ":"
                                     << BytesToHexText(bytes.left(64)) + (bytes.size() > 64 ? " ..." : "");
}

void Exchange::waitGap(const ExchangeTiming &t)
{
    // A new request may start only after 3.5 characters of silence.
    if (m_framing != Framing::Rtu || m_lastUs < 0)
        return;
    const qint64 gap = FrameGapMicroseconds(t.baud, modbus::HalfBitsPerChar(t.line));
    m_clock->sleepUs(m_lastUs + gap - m_clock->nowUs());
}

qint64 Exchange::drain(qint64 quietUs, qint64 untilUs)
{
    qint64 first = -1;
    qint64 last = m_clock->nowUs();
    QByteArray got;
    m_drained.clear();
    for (;;) {
        const qint64 now = m_clock->nowUs();
        const qint64 end = qMax(last + quietUs, untilUs);
        if (now >= end)
            break;
        int err = 0;
        QByteArray chunk;
        const int n = m_line->receive(end - now, kMaxTake, &chunk, &err);
        if (n < 0)
            break; // the caller finds the line gone on its next send
        if (n > 0) {
            last = m_clock->nowUs();
            if (first < 0)
                first = last;
            got += chunk;
            if (m_drained.size() < kMaxDrained)
                m_drained += chunk;
            if (got.size() >= kMaxTake) {
                discard(got, "while the line settles");
                got.clear();
            }
        }
    }
    discard(got, "while the line settles");
    m_lastUs = m_clock->nowUs();
    return first;
}

void Exchange::expireOwed(const ExchangeTiming &t)
{
    // Each owed reply is due as late as the module was last seen answering
    // after its request, or after the reply before it where the module queues
    // requests. Past that and the quiet time it is not coming. A module never
    // seen late may yet be: its replies stay owed for a while.
    const qint64 lateUs = m_lateUs > 0 ? m_lateUs : kUnknownLateUs;
    const qint64 graceUs = qint64(t.quietMs + t.byteTimeoutMs) * 1000;
    const qint64 now = m_clock->nowUs();
    qint64 due = m_lastReplyUs;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        due = qMax(it->sentUs, due) + lateUs;
        if (due + graceUs < now)
            it = m_owed.erase(it);
        else
            ++it;
    }
}

int Exchange::owedAnswered(const QByteArray &frame, qint64 atUs) const
{
    // The oldest request the frame answers: a module answers in order. A
    // module known to answer late answers nothing much sooner than that.
    for (int i = 0; i < int(m_owed.size()); ++i) {
        const Owed &o = m_owed[size_t(i)];
        const bool last = i + 1 == int(m_owed.size());
        if (!last && m_lateUs > 0 && atUs - o.sentUs < m_lateUs / 2)
            continue;
        if (Answers(JudgeRtu(o.request, frame)))
            return i;
    }
    return -1;
}

void Exchange::payOwed(int index, qint64 atUs)
{
    const qint64 late = atUs - m_owed[size_t(index)].sentUs;
    m_lastReplyUs = qMax(m_lastReplyUs, atUs);
    if (index + 1 < int(m_owed.size()) && late > m_lateUs)
        m_lateUs = late; // an earlier request's reply: the module answers this late
    m_owed.erase(m_owed.begin(), m_owed.begin() + index + 1);
}

int Exchange::settleOwed(const QByteArray &bytes, qint64 atUs)
{
    // Whole replies among the bytes pay the requests they answer. Returns how
    // late a reply to the current request came, or -1.
    int lateMs = -1;
    int from = 0;
    while (from < bytes.size() && !m_owed.empty()) {
        bool found = false;
        for (int at = from; at < bytes.size() && !found; ++at) {
            QVector<int> sizes{5};
            for (const Owed &o : m_owed)
                sizes << ReplyBytes(o.request, Framing::Rtu);
            for (const int size : sizes) {
                if (at + size > bytes.size())
                    continue;
                const int i = owedAnswered(bytes.mid(at, size), atUs);
                if (i < 0)
                    continue;
                if (m_owed[size_t(i)].run == m_run && lateMs < 0)
                    lateMs = int((atUs - m_owed[size_t(i)].sentUs) / 1000);
                if (atUs > m_owed[size_t(i)].sentUs)
                    m_lateUs = qMax(m_lateUs, atUs - m_owed[size_t(i)].sentUs);
                m_lastReplyUs = qMax(m_lastReplyUs, atUs);
                m_owed.erase(m_owed.begin(), m_owed.begin() + i + 1);
                from = at + size;
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return lateMs;
}

Exchange::TryResult Exchange::tryRtu(const Request &req, const QByteArray &frame, const ExchangeTiming &t)
{
    TryResult r;
    // Whatever came since the last exchange answers nothing that is asked now.
    {
        QByteArray stale;
        int err = 0;
        while (m_line->receive(0, kMaxTake, &stale, &err) > 0 && stale.size() < qsizetype(4) * kMaxTake) { }
        discard(stale, "before a request");
    }
    waitGap(t);
    const int err = m_line->send(frame);
    ++m_counts.requests;
    if (err) {
        r.result = Try::Lost;
        r.err = err;
        return r;
    }
    // The wait starts when the request is written, as libmodbus's did.
    const qint64 sentUs = m_clock->nowUs();
    r.sentUs = sentUs;
    m_owed.push_back(Owed{req, sentUs, m_run});
    const qint64 deadline = sentUs + qint64(t.timeoutMs) * 1000;
    const qint64 byteUs = qint64(t.byteTimeoutMs) * 1000;
    const int expected = ReplyBytes(req, Framing::Rtu);
    QByteArray take;
    qint64 last = -1;
    bool slept = false; // bytes may have come while the loop slept: read them before the silence counts
    for (;;) {
        const qint64 now = m_clock->nowUs();
        const qint64 end = last < 0 ? deadline : last + byteUs;
        if (now >= end && !slept)
            break;
        slept = false;
        int rerr = 0;
        const int n = m_line->receive(qMax<qint64>(0, end - now), kMaxTake - int(take.size()), &take, &rerr);
        if (n < 0) {
            r.result = Try::Lost;
            r.err = rerr;
            return r;
        }
        if (n == 0)
            continue;
        last = m_clock->nowUs();
        if (r.firstByteUs < 0)
            r.firstByteUs = last;
        // The answer may follow noise in the same take: the take ends where
        // its last bytes are a whole reply to a request still owed, the
        // oldest it answers: this one's, or an earlier one's, which is dropped
        // and the wait goes on.
        bool answered = false;
        QVector<int> sizes{5};
        for (const Owed &o : m_owed)
            sizes << ReplyBytes(o.request, Framing::Rtu);
        for (const int size : sizes) {
            if (take.size() < size)
                continue;
            const QByteArray tail = take.right(size);
            const int i = owedAnswered(tail, last);
            if (i < 0)
                continue;
            // Only a try of this same request may take it: the same read
            // asked again later is another request, whose reply this is not.
            const auto answersTail = [&](const Owed &o) {
                return o.run != m_run && Answers(JudgeRtu(o.request, tail));
            };
            if (m_owed[size_t(i)].run != m_run && m_lateUs <= 0 && Answers(JudgeRtu(req, tail))
                && std::count_if(m_owed.begin(), m_owed.end(), answersTail) == 1) {
                // It answers this request too, and the module has never been
                // seen late: the earlier request's late reply, or this one's
                // while the earlier went unheard. Were it the earlier's, this
                // one's reply follows as late; the line tells which.
                const qint64 impliedUs = last - m_owed[size_t(i)].sentUs;
                const Judgement held = JudgeRtu(req, tail);
                take.chop(size);
                discard(take, "in front of the reply");
                m_owed.erase(m_owed.begin(), m_owed.begin() + i + 1);
                drain(qint64(t.quietMs) * 1000, qMax(sentUs, last) + impliedUs + qint64(t.quietMs) * 1000);
                const int size2 = ReplyBytes(req, Framing::Rtu);
                bool second = false;
                Judgement j2;
                for (int at = 0; at + 5 <= m_drained.size() && !second; ++at)
                    for (const int n2 : {size2, 5})
                        if (at + n2 <= m_drained.size() && Answers(j2 = JudgeRtu(req, m_drained.mid(at, n2)))) {
                            second = true;
                            break;
                        }
                m_owed.erase(
                    std::remove_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) { return o.run == m_run; }),
                    m_owed.end());
                if (second) {
                    ++m_counts.staleReplies;
                    m_lateUs = qMax(m_lateUs, impliedUs);
                }
                // Nothing more of this shape may be owed by an earlier request.
                const bool clean = std::none_of(m_owed.begin(), m_owed.end(),
                                                [&](const Owed &o) { return Answers(JudgeRtu(o.request, tail)); });
                if (!clean) {
                    r.result = Try::Wrong;
                    r.judgement = Wrong(QStringLiteral("replies of earlier requests still coming"));
                    return r;
                }
                r.judgement = second ? j2 : held;
                r.result = r.judgement.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
                r.firstByteUs = last;
                return r;
            }
            if (m_owed[size_t(i)].run != m_run) {
                ++m_counts.staleReplies;
                r.sawStale = true;
                payOwed(i, last);
                discard(take, "as the late reply to an earlier request");
                take.clear();
                answered = true; // this take ends; the wait goes on
                last = -1;
                break;
            }
            r.matchedEarlier = i + 1 < int(m_owed.size());
            payOwed(i, last);
            const Judgement j = JudgeRtu(req, tail);
            take.chop(size);
            discard(take, "in front of the reply");
            r.judgement = j;
            r.result = j.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
            r.firstByteUs = last;
            m_lastUs = last;
            return r;
        }
        if (answered)
            continue;
        if (take.size() >= kMaxTake)
            break;
        // The rest of a reply comes a character time at a time: sleep until
        // the next length a reply could end at is due (a byte timeout at the
        // most) instead of waking for every byte.
        int next = kMaxTake;
        for (const int size : sizes)
            if (size > take.size())
                next = qMin(next, size);
        const qint64 sleepUs = qMin(modbus::FrameMicroseconds(t.baud, t.line, next - int(take.size())), byteUs);
        if (sleepUs > 0) {
            m_clock->sleepUs(sleepUs);
            slept = true;
        }
    }
    m_lastUs = m_clock->nowUs();
    if (take.isEmpty()) {
        r.result = Try::Timeout;
        return r;
    }
    r.judgement = JudgeRtu(req, take);
    if (r.judgement.verdict == Verdict::Short)
        r.judgement.why = take.size() < expected
                              ? QStringLiteral("a cut reply (%1 of %2 bytes)").arg(take.size()).arg(expected)
                              : QStringLiteral("%1 bytes that are no reply").arg(take.size());
    else if (Answers(r.judgement)) // whole, but with noise in front beyond the bound
        r.judgement = Wrong(QStringLiteral("%1 bytes that are no reply").arg(take.size()));
    discard(take, qPrintable(QStringLiteral("(%1)").arg(r.judgement.why)));
    r.result = Try::Wrong;
    r.take = take;
    return r;
}

Exchange::TryResult Exchange::tryTcp(const Request &req, const ExchangeTiming &t, bool *reopenedOnce)
{
    TryResult r;
    const quint16 txid = ++m_txid;
    QByteArray frame;
    const QByteArray pdu = RequestPdu(req);
    frame.append(char(txid >> 8));
    frame.append(char(txid & 0xFF));
    frame.append(char(0));
    frame.append(char(0));
    frame.append(char((pdu.size() + 1) >> 8));
    frame.append(char((pdu.size() + 1) & 0xFF));
    frame.append(char(req.station));
    frame.append(pdu);

    int err = m_line->send(frame);
    if (err && PeerClosed(err) && !*reopenedOnce) {
        // Gateways drop idle clients: one new connection, silently.
        *reopenedOnce = true;
        m_pending.clear();
        if (m_line->reopen(&err)) {
            ++m_counts.reopened;
            err = m_line->send(frame);
        }
    }
    ++m_counts.requests;
    if (err) {
        r.result = Try::Lost;
        r.err = err;
        return r;
    }
    const qint64 sentUs = m_clock->nowUs();
    m_sent.emplace_back(txid, sentUs);
    while (m_sent.size() > kSentKept)
        m_sent.pop_front();
    const qint64 deadline = sentUs + qint64(t.timeoutMs) * 1000;
    for (;;) {
        // Whole frames first: those of other transactions are dropped.
        while (m_pending.size() >= kMbapHead) {
            const int length = MbapFrameLength(m_pending);
            if (length == 0) {
                r.judgement = Wrong(QStringLiteral("bytes that are no Modbus TCP reply (protocol id %1, length %2)")
                                        .arg(Be16(m_pending, 2))
                                        .arg(Be16(m_pending, 4)));
                discard(m_pending, "that are no MBAP frame");
                m_pending.clear();
                r.result = Try::Wrong;
                return r;
            }
            if (m_pending.size() < length)
                break;
            const QByteArray reply = m_pending.left(length);
            m_pending.remove(0, length);
            if (r.firstByteUs < 0)
                r.firstByteUs = m_clock->nowUs();
            const quint16 id = Be16(reply, 0);
            if (id != txid) {
                ++m_counts.staleReplies;
                for (const auto &s : m_sent)
                    if (s.first == id && id != txid)
                        m_lateMs = int((m_clock->nowUs() - s.second) / 1000);
                discard(reply, qPrintable(QStringLiteral("of transaction %1 (awaited %2)").arg(id).arg(txid)));
                continue;
            }
            r.judgement = JudgeTcp(req, txid, reply);
            if (Answers(r.judgement)) {
                r.result = r.judgement.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
                return r;
            }
            discard(reply, qPrintable(QStringLiteral("(%1)").arg(r.judgement.why)));
            r.result = Try::Wrong;
            return r;
        }
        const qint64 now = m_clock->nowUs();
        if (now >= deadline)
            break;
        int rerr = 0;
        const int n = m_line->receive(deadline - now, kMaxTake, &m_pending, &rerr);
        if (n < 0) {
            if (PeerClosed(rerr) && !*reopenedOnce) {
                // Closed while we waited: open anew and ask once more.
                *reopenedOnce = true;
                m_pending.clear();
                int oerr = 0;
                if (m_line->reopen(&oerr)) {
                    ++m_counts.reopened;
                    return tryTcp(req, t, reopenedOnce);
                }
                rerr = oerr;
            }
            r.result = Try::Lost;
            r.err = rerr;
            return r;
        }
    }
    r.result = Try::Timeout;
    if (!m_pending.isEmpty())
        r.judgement.why = QStringLiteral("a cut reply (%1 bytes)").arg(m_pending.size());
    return r;
}

Outcome Exchange::run(const Request &req, const ExchangeTiming &t, int retries)
{
    Outcome out;
    m_lateMs = -1;
    ++m_run;
    const QByteArray frame =
        m_framing == Framing::Rtu ? AppendCRC16(QByteArray(1, char(req.station)) + RequestPdu(req)) : QByteArray();
    const qint64 quietUs = qint64(t.quietMs) * 1000;
    const int tries = 1 + qMax(0, retries);
    bool reopened = false;
    QString why;
    Outcome::Heard heard = Outcome::Nothing;
    QVector<qint64> sends;  // RTU: send times of this request's failed tries
    QVector<qint64> silent; // those that heard nothing
    for (int n = 0; n < tries; ++n) {
        out.tries = n + 1;
        if (m_framing == Framing::Rtu)
            expireOwed(t);
        const TryResult r = m_framing == Framing::Rtu ? tryRtu(req, frame, t) : tryTcp(req, t, &reopened);
        if (r.result == Try::Lost) {
            out.kind = Outcome::Lost;
            out.err = r.err;
            return out;
        }
        if (r.result == Try::Ok || r.result == Try::Exception) {
            if (m_framing == Framing::Rtu && !silent.isEmpty() && !r.matchedEarlier) {
                // After tries that heard nothing this reply may be the first
                // try's, late: every later try's reply may still come, as
                // late as this one came after the first. They stay owed, so
                // that what follows drops them, and are waited out here.
                const qint64 lateUs = r.firstByteUs - sends.first();
                m_lateUs = qMax(m_lateUs, lateUs);
                m_owed.erase(
                    std::remove_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) { return o.run == m_run; }),
                    m_owed.end());
                sends << r.sentUs;
                for (int i = 1; i < sends.size(); ++i)
                    m_owed.push_back(Owed{req, sends.at(i), m_run});
                qCInfo(masterExchange) << "a reply after" << silent.size() << "silent tries; waiting out"
                                       << lateUs / 1000 << "ms for replies still owed";
                const qint64 first = drain(quietUs, sends.last() + lateUs + quietUs);
                settleOwed(m_drained, first);
            }
            out.kind = r.result == Try::Ok ? Outcome::Ok : Outcome::Exception;
            out.values = r.judgement.values;
            out.station = r.judgement.station;
            out.exceptionCode = r.judgement.exceptionCode;
            return out;
        }
        ++m_counts.timeouts;
        why = r.judgement.why;
        heard = why.isEmpty() ? Outcome::Nothing : r.judgement.badCrc ? Outcome::BadCrc : Outcome::Garbled;
        qCDebug(masterExchange) << "try" << n + 1 << "of" << tries
                                << (why.isEmpty() ? QStringLiteral("timed out") : why);
        if (m_framing == Framing::Rtu) {
            sends << r.sentUs;
            if (r.result == Try::Timeout && !r.sawStale)
                silent << r.sentUs;
            // This try's reply stays owed until it shows: what came may have
            // been another's, or this one cut or garbled.
            const bool heardNothing = r.result == Try::Timeout && r.firstByteUs < 0 && !r.sawStale;
            const qint64 first = drain(
                heardNothing && t.silenceCounts ? qMax<qint64>(0, quietUs - (m_clock->nowUs() - r.sentUs)) : quietUs);
            const int late = settleOwed(r.take + m_drained, first >= 0 ? first : m_clock->nowUs());
            if (first >= 0 && late >= 0 && r.result == Try::Timeout) // a late reply came while the line settled
                m_lateMs = late;
            const bool stillOwed =
                std::any_of(m_owed.begin(), m_owed.end(), [&](const Owed &o) { return o.sentUs == r.sentUs; });
            if (!stillOwed && !silent.isEmpty() && silent.last() == r.sentUs)
                silent.removeLast(); // its reply came, late: nothing more is owed for it
        } else if (r.result == Try::Wrong) {
            // The stream is out of step: a new connection starts clean.
            int err = 0;
            m_pending.clear();
            if (m_line->reopen(&err))
                ++m_counts.reopened;
        }
    }
    out.kind = Outcome::NoReply;
    out.why = why;
    out.heard = heard;
    out.lateMs = m_lateMs;
    return out;
}

} // namespace connection
