#include "master/rtuexchange.h"

#include "modbus/codes.h"
#include "modbus/frame.h"

namespace connection {

namespace {

// The most a take reads: more than any reply, so noise cannot grow it.
constexpr int kMaxTake = 512;
// What a drain keeps to match against owed requests.
constexpr int kMaxDrained = 4096;
// How long a reply stays owed, and a take remembered, while the module has
// not been seen late.
constexpr qint64 kUnknownLateUs = 5000000;
// How long a lateness seen is remembered.
constexpr qint64 kLateWindowUs = 60000000;

bool IsRead(const QByteArray &frame)
{
    return frame.size() > 1 && quint8(frame.at(1)) == modbus::code(modbus::Function::ReadHoldingRegisters);
}

} // namespace

RtuExchange::RtuExchange(ByteLine *line, ExchangeClock *clock, EchoMode echo)
    : m_line(line), m_clock(clock), m_echoMode(echo), m_late(kLateWindowUs)
{
}

void RtuExchange::discard(const QByteArray &bytes, const char *what)
{
    if (bytes.isEmpty())
        return;
    m_counts.discardedBytes += int(bytes.size());
    qCInfo(masterExchange).noquote() << "discarded" << bytes.size() << "bytes" << what << ":"
                                     << BytesToHexText(bytes.left(64)) + (bytes.size() > 64 ? " ..." : "");
}

qint64 RtuExchange::lateness() const { return m_late.value(m_clock->nowUs()); }

bool RtuExchange::echoPossible() const
{
    return m_echoMode == EchoMode::Yes || (m_echoMode == EchoMode::Auto && m_echo != Echo::No);
}

bool RtuExchange::waitsForEcho(const QByteArray &frame) const
{
    const bool echoes = m_echoMode == EchoMode::Yes || (m_echoMode == EchoMode::Auto && m_echo == Echo::Yes);
    return echoes && frame.size() > 1 && quint8(frame.at(1)) == modbus::code(modbus::Function::WriteSingleRegister);
}

void RtuExchange::learnEcho(bool echoes)
{
    if (m_echoMode != EchoMode::Auto || m_echo != Echo::Unknown)
        return;
    m_echo = echoes ? Echo::Yes : Echo::No;
    qCInfo(masterExchange) << (echoes ? "the line echoes every request" : "the line does not echo");
}

RtuExchange::EchoStep RtuExchange::skipEcho(const QByteArray &frame, QByteArray *bytes, bool *open, bool teaches)
{
    if (bytes->size() < frame.size() && frame.startsWith(*bytes))
        return EchoStep::Hold;
    *open = false;
    if (bytes->startsWith(frame)) {
        // A read's echo can never be its reply: it teaches whether the line echoes.
        bytes->remove(0, frame.size());
        ++m_counts.echoes;
        if (teaches)
            learnEcho(true);
        return EchoStep::Skipped;
    }
    if (teaches)
        learnEcho(false);
    return EchoStep::None;
}

void RtuExchange::payOwed(int index, qint64 atUs)
{
    const bool earlier = index + 1 < m_owed.size();
    const qint64 late = m_owed.pay(index, atUs);
    if (earlier)
        m_late.note(late, atUs); // an earlier request's reply: the module answers this late
}

qint64 RtuExchange::quietAtUs(const ExchangeTiming &t) const
{
    return m_lastUs < 0 ? -1 : m_lastUs + FrameGapMicroseconds(t.baud, modbus::HalfBitsPerChar(t.line));
}

bool RtuExchange::quietBeforeSend(const ExchangeTiming &t)
{
    // Whatever came since the last exchange answers nothing that is asked
    // now; every byte restarts the silence. A line that never goes quiet
    // gets the request after a timeout's worth of waiting.
    const qint64 gapUs = FrameGapMicroseconds(t.baud, modbus::HalfBitsPerChar(t.line));
    const qint64 giveUpUs = m_clock->nowUs() + qint64(t.timeoutMs) * 1000;
    QByteArray got;
    for (;;) {
        if (m_lastUs >= 0)
            m_clock->sleepUs(m_lastUs + gapUs - m_clock->nowUs());
        QByteArray chunk;
        int err = 0;
        while (m_line->receive(0, kMaxTake, &chunk, &err) > 0 && chunk.size() < qsizetype(4) * kMaxTake) { }
        if (chunk.isEmpty())
            break;
        m_lastUs = m_clock->nowUs();
        if (got.size() < kMaxDrained)
            got += chunk;
        else
            discard(chunk, "before a request");
        if (m_lastUs >= giveUpUs)
            break;
    }
    if (got.isEmpty())
        return true;
    const Settled s = settle(got, m_lastUs);
    const bool twice = s.twice || (m_justTook && !s.paid && m_taken.startsLikeLast(got));
    if (twice && !s.twice)
        m_twiceStation = quint8(got.at(0));
    discard(got, twice ? "as a second answer to the last request" : "before a request");
    return !twice;
}

int RtuExchange::send(const QByteArray &frame, qint64 *sentUs)
{
    const int err = m_line->send(frame);
    ++m_counts.requests;
    m_justTook = false;
    // The wait starts when the request is written, as libmodbus's did.
    *sentUs = m_clock->nowUs();
    return err;
}

qint64 RtuExchange::drain(qint64 quietUs, qint64 untilUs, QByteArray *got)
{
    qint64 first = -1;
    qint64 last = m_clock->nowUs();
    QByteArray pending;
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
        if (n == 0)
            continue;
        last = m_clock->nowUs();
        if (first < 0)
            first = last;
        pending += chunk;
        if (got->size() < kMaxDrained)
            *got += chunk;
        if (pending.size() >= kMaxTake) {
            discard(pending, "while the line settles");
            pending.clear();
        }
    }
    discard(pending, "while the line settles");
    m_lastUs = m_clock->nowUs();
    return first;
}

