// The master's exchange itself, over a line and a clock that the input
// drives: up to two requests on one connection (RTU or TCP framing, function
// 03, 06 or 16, a station), their timing and the line's echo setting, then
// pieces of bytes that arrive at the times the input gives, whatever was
// sent. The exchange never crashes, never waits past its bound, and returns a
// value only when the bytes that came hold a valid reply to that request
// carrying exactly that value; a reply byte for byte the same as the one
// taken for another request is believed only when asked again, and where
// the line echoes a write's echo is never its answer. The ledger's quick
// verdict (AnswersRtu) is the judge's own.
//
// Input: mode (framing, CRCs on the pieces, station, function, baud, a TCP
// close), value or count, address, timeout and retries, line (echo setting,
// whether a first request goes before, and which), then pieces: a delay and
// a length, and the bytes.
#include "check.h"
#include "master/exchange.h"
#include "master/scriptedline.h"
#include "modbus/frame.h"

#include <cstdint>

using namespace connection;

namespace {

// The protocol data unit a valid answer with this outcome carries, built
// here from the request alone (not by the exchange's own judge).
QByteArray AnswerPdu(const Request &req, const Outcome &o)
{
    QByteArray pdu;
    auto put16 = [&pdu](int v) {
        pdu.append(char((v >> 8) & 0xFF));
        pdu.append(char(v & 0xFF));
    };
    if (o.kind == Outcome::Exception) {
        pdu.append(char(req.function | 0x80));
        pdu.append(char(o.exceptionCode));
        return pdu;
    }
    pdu.append(char(req.function));
    if (req.function == 0x03) {
        pdu.append(char(2 * o.values.size()));
        for (const quint16 v : o.values)
            put16(v);
    } else {
        put16(req.address);
        put16(req.function == 0x06 ? req.values.value(0) : req.count);
    }
    return pdu;
}

// Whether some stretch of the bytes is that answer: RTU with its station (any
// but 0 for station 0) and CRC, TCP with protocol 0, its length, the unit and
// one of the transaction ids sent.
bool Carried(const Request &req, Framing framing, const QByteArray &bytes, const Outcome &o, int txids)
{
    const QByteArray pdu = AnswerPdu(req, o);
    for (int at = 0; at < bytes.size(); ++at) {
        if (framing == Framing::Rtu) {
            if (at + 3 + pdu.size() > bytes.size() || bytes.mid(at + 1, pdu.size()) != pdu)
                continue;
            const auto station = quint8(bytes.at(at));
            if (req.station == 0 ? station == 0 : station != req.station)
                continue;
            if (CheckFrameCRC(bytes.mid(at, 3 + pdu.size()), 3 + int(pdu.size())))
                return true;
        } else {
            if (at + 7 + pdu.size() > bytes.size() || bytes.mid(at + 7, pdu.size()) != pdu)
                continue;
            const QByteArray head = bytes.mid(at, 7);
            const int id = quint8(head.at(0)) << 8 | quint8(head.at(1));
            if (id >= 1 && id <= txids && head.at(2) == 0 && head.at(3) == 0 && quint8(head.at(4)) == 0
                && quint8(head.at(5)) == pdu.size() + 1 && quint8(head.at(6)) == req.station)
                return true;
        }
    }
    return false;
}

} // namespace

