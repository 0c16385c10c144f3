// The one place that sends a request to a module, takes its reply, judges
// whether the reply answers that request, and leaves the line clean after a
// failure. Every master of the project reads and writes through it, so that a
// value is only ever taken from the reply to its own request.
//
// RTU (master/rtuexchange.h): the line is silent for 3.5 characters before a
// request, and what came meanwhile is drained; the adapter's echo of the
// request is skipped; a reply is taken when station, function, byte count (2 ×
// quantity) or echo, and CRC match the request, an exception only for its own
// function. After a try that did not end in a valid reply the line must be
// silent for the quiet time before anything else goes out. Replies still owed
// by the module are kept in a ledger (master/owedledger.h); a second answer to
// a request fails the exchange, and a take that copies an earlier one for
// another request is believed only when asking again gives it again.
//
// TCP (master/tcpexchange.h): the MBAP header decides: transaction id,
// protocol 0, unit and a length that agrees with the bytes. A reply with
// another transaction id is dropped and the wait goes on; a connection the
// gateway closed is reopened once.
//
// The bytes and the time come through interfaces, so tests and the fuzzer
// can drive both.
#pragma once

#include "modbus/linetime.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cerrno>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(masterExchange)

namespace connection {

// The line a master talks on: a serial device or a TCP socket.
class ByteLine {
public:
    virtual ~ByteLine() = default;
    // Sends bytes as they are (a whole frame): 0, or an errno.
    virtual int send(const QByteArray &bytes) = 0;
    // Waits up to waitUs for bytes and appends at most max of them: the number
    // appended (0 when none came in time), or -1 with *err an errno (EPIPE or
    // ECONNRESET when the other end closed).
    virtual int receive(qint64 waitUs, int max, QByteArray *to, int *err) = 0;
    // Closes and opens the line again (TCP); false when it cannot.
    virtual bool reopen(int *err)
    {
        *err = ENOTSUP;
        return false;
    }
};

// The time of the exchange; sleep lets a driven clock move on.
class ExchangeClock {
public:
    virtual ~ExchangeClock() = default;
    virtual qint64 nowUs() const = 0;
    virtual void sleepUs(qint64 us) = 0;
};

// The system's steady clock.
class SteadyClock : public ExchangeClock {
public:
    qint64 nowUs() const override;
    void sleepUs(qint64 us) override;
};

enum class Framing { Rtu, Tcp };

// One request: function 03 (count registers from address), 06 (values[0] to
// address) or 16 (values from address).
struct Request {
    quint8 station = 1; // 0 on RTU: any station answers with its own address
    quint8 function = 0x03;
    quint16 address = 0;
    int count = 1;
    QVector<quint16> values;
};

// The protocol data unit of a request: function, address, then count or value
// (and the byte count and values for function 16).
QByteArray RequestPdu(const Request &);
// Bytes of the whole reply of a valid answer, framing included.
int ReplyBytes(const Request &, Framing);
// Bytes of the whole request, framing included.
int RequestBytes(const Request &, Framing);

// What a take says about a request.
enum class Verdict {
    Reply,     // the answer to this request; values for a read
    Exception, // an exception reply to this request's function
    Short,     // fewer bytes than the answer needs, and nothing wrong so far
    Wrong,     // not an answer to this request (why says what differs)
};

struct Judgement {
    Verdict verdict = Verdict::Short;
    QVector<quint16> values; // Reply to a read
    int station = 0;         // the station that answered (Reply, Exception)
    int exceptionCode = 0;   // Exception
    QString why;             // Wrong: "station 2, not 1", "bad CRC", ...
    bool badCrc = false;     // Wrong: a whole reply whose CRC does not match
};

bool Answers(const Judgement &);

// The length of a reply PDU as its own bytes tell it (function, then the byte
// count of a read), -1 while they do not tell it yet.
int PduLengthOf(const QByteArray &pdu);

// Judges an RTU take (address, PDU, CRC) as the answer to the request.
Judgement JudgeRtu(const Request &, const QByteArray &take);
// Answers(JudgeRtu(...)), without saying why not.
bool AnswersRtu(const Request &, const QByteArray &take);

// Judges one MBAP frame (head and PDU) as the answer to the request sent with
// transaction id txid.
Judgement JudgeTcp(const Request &, quint16 txid, const QByteArray &frame);

// The length of the MBAP frame at the start of bytes, -1 while fewer than 7
// bytes are there, 0 when its header is no MBAP header (protocol id not 0, or a
// length outside 2..254).
int MbapFrameLength(const QByteArray &bytes);

struct ExchangeTiming {
    modbus::Framing line;   // RTU: the line's framing for its times
    int baud = 9600;        // RTU
    int timeoutMs = 300;    // the wait for the reply
    int quietMs = 20;       // silence after a failed try
    int byteTimeoutMs = 25; // silence inside one reply that ends it
    // RTU: a try that heard nothing has had a silent line since its request
    // went out, and that silence counts towards its quiet time (a scan's
    // probes, whose replies are judged by their station anyway).
    bool silenceCounts = false;
};

// The quiet time of a reply timeout: its margin over the reply's line time,
// at least 20 ms and 3.5 characters.
int QuietMs(int timeoutMs, int replyLineMs, int baud, const modbus::Framing &line);

// What happened on the line, since the exchange was made.
struct ExchangeCounts {
    int requests = 0;       // frames sent, retries included
    int discardedBytes = 0; // bytes that answered nothing: noise, late or foreign replies
    int staleReplies = 0;   // whole replies to an earlier request, dropped
    int timeouts = 0;       // tries with no valid reply in time
    int reopened = 0;       // TCP connections reopened
    int echoes = 0;         // RTU: the adapter's echoes of requests, skipped
    int suspects = 0;       // RTU: takes that copied an earlier one, asked again
    int secondAnswers = 0;  // RTU: answers that came to a request already answered
};

struct Outcome {
    // TwoAnswers: a request was answered twice (two modules on one station
    // address, or a repeater): what was taken since the last clean exchange
    // may belong to another request.
    // Echo: only the adapter's echo of the request came back.
    enum Kind { Ok, Exception, NoReply, Lost, Echo, TwoAnswers } kind = NoReply;
    // NoReply: what the last try heard.
    enum Heard { Nothing, BadCrc, Garbled } heard = Nothing;
    QVector<quint16> values;
    int station = 0;
    int exceptionCode = 0;
    int tries = 0;
    int err = 0;     // Lost: the errno
    QString why;     // NoReply: what the last try got, empty for nothing
    int lateMs = -1; // NoReply: how long after the request late replies came
};

// Whether the line echoes what is sent (an RS-485 adapter whose receiver
// stays on): Auto learns it from the first read on the connection.
enum class EchoMode { Auto, Yes, No };

// When the take of a raw exchange is complete.
struct RawRule {
    int timeoutMs = 300; // for the first byte
    int quietMs = 25;    // silence after a byte that ends the take
    int maxBytes = 256;
    // The length of the whole take as far as its bytes tell it; empty: the
    // take ends only when the line goes quiet.
    std::function<int(const QByteArray &)> length;
};

class RtuExchange;
class TcpExchange;

class Exchange {
public:
    Exchange(ByteLine *line, ExchangeClock *clock, Framing framing, EchoMode echo = EchoMode::Auto);
    ~Exchange();

    // One request with up to retries more tries, with the timing given.
    Outcome run(const Request &, const ExchangeTiming &, int retries);
    // RTU: one request frame (CRC included) under the same line rules, and
    // whatever came back, from any station: 0, or an errno.
    int raw(const QByteArray &frame, const RawRule &, const ExchangeTiming &, QByteArray *take);

    // RTU: waits the quiet time after the last reply taken; true when a
    // second answer to it came meanwhile.
    bool listen(const ExchangeTiming &);

    // RTU: when the line's silence after its last byte ends, on the clock's
    // scale; -1 when no silence is owed (TCP, or nothing went yet). The next
    // request waits for it anyway; a caller may sleep it out first.
    qint64 quietAtUs(const ExchangeTiming &) const;

    const ExchangeCounts &counts() const;
    Framing framing() const { return m_framing; }
    // RTU: the line echoes (learned, or set by EchoMode::Yes and seen).
    bool echoes() const;

private:
    Framing m_framing;
    std::unique_ptr<RtuExchange> m_rtu;
    std::unique_ptr<TcpExchange> m_tcp;
};

} // namespace connection