RtuExchange::Settled RtuExchange::settle(const QByteArray &bytes, qint64 atUs)
{
    // Whole replies among the bytes pay the requests they answer; one that
    // answers a request already answered is a second answer.
    Settled s;
    QVector<int> sizes = m_owed.replySizes();
    for (const int size : m_taken.sizes())
        if (!sizes.contains(size))
            sizes << size;
    for (int at = 0; at < bytes.size(); ++at) {
        for (const int size : sizes) {
            if (at + size > bytes.size())
                continue;
            const QByteArray frame = bytes.mid(at, size);
            const int i = m_owed.match(frame, atUs, lateness());
            if (i >= 0) {
                const OwedLedger::Entry &o = m_owed.at(i);
                if (o.run == m_run && s.lateMs < 0)
                    s.lateMs = int((atUs - o.sentUs) / 1000);
                if (atUs > o.sentUs)
                    m_late.note(atUs - o.sentUs, atUs);
                m_owed.pay(i, atUs);
                s.paid = true;
            } else if (m_taken.answersTaken(frame)) {
                s.twice = true;
                m_twiceStation = quint8(frame.at(0));
            } else {
                continue;
            }
            at += size - 1;
            break;
        }
    }
    return s;
}

bool RtuExchange::holdsAnswer(const Request &req, const QByteArray &bytes) const
{
    // A whole answer to this request, or to one answered lately, that no
    // earlier request still owed explains.
    const int sizes[] = {ReplyBytes(req, Framing::Rtu), 5};
    for (int at = 0; at + 5 <= bytes.size(); ++at)
        for (const int size : sizes) {
            if (at + size > bytes.size())
                continue;
            const QByteArray frame = bytes.mid(at, size);
            if ((AnswersRtu(req, frame) || m_taken.answersTaken(frame)) && m_owed.othersAnswering(frame, m_run) == 0)
                return true;
        }
    return false;
}

Outcome RtuExchange::twoAnswers(Outcome out, qint64 quietUs)
{
    const int station = m_twiceStation;
    ++m_counts.secondAnswers;
    qCInfo(masterExchange) << "station" << station << "answered twice";
    QByteArray got;
    drain(quietUs, -1, &got);
    m_justTook = false;
    out.kind = Outcome::TwoAnswers;
    out.station = station;
    out.values.clear();
    return out;
}