namespace {

// The frame that goes out for a request on RTU.
QByteArray RtuFrame(const Request &r) { return AppendCRC16(QByteArray(1, char(r.station)) + RequestPdu(r)); }

int CountOf(const std::vector<ScriptedLine::Sent> &sent, size_t from, const QByteArray &frame)
{
    int n = 0;
    for (size_t i = from; i < sent.size(); ++i)
        n += sent[i].bytes == frame ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const QByteArray in(reinterpret_cast<const char *>(data), int(size));
    const auto mode = quint8(in.at(0));
    const auto lineByte = quint8(in.at(4));
    const Framing framing = (mode & 1) ? Framing::Tcp : Framing::Rtu;
    const bool withCrc = mode & 2; // pieces get a CRC, so that whole frames are easy to reach
    Request req;
    req.station = quint8((mode >> 2) & 3); // 0 to 3; 0 is any station on RTU
    switch ((mode >> 4) & 3) {
    case 1:
        req.function = 0x06;
        req.values = {quint16(in.at(1))};
        break;
    case 2:
        req.function = 0x10;
        req.count = 1 + (quint8(in.at(1)) & 3);
        req.values = QVector<quint16>(req.count, quint16(in.at(1)));
        break;
    default:
        req.function = 0x03;
        req.count = 1 + (quint8(in.at(1)) & 7);
        break;
    }
    req.address = quint16(quint8(in.at(2)) << 4);
    // A first request of the same shape at the next address, or a write.
    const bool first = lineByte & 4;
    Request before = req;
    before.address = quint16(req.address + 1);
    if (lineByte & 8) {
        before.function = 0x06;
        before.count = 1;
        before.values = {quint16(in.at(1))};
    }
    const EchoMode echo = (lineByte & 3) == 1 ? EchoMode::Yes : (lineByte & 3) == 2 ? EchoMode::No : EchoMode::Auto;
    ExchangeTiming t;
    t.baud = (mode & 0x40) ? 115200 : 9600;
    t.timeoutMs = 20 + (quint8(in.at(3)) & 0x7F) * 2;
    t.quietMs = QuietMs(t.timeoutMs, 10, t.baud, t.line);
    t.byteTimeoutMs = 25;
    const int retries = quint8(in.at(3)) >> 7 ? 2 : 0;

    DrivenClock clock;
    ScriptedLine line(&clock);
    QByteArray all;
    qint64 at = clock.nowUs();
    for (int i = 5; i + 1 < in.size();) {
        at += qint64(quint8(in.at(i))) * 2000; // up to 510 ms between pieces
        const int n = quint8(in.at(i + 1)) & 0x3F;
        QByteArray piece = in.mid(i + 2, n);
        i += 2 + n;
        if (withCrc && framing == Framing::Rtu)
            piece = AppendCRC16(piece);
        all += piece;
        line.arrive(at, piece);
    }
    if (framing == Framing::Tcp && (mode & 0x80))
        line.closeAt(at + 1000);

    Exchange x(&line, &clock, framing, echo);
    const qint64 start = clock.nowUs();
    Outcome o0;
    if (first)
        o0 = x.run(before, t, retries);
    const size_t sentBefore = line.sent().size();
    const Outcome o = x.run(req, t, retries);

    // Every wait is bounded: the tries (one more for a take asked again, and
    // a learning read), the quiet after each, the bytes.
    const qint64 perRun = qint64(3 + retries) * (t.timeoutMs + t.quietMs + 20) * 1000;
    const qint64 bound = (first ? 2 : 1) * perRun + (at - start) + 10000000;
    FUZZ_CHECK(clock.nowUs() - start <= bound, QStringLiteral("took %1 us").arg(clock.nowUs() - start));
    FUZZ_CHECK(o.tries >= 1 && o.tries <= 2 + retries, QStringLiteral("%1 tries").arg(o.tries));
    FUZZ_CHECK(x.counts().discardedBytes <= all.size(),
               QStringLiteral("%1 discarded of %2").arg(x.counts().discardedBytes).arg(all.size()));
    if (o.kind == Outcome::Ok || o.kind == Outcome::Exception)
        FUZZ_CHECK(Carried(req, framing, all, o, x.counts().requests + x.counts().reopened + 1),
                   QStringLiteral("a value no reply carried: %1 from %2")
                       .arg(fuzzcheck::Hex(QByteArray()))
                       .arg(fuzzcheck::Hex(all.left(64))));
    if (o.kind == Outcome::Ok && req.function == 0x03)
        FUZZ_CHECK(o.values.size() == req.count, QStringLiteral("%1 values").arg(o.values.size()));
    else if (o.kind == Outcome::Ok || o.kind == Outcome::TwoAnswers)
        FUZZ_CHECK(o.values.isEmpty(), QStringLiteral("values for a write or for two answers"));
    if (framing != Framing::Rtu)
        return 0;
    // The ledger's quick verdict is the judge's, on every stretch of the bytes.
    for (int from = 0; from < qMin<int>(int(all.size()), 64); ++from)
        for (const Request &r : {req, before}) {
            const QByteArray stretch = all.mid(from, ReplyBytes(r, Framing::Rtu));
            FUZZ_CHECK(AnswersRtu(r, stretch) == Answers(JudgeRtu(r, stretch)),
                       QStringLiteral("the quick verdict differs on %1").arg(fuzzcheck::Hex(stretch)));
        }
    // A take equal to the one taken for the first request is believed only
    // when asked again.
    const bool answered = o.kind == Outcome::Ok || o.kind == Outcome::Exception;
    if (first && req.station != 0 && answered && (o0.kind == Outcome::Ok || o0.kind == Outcome::Exception)
        && AnswerPdu(before, o0) == AnswerPdu(req, o))
        FUZZ_CHECK(CountOf(line.sent(), sentBefore, RtuFrame(req)) >= 2,
                   QStringLiteral("a copy of the first reply believed: %1").arg(fuzzcheck::Hex(AnswerPdu(req, o))));
    // Where the line echoes, a function-06 write's answer came after its echo.
    if (echo == EchoMode::Yes && o.kind == Outcome::Ok && req.function == 0x06)
        FUZZ_CHECK(all.count(RtuFrame(req)) >= 2, QStringLiteral("an echo taken for the answer"));
    return 0;
}
