// The exchange with a Modbus TCP gateway: the transaction id pairs a reply
// with its request; bytes past a frame wait for the next. See
// master/exchange.h for the rule.
#pragma once

#include "master/exchange.h"

#include <deque>
#include <optional>

namespace connection {

class TcpExchange {
public:
    TcpExchange(ByteLine *line, ExchangeClock *clock) : m_line(line), m_clock(clock) { }

    Outcome run(const Request &, const ExchangeTiming &, int retries);
    const ExchangeCounts &counts() const { return m_counts; }

private:
    enum class Try { Ok, Exception, Timeout, Wrong, Lost };
    struct TryResult {
        Try result = Try::Timeout;
        Judgement judgement;
        int err = 0;
    };
    struct Sent {
        quint16 txid = 0;
        qint64 atUs = 0;
        Request request;
        bool answered = false;
    };
    TryResult tryOnce(const Request &, const ExchangeTiming &, bool *reopenedOnce);
    int sendFrame(const QByteArray &frame, bool *reopenedOnce);
    // The next whole frame of the pending bytes judged: nullopt while none is whole.
    std::optional<TryResult> nextFrame(const Request &, quint16 txid);
    // A frame of another transaction: a late reply, or the gateway's mistake.
    void otherTransaction(const QByteArray &reply, quint16 txid);
    // The pending bytes hold a whole reply PDU that its MBAP length makes longer.
    bool lengthTooLong(quint16 txid) const;
    void discard(const QByteArray &bytes, const char *what);

    ByteLine *m_line;
    ExchangeClock *m_clock;
    ExchangeCounts m_counts;
    quint16 m_txid = 0;      // the last transaction id sent
    QByteArray m_pending;    // bytes received past the last frame
    std::deque<Sent> m_sent; // recent transactions, to tell a late reply from a wrong id
    int m_lateMs = -1;       // the latest lateness seen in this run
    QString m_idsWhy;        // this run: replies carried another transaction's id
    bool m_idsWrong = false; // the gateway was seen stamping wrong ids: lateness is not told
};

} // namespace connection