Outcome RtuExchange::run(const Request &req, const ExchangeTiming &t, int retries)
{
    if (m_echoMode == EchoMode::Auto && m_echo == Echo::Unknown
        && req.function == modbus::code(modbus::Function::WriteSingleRegister)) {
        // A write's echo is byte for byte its reply: a read of the register
        // first tells whether the line echoes.
        Request probe;
        probe.station = req.station;
        probe.address = req.address;
        Outcome o = runTries(probe, t, 0);
        if (o.kind == Outcome::Lost || o.kind == Outcome::TwoAnswers)
            return o;
    }
    return runTries(req, t, retries);
}

Outcome RtuExchange::runTries(const Request &req, const ExchangeTiming &t, int retries)
{
    Outcome out;
    m_lateMs = -1;
    ++m_run;
    const QByteArray frame = AppendCRC16(QByteArray(1, char(req.station)) + RequestPdu(req));
    const qint64 quietUs = qint64(t.quietMs) * 1000;
    int tries = 1 + qMax(0, retries);
    QString why;
    Outcome::Heard heard = Outcome::Nothing;
    bool echoOnly = false;
    RunTries s;
    for (int n = 0; n < tries; ++n) {
        out.tries = n + 1;
        const qint64 now = m_clock->nowUs();
        const qint64 late = lateness();
        m_owed.expire(now, late > 0 ? late : kUnknownLateUs, qint64(t.quietMs + t.byteTimeoutMs) * 1000);
        m_taken.expire(now, kUnknownLateUs);
        TryResult r = tryOnce(req, frame, t);
        if (r.result == Try::Lost) {
            out.kind = Outcome::Lost;
            out.err = r.err;
            return out;
        }
        if (r.result == Try::Twice)
            return twoAnswers(out, quietUs);
        if (r.result == Try::Suspect && s.suspect.isEmpty()) {
            ++tries; // the asking again is no retry
            if (askAgain(r, &s, quietUs))
                return twoAnswers(out, quietUs);
            continue;
        }
        if (r.result == Try::Suspect || r.result == Try::Ok || r.result == Try::Exception)
            return taken(req, r, s, out, quietUs);
        ++m_counts.timeouts;
        why = r.judgement.why;
        heard = why.isEmpty() ? Outcome::Nothing : r.judgement.badCrc ? Outcome::BadCrc : Outcome::Garbled;
        echoOnly = r.echoOnly;
        qCDebug(masterExchange) << "try" << n + 1 << "of" << tries
                                << (why.isEmpty() ? QStringLiteral("timed out") : why);
        if (afterFailure(r, t, &s.sends, &s.silent))
            return twoAnswers(out, quietUs);
    }
    out.kind = echoOnly && why.isEmpty() ? Outcome::Echo : Outcome::NoReply;
    out.why = why;
    out.heard = heard;
    out.lateMs = m_lateMs;
    return out;
}

bool RtuExchange::askAgain(const TryResult &r, RunTries *s, qint64 quietUs)
{
    // Asked again after the quiet time: believed only if it comes again.
    ++m_counts.suspects;
    s->suspect = r.take;
    qCInfo(masterExchange) << "a reply the same as an earlier one to another request; asking again";
    QByteArray got;
    const qint64 first = drain(quietUs, -1, &got);
    return settle(got, first >= 0 ? first : m_clock->nowUs()).twice;
}

Outcome RtuExchange::taken(const Request &req, TryResult r, const RunTries &s, Outcome out, qint64 quietUs)
{
    if (!s.suspect.isEmpty() && r.take != s.suspect) { // the first was a copy
        m_twiceStation = req.station == 0 ? quint8(s.suspect.at(0)) : req.station;
        return twoAnswers(out, quietUs);
    }
    if (r.result == Try::Suspect) { // the same again: believed, and every try of it answered
        m_owed.dropRun(m_run);
        r.result = r.judgement.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
    }
    if (!s.silent.isEmpty() && !r.matchedEarlier)
        waitOutOwed(req, r, s.sends, int(s.silent.size()), quietUs);
    m_taken.add(req, r.take, m_clock->nowUs());
    m_justTook = true;
    out.kind = r.result == Try::Ok ? Outcome::Ok : Outcome::Exception;
    out.values = r.judgement.values;
    out.station = r.judgement.station;
    out.exceptionCode = r.judgement.exceptionCode;
    return out;
}

