#include "master/tcpexchange.h"

#include "modbus/frame.h"

#include <optional>

namespace connection {

namespace {

constexpr int kMbapHead = 7;
constexpr int kMaxTake = 512;
// Recent transactions kept to tell how late a reply came.
constexpr size_t kSentKept = 16;

quint16 Be16(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

QByteArray MbapRequest(const Request &req, quint16 txid)
{
    const QByteArray pdu = RequestPdu(req);
    QByteArray frame;
    frame.append(char(txid >> 8));
    frame.append(char(txid & 0xFF));
    frame.append(char(0));
    frame.append(char(0));
    frame.append(char((pdu.size() + 1) >> 8));
    frame.append(char((pdu.size() + 1) & 0xFF));
    frame.append(char(req.station));
    return frame + pdu;
}

bool PeerClosed(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == EIO; }

} // namespace

void TcpExchange::discard(const QByteArray &bytes, const char *what)
{
    if (bytes.isEmpty())
        return;
    m_counts.discardedBytes += int(bytes.size());
    qCInfo(masterExchange).noquote() << "discarded" << bytes.size() << "bytes" << what << ":"
                                     << BytesToHexText(bytes.left(64)) + (bytes.size() > 64 ? " ..." : "");
}

Outcome TcpExchange::run(const Request &req, const ExchangeTiming &t, int retries)
{
    Outcome out;
    m_lateMs = -1;
    m_idsWhy.clear();
    const int tries = 1 + qMax(0, retries);
    bool reopened = false;
    QString why;
    Outcome::Heard heard = Outcome::Nothing;
    for (int n = 0; n < tries; ++n) {
        out.tries = n + 1;
        const TryResult r = tryOnce(req, t, &reopened);
        if (r.result == Try::Lost) {
            out.kind = Outcome::Lost;
            out.err = r.err;
            return out;
        }
        if (r.result == Try::Ok || r.result == Try::Exception) {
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
        if (r.result == Try::Wrong) {
            // The stream is out of step: a new connection starts clean.
            int err = 0;
            m_pending.clear();
            if (m_line->reopen(&err))
                ++m_counts.reopened;
        }
    }
    out.kind = Outcome::NoReply;
    out.heard = heard;
    out.why = m_idsWhy.isEmpty() || !why.isEmpty() ? why : m_idsWhy;
    out.lateMs = m_idsWrong ? -1 : m_lateMs;
    return out;
}

int TcpExchange::sendFrame(const QByteArray &frame, bool *reopenedOnce)
{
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
    return err;
}

void TcpExchange::otherTransaction(const QByteArray &reply, quint16 txid)
{
    // A reply of a transaction still unanswered, that answers its request,
    // is late; one of a transaction never sent or already answered, or that
    // answers another request, shows a gateway that stamps wrong ids, and
    // from then on no reply of another id is taken for a late one.
    ++m_counts.staleReplies;
    const quint16 id = Be16(reply, 0);
    for (Sent &s : m_sent) {
        if (s.txid != id || s.answered)
            continue;
        s.answered = true;
        if (!m_idsWrong && Answers(JudgeTcp(s.request, id, reply))) {
            m_lateMs = int((m_clock->nowUs() - s.atUs) / 1000);
            discard(reply, qPrintable(QStringLiteral("of transaction %1 (awaited %2)").arg(id).arg(txid)));
            return;
        }
        break;
    }
    m_idsWrong = true;
    m_idsWhy = QStringLiteral(
                   "a reply with transaction id %1 to request %2: the gateway gives replies another "
                   "transaction's id")
                   .arg(id)
                   .arg(txid);
    discard(reply, qPrintable(QStringLiteral("of transaction %1 (awaited %2)").arg(id).arg(txid)));
}

bool TcpExchange::lengthTooLong(quint16 txid) const
{
    const int length = MbapFrameLength(m_pending);
    if (length <= 0 || m_pending.size() >= length || Be16(m_pending, 0) != txid)
        return false;
    const int pdu = PduLengthOf(m_pending.mid(kMbapHead));
    return pdu >= 0 && kMbapHead + pdu == m_pending.size();
}

std::optional<TcpExchange::TryResult> TcpExchange::nextFrame(const Request &req, quint16 txid)
{
    TryResult r;
    const int length = MbapFrameLength(m_pending);
    if (length == 0) {
        r.judgement.verdict = Verdict::Wrong;
        r.judgement.why = QStringLiteral("bytes that are no Modbus TCP reply (protocol id %1, length %2)")
                              .arg(Be16(m_pending, 2))
                              .arg(Be16(m_pending, 4));
        discard(m_pending, "that are no MBAP frame");
        m_pending.clear();
        r.result = Try::Wrong;
        return r;
    }
    if (length < 0 || m_pending.size() < length)
        return std::nullopt;
    const QByteArray reply = m_pending.left(length);
    m_pending.remove(0, length);
    if (Be16(reply, 0) != txid) {
        otherTransaction(reply, txid);
        return std::nullopt;
    }
    for (Sent &s : m_sent)
        if (s.txid == txid)
            s.answered = true;
    r.judgement = JudgeTcp(req, txid, reply);
    if (Answers(r.judgement)) {
        r.result = r.judgement.verdict == Verdict::Reply ? Try::Ok : Try::Exception;
        return r;
    }
    discard(reply, qPrintable(QStringLiteral("(%1)").arg(r.judgement.why)));
    r.result = Try::Wrong;
    return r;
}

TcpExchange::TryResult TcpExchange::tryOnce(const Request &req, const ExchangeTiming &t, bool *reopenedOnce)
{
    TryResult r;
    const quint16 txid = ++m_txid;
    if (const int err = sendFrame(MbapRequest(req, txid), reopenedOnce)) {
        r.result = Try::Lost;
        r.err = err;
        return r;
    }
    m_sent.push_back(Sent{txid, m_clock->nowUs(), req, false});
    while (m_sent.size() > kSentKept)
        m_sent.pop_front();
    const qint64 deadline = m_clock->nowUs() + qint64(t.timeoutMs) * 1000;
    for (;;) {
        // Whole frames first: those of other transactions are dropped.
        while (m_pending.size() >= kMbapHead) {
            const std::optional<TryResult> judged = nextFrame(req, txid);
            if (judged)
                return *judged;
            if (MbapFrameLength(m_pending) < 0 || m_pending.size() < MbapFrameLength(m_pending))
                break;
        }
        const qint64 now = m_clock->nowUs();
        if (now >= deadline)
            break;
        // A whole reply whose length promises more: a byte timeout for the rest.
        const bool tooLong = lengthTooLong(txid);
        const qint64 waitUs = tooLong ? qMin(deadline - now, qint64(t.byteTimeoutMs) * 1000) : deadline - now;
        int rerr = 0;
        const int n = m_line->receive(waitUs, kMaxTake, &m_pending, &rerr);
        if (n == 0 && tooLong && lengthTooLong(txid)) {
            r.judgement.verdict = Verdict::Wrong;
            r.judgement.why = QStringLiteral("an MBAP length of %1 for a reply of %2 bytes")
                                  .arg(Be16(m_pending, 4))
                                  .arg(m_pending.size() - 6);
            discard(m_pending, qPrintable(QStringLiteral("(%1)").arg(r.judgement.why)));
            m_pending.clear();
            r.result = Try::Wrong;
            return r;
        }
        if (n < 0) {
            if (PeerClosed(rerr) && !*reopenedOnce) {
                // Closed while we waited: open anew and ask once more.
                *reopenedOnce = true;
                m_pending.clear();
                int oerr = 0;
                if (m_line->reopen(&oerr)) {
                    ++m_counts.reopened;
                    return tryOnce(req, t, reopenedOnce);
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

} // namespace connection
