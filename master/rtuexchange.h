// The exchange on an RTU line: silence, drain, request, the adapter's echo
// skipped, the take judged against the requests still owed; the line quiet
// after a failed try. See master/exchange.h for the rule. The take is read
// when it can be whole (after the request's, the module's silence's and the
// reply's line time; then, for a reply still coming, when its frame is due),
// not for every piece of it.
#pragma once

#include "master/exchange.h"
#include "master/owedledger.h"

namespace connection {

class RtuExchange {
public:
    RtuExchange(ByteLine *line, ExchangeClock *clock, EchoMode echo);

    Outcome run(const Request &, const ExchangeTiming &, int retries);
    int raw(const QByteArray &frame, const RawRule &, const ExchangeTiming &, QByteArray *take);
    bool listen(const ExchangeTiming &);
    // When the silence after the line's last byte ends; -1 before any.
    qint64 quietAtUs(const ExchangeTiming &) const;

    const ExchangeCounts &counts() const { return m_counts; }
    bool echoes() const { return m_counts.echoes > 0; }

private:
    enum class Try { Ok, Exception, Timeout, Wrong, Suspect, Twice, Lost };
    struct TryResult {
        Try result = Try::Timeout;
        Judgement judgement;
        QByteArray take;             // Ok, Suspect: the reply; Wrong: the bytes that came
        qint64 firstByteUs = -1;     // when the first byte of the take came (after any echo)
        qint64 sentUs = -1;          // when the request had left
        bool sawStale = false;       // an earlier request's reply came meanwhile
        bool matchedEarlier = false; // the reply answered an earlier try of this request
        bool echoOnly = false;       // Timeout: the adapter's echo came, nothing after it
        int err = 0;
    };
    // A try's take while it comes in.
    struct Take {
        QByteArray bytes;
        qint64 lastUs = -1;       // when its last byte came, -1 while none
        bool echoOpen = false;    // the adapter's echo may still be at its start
        bool echoSkipped = false; // the echo came and was skipped
        bool echoTimed = false;   // and the wait was made longer by its time
    };
    enum class Step { More, Stale, Done };
    // What whole frames among bytes settle: replies owed, second answers.
    struct Settled {
        int lateMs = -1; // how late a reply to this run's request came
        bool paid = false;
        bool twice = false;
    };
    enum class EchoStep { None, Hold, Skipped };

    // What one run keeps across its tries.
    struct RunTries {
        QByteArray suspect;     // a take that copied an earlier reply to another request
        QVector<qint64> sends;  // send times of the failed tries
        QVector<qint64> silent; // those that heard nothing
    };

    Outcome runTries(const Request &, const ExchangeTiming &, int retries);
    // A suspect take: the line quiet, then the request asked again; true
    // when a second answer came meanwhile.
    bool askAgain(const TryResult &, RunTries *, qint64 quietUs);
    // A reply taken: believed (or found a copy), the tries before it waited out.
    Outcome taken(const Request &, TryResult, const RunTries &, Outcome out, qint64 quietUs);
    // The line settles after a failed try; true when a second answer came.
    bool afterFailure(const TryResult &, const ExchangeTiming &, QVector<qint64> *sends, QVector<qint64> *silent);
    void waitOutOwed(const Request &, const TryResult &, const QVector<qint64> &sends, int silentTries, qint64 quietUs);
    TryResult tryOnce(const Request &, const QByteArray &frame, const ExchangeTiming &);
    Step takeStep(const Request &, const QByteArray &frame, const ExchangeTiming &, Take *, TryResult *,
                  qint64 *deadline);
    Step matchTail(const Request &, const ExchangeTiming &, Take *, TryResult *);
    Step resolveAmbiguous(const Request &, const ExchangeTiming &, Take *, TryResult *, int size, int index);
    void endTake(const Request &, const QByteArray &frame, Take *, TryResult *);
    // The length the take is whole at, as far as its bytes and the replies
    // owed tell it: this request's reply until a frame's head says otherwise.
    int wholeTake(const Request &, const QByteArray &frame, const Take &) const;
    // The 3.5-character silence, then what came meanwhile drained; false
    // when it held a second answer to the last reply taken.
    bool quietBeforeSend(const ExchangeTiming &);
    int send(const QByteArray &frame, qint64 *sentUs);
    EchoStep skipEcho(const QByteArray &frame, QByteArray *bytes, bool *open, bool teaches);
    void learnEcho(bool echoes);
    bool echoPossible() const;
    // Where the line echoes, a function-06 write's reply (the same bytes)
    // is taken only after its echo.
    bool waitsForEcho(const QByteArray &frame) const;
    // Discards bytes until the line has been silent for quietUs and, where
    // untilUs is later, until then; keeps their first bytes in *got. Returns
    // when the first byte came, or -1.
    qint64 drain(qint64 quietUs, qint64 untilUs, QByteArray *got);
    Settled settle(const QByteArray &bytes, qint64 atUs);
    void payOwed(int index, qint64 atUs);
    qint64 lateness() const;
    bool holdsAnswer(const Request &, const QByteArray &bytes) const;
    Outcome twoAnswers(Outcome out, qint64 quietUs);
    void discard(const QByteArray &bytes, const char *what);

    ByteLine *m_line;
    ExchangeClock *m_clock;
    EchoMode m_echoMode;
    enum class Echo { Unknown, Yes, No } m_echo = Echo::Unknown; // learned under EchoMode::Auto
    ExchangeCounts m_counts;
    OwedLedger m_owed;
    TakeHistory m_taken;
    LatenessWindow m_late;
    qint64 m_lastUs = -1;    // end of the last traffic on the line
    bool m_justTook = false; // a reply was taken and no request has gone out since
    quint64 m_run = 0;
    int m_lateMs = -1;       // the latest lateness seen in this run
    int m_twiceStation = -1; // the station of the last second answer found
};

} // namespace connection