void RtuExchange::waitOutOwed(const Request &req, const TryResult &r, const QVector<qint64> &sends, int silentTries,
                              qint64 quietUs)
{
    // After tries that heard nothing this reply may be the first try's, late:
    // every later try's reply may still come, as late as this one came after
    // the first. They stay owed, so that what follows drops them, and are
    // waited out here.
    const qint64 lateUs = r.firstByteUs - sends.first();
    m_late.note(lateUs, m_clock->nowUs());
    m_owed.dropRun(m_run);
    QVector<qint64> all = sends;
    all << r.sentUs;
    for (int i = 1; i < all.size(); ++i)
        m_owed.add(req, all.at(i), m_run);
    qCInfo(masterExchange) << "a reply after" << silentTries << "silent tries; waiting out" << lateUs / 1000
                           << "ms for replies still owed";
    QByteArray got;
    const qint64 first = drain(quietUs, all.last() + lateUs + quietUs, &got);
    settle(got, first);
}

bool RtuExchange::afterFailure(const TryResult &r, const ExchangeTiming &t, QVector<qint64> *sends,
                               QVector<qint64> *silent)
{
    // This try's reply stays owed until it shows: what came may have been
    // another's, or this one cut or garbled. The line is quiet before the
    // next try.
    sends->append(r.sentUs);
    if (r.result == Try::Timeout && !r.sawStale)
        silent->append(r.sentUs);
    const qint64 quietUs = qint64(t.quietMs) * 1000;
    const bool heardNothing = r.result == Try::Timeout && r.firstByteUs < 0 && !r.sawStale;
    QByteArray got;
    const qint64 first = drain(
        heardNothing && t.silenceCounts ? qMax<qint64>(0, quietUs - (m_clock->nowUs() - r.sentUs)) : quietUs, -1, &got);
    const Settled s = settle(r.take + got, first >= 0 ? first : m_clock->nowUs());
    if (first >= 0 && s.lateMs >= 0 && r.result == Try::Timeout) // a late reply came while the line settled
        m_lateMs = s.lateMs;
    if (!m_owed.owesSentAt(r.sentUs) && !silent->isEmpty() && silent->last() == r.sentUs)
        silent->removeLast(); // its reply came, late: nothing more is owed for it
    return s.twice;
}

RtuExchange::TryResult RtuExchange::tryOnce(const Request &req, const QByteArray &frame, const ExchangeTiming &t)
{
    TryResult r;
    if (!quietBeforeSend(t)) {
        r.result = Try::Twice;
        return r;
    }
    const int err = send(frame, &r.sentUs);
    if (err) {
        r.result = Try::Lost;
        r.err = err;
        return r;
    }
    m_owed.add(req, r.sentUs, m_run);
    qint64 deadline = r.sentUs + qint64(t.timeoutMs) * 1000;
    const qint64 byteTimeoutUs = qint64(t.byteTimeoutMs) * 1000;
    Take take;
    take.echoOpen = echoPossible();
    // The reply cannot be whole before the request has gone out on the line,
    // the module has heard the silence that ends it, and the reply has come
    // back over the line (the echo comes meanwhile): sleep until then, so
    // that a module that answers at once is read in one wake.
    const qint64 wholeUs = r.sentUs + modbus::FrameMicroseconds(t.baud, t.line, int(frame.size()))
                           + FrameGapMicroseconds(t.baud, modbus::HalfBitsPerChar(t.line))
                           + modbus::FrameMicroseconds(t.baud, t.line, ReplyBytes(req, Framing::Rtu));
    m_clock->sleepUs(qMin(wholeUs, deadline) - m_clock->nowUs());
    bool slept = true; // bytes may have come while the loop slept: read them before the silence counts
    for (;;) {
        const qint64 now = m_clock->nowUs();
        const qint64 end = take.lastUs < 0 ? deadline : take.lastUs + byteTimeoutUs;
        if (now >= end && !slept)
            break;
        slept = false;
        int rerr = 0;
        const int n =
            m_line->receive(qMax<qint64>(0, end - now), kMaxTake - int(take.bytes.size()), &take.bytes, &rerr);
        if (n < 0) {
            r.result = Try::Lost;
            r.err = rerr;
            return r;
        }
        if (n == 0)
            continue;
        take.lastUs = m_clock->nowUs();
        const Step step = takeStep(req, frame, t, &take, &r, &deadline);
        if (step == Step::Done)
            return r;
        if (step == Step::Stale || take.bytes.isEmpty())
            continue;
        if (take.bytes.size() >= kMaxTake)
            break;
        // The rest comes a character time at a time: sleep until the whole
        // frame is due instead of waking for every piece of it; a frame that
        // never completes still ends at the byte timeout after the sleep.
        // Bytes that no owed reply can become are read a byte timeout at a time.
        const int whole = wholeTake(req, frame, take);
        const qint64 sleepUs = qMin(modbus::FrameMicroseconds(t.baud, t.line, whole - int(take.bytes.size())),
                                    whole < kMaxTake ? qMax(byteTimeoutUs, deadline - take.lastUs) : byteTimeoutUs);
        if (sleepUs > 0) {
            m_clock->sleepUs(sleepUs);
            slept = true;
        }
    }
    endTake(req, frame, &take, &r);
    r.echoOnly = r.result == Try::Timeout && take.echoSkipped && take.bytes.isEmpty();
    return r;
}

int RtuExchange::wholeTake(const Request &req, const QByteArray &frame, const Take &take) const
{
    const int n = int(take.bytes.size());
    const int own = ReplyBytes(req, Framing::Rtu);
    if (take.echoOpen) // the echo, then the reply
        return int(frame.size()) + own;
    const QVector<int> sizes = m_owed.replySizes();
    // Once its head came, the frame at the take's start tells its own length
    // (an exception, a read's byte count); a length no owed reply has is noise.
    int told = -1;
    if (n >= 2) {
        told = PduLengthOf(take.bytes.mid(1));
        if (told > 0)
            told += 3;
    }
    if (told > n && sizes.contains(told))
        return told;
    if (told < 0 && own > n)
        return own;
    int next = kMaxTake;
    for (const int size : sizes)
        if (size > n)
            next = qMin(next, size);
    return next;
}

RtuExchange::Step RtuExchange::takeStep(const Request &req, const QByteArray &frame, const ExchangeTiming &t,
                                        Take *take, TryResult *r, qint64 *deadline)
{
    if (take->echoOpen) {
        const EchoStep e = skipEcho(frame, &take->bytes, &take->echoOpen, IsRead(frame));
        if (e == EchoStep::Hold)
            return Step::More;
        if (e == EchoStep::Skipped)
            take->echoSkipped = true;
    }
    if (waitsForEcho(frame) && !take->echoSkipped) {
        // Noise came first: the echo is the first copy of the request.
        const int at = int(take->bytes.indexOf(frame));
        if (at < 0)
            return Step::More;
        discard(take->bytes.left(at), "in front of the echo");
        take->bytes.remove(0, at + frame.size());
        ++m_counts.echoes;
        take->echoSkipped = true;
    }
    if (take->echoSkipped && !take->echoTimed) {
        // The reply follows the echo: its wait starts after it.
        take->echoTimed = true;
        *deadline += modbus::FrameMicroseconds(t.baud, t.line, int(frame.size()));
    }
    if (take->bytes.isEmpty()) {
        take->lastUs = -1;
        return Step::More;
    }
    if (r->firstByteUs < 0)
        r->firstByteUs = take->lastUs;
    return matchTail(req, t, take, r);
}

RtuExchange::Step RtuExchange::matchTail(const Request &req, const ExchangeTiming &t, Take *take, TryResult *r)
{
    // The answer may follow noise in the same take: the take ends where its
    // last bytes are a whole reply to a request still owed, the oldest it
    // answers: this one's, or an earlier one's, which is dropped and the
    // wait goes on. A whole reply to a request already answered is a second
    // answer.
    QVector<int> sizes = m_owed.replySizes();
    for (const int size : m_taken.sizes())
        if (!sizes.contains(size))
            sizes << size;
    for (const int size : sizes) {
        if (take->bytes.size() < size)
            continue;
        const QByteArray tail = take->bytes.right(size);
        const int i = m_owed.match(tail, take->lastUs, lateness());
        if (i < 0) {
            if (!m_taken.answersTaken(tail))
                continue;
            m_twiceStation = quint8(tail.at(0));
            discard(take->bytes, "as a second answer to an earlier request");
            r->result = Try::Twice;
            return Step::Done;
        }
        const OwedLedger::Entry &o = m_owed.at(i);
        if (o.run != m_run && lateness() <= 0 && AnswersRtu(req, tail) && m_owed.othersAnswering(tail, m_run) == 1)
            return resolveAmbiguous(req, t, take, r, size, i);
        if (o.run != m_run) {
            ++m_counts.staleReplies;
            r->sawStale = true;
            payOwed(i, take->lastUs);
            discard(take->bytes, "as the late reply to an earlier request");
            take->bytes.clear();
            take->lastUs = -1; // this take ends; the wait goes on
            return Step::Stale;
        }
        r->judgement = JudgeRtu(req, tail);
        r->take = tail;
        r->firstByteUs = take->lastUs;
        m_lastUs = take->lastUs;
        take->bytes.chop(size);
        if (holdsAnswer(req, take->bytes)) { // two answers came in one take
            m_twiceStation = quint8(tail.at(0));
            discard(take->bytes + tail, "as two answers to one request");
            r->result = Try::Twice;
            return Step::Done;
        }
        discard(take->bytes, "in front of the reply");
        if (m_taken.copiesAnother(req, tail)) {
            r->result = Try::Suspect;
            return Step::Done;
        }
        r->matchedEarlier = i + 1 < m_owed.size();
        payOwed(i, take->lastUs);
        r->result = r->judgement.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
        return Step::Done;
    }
    return Step::More;
}

RtuExchange::Step RtuExchange::resolveAmbiguous(const Request &req, const ExchangeTiming &t, Take *take, TryResult *r,
                                                int size, int index)
{
    // It answers this request too, and the module has not been seen late:
    // the earlier request's late reply, or this one's while the earlier went
    // unheard. Were it the earlier's, this one's reply follows as late; the
    // line tells which.
    const QByteArray held = take->bytes.right(size);
    const qint64 last = take->lastUs;
    const qint64 impliedUs = last - m_owed.at(index).sentUs;
    take->bytes.chop(size);
    discard(take->bytes, "in front of the reply");
    m_owed.pay(index, last);
    QByteArray got;
    drain(qint64(t.quietMs) * 1000, qMax(r->sentUs, last) + impliedUs + qint64(t.quietMs) * 1000, &got);
    const int size2 = ReplyBytes(req, Framing::Rtu);
    QByteArray second;
    for (int at = 0; at + 5 <= got.size() && second.isEmpty(); ++at)
        for (const int n : {size2, 5})
            if (at + n <= got.size() && AnswersRtu(req, got.mid(at, n))) {
                second = got.mid(at, n);
                break;
            }
    m_owed.dropRun(m_run);
    if (!second.isEmpty()) {
        ++m_counts.staleReplies;
        m_late.note(impliedUs, m_clock->nowUs());
    }
    // Nothing more of this shape may be owed by an earlier request.
    if (m_owed.othersAnswering(held, m_run) > 0) {
        r->result = Try::Wrong;
        r->judgement = Judgement{Verdict::Wrong, {}, 0, 0, QStringLiteral("replies of earlier requests still coming")};
        return Step::Done;
    }
    r->take = second.isEmpty() ? held : second;
    r->judgement = JudgeRtu(req, r->take);
    r->result = m_taken.copiesAnother(req, r->take)      ? Try::Suspect
                : r->judgement.verdict == Verdict::Reply ? Try::Ok
                                                         : Try::Exception;
    r->firstByteUs = last;
    return Step::Done;
}

void RtuExchange::endTake(const Request &req, const QByteArray &frame, Take *take, TryResult *r)
{
    m_lastUs = m_clock->nowUs();
    if (take->echoOpen && IsRead(frame))
        learnEcho(!take->bytes.isEmpty()); // nothing, or a cut echo
    if (take->bytes.isEmpty()) {
        r->result = Try::Timeout;
        return;
    }
    const int expected = ReplyBytes(req, Framing::Rtu);
    r->judgement = JudgeRtu(req, take->bytes);
    if (r->judgement.verdict == Verdict::Short)
        r->judgement.why = take->bytes.size() < expected
                               ? QStringLiteral("a cut reply (%1 of %2 bytes)").arg(take->bytes.size()).arg(expected)
                               : QStringLiteral("%1 bytes that are no reply").arg(take->bytes.size());
    else if (Answers(r->judgement)) // whole, but with noise in front beyond the bound, or held as an echo
        r->judgement =
            Judgement{Verdict::Wrong, {}, 0, 0, QStringLiteral("%1 bytes that are no reply").arg(take->bytes.size())};
    discard(take->bytes, qPrintable(QStringLiteral("(%1)").arg(r->judgement.why)));
    r->result = Try::Wrong;
    r->take = take->bytes;
}

bool RtuExchange::listen(const ExchangeTiming &t)
{
    QByteArray got;
    const qint64 first = drain(qint64(t.quietMs) * 1000, -1, &got);
    if (got.isEmpty())
        return false;
    const Settled s = settle(got, first);
    const bool twice = s.twice || (m_justTook && !s.paid && m_taken.startsLikeLast(got));
    if (twice) {
        ++m_counts.secondAnswers;
        m_justTook = false;
    }
    return twice;
}

int RtuExchange::raw(const QByteArray &frame, const RawRule &rule, const ExchangeTiming &t, QByteArray *take)
{
    take->clear();
    quietBeforeSend(t); // a second answer here is counted; the raw take is the caller's to judge
    qint64 sentUs = 0;
    const int err = send(frame, &sentUs);
    if (err)
        return err;
    const int max = qMax(1, rule.maxBytes);
    qint64 deadline = sentUs + qint64(rule.timeoutMs) * 1000;
    bool echoOpen = echoPossible();
    qint64 last = -1;
    for (;;) {
        // While the take may be the echo, its bytes tell no reply's length:
        // read no further than either could end.
        const bool echoing = echoOpen && frame.startsWith(*take);
        const int want = rule.length ? qMin(rule.length(*take), max) : max;
        if (take->size() >= want && !echoing)
            break;
        const qint64 now = m_clock->nowUs();
        const qint64 end = last < 0 ? deadline : last + qint64(rule.quietMs) * 1000;
        if (now >= end)
            break;
        const int upTo = echoing ? qMax(int(take->size()) + 1, qMin(int(frame.size()), want)) : want;
        int rerr = 0;
        const int n = m_line->receive(end - now, upTo - int(take->size()), take, &rerr);
        if (n < 0) {
            m_lastUs = m_clock->nowUs();
            return rerr;
        }
        if (n == 0)
            continue;
        last = m_clock->nowUs();
        if (echoOpen && skipEcho(frame, take, &echoOpen, IsRead(frame)) == EchoStep::Skipped) {
            deadline += modbus::FrameMicroseconds(t.baud, t.line, int(frame.size()));
            if (take->isEmpty())
                last = -1;
        }
    }
    if (echoOpen && IsRead(frame))
        learnEcho(!take->isEmpty());
    m_lastUs = m_clock->nowUs();
    return 0;
}

} // namespace connection
