// The judge of the exchange: which bytes answer which request, RTU and TCP.
#include "master/exchange.h"

#include "modbus/codes.h"
#include "modbus/frame.h"
#include "modbus/frameview.h"

#include <optional>

namespace connection {

namespace {

constexpr int kMbapHead = 7;        // transaction, protocol, length, unit
constexpr int kMaxMbapLength = 254; // unit and the largest PDU (253)

QString Hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// The prefix stays outside toUpper(), so 0x1a2b reads "0x1A2B" and not "0X1A2B".
QString Hex4(int v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

Judgement Short()
{
    Judgement j;
    j.verdict = Verdict::Short;
    return j;
}

// A take that does not answer: why, only when it is asked for (the ledger's
// matching asks many times a take and needs only the verdict).
class Wrong {
public:
    explicit Wrong(bool explain) : m_explain(explain) { }
    // The callable runs here, before the return, so the lambdas may capture the caller's locals by
    // reference.
    template <typename Why> Judgement operator()(Why why) const
    {
        Judgement j;
        j.verdict = Verdict::Wrong;
        if (m_explain)
            j.why = why();
        return j;
    }

private:
    bool m_explain;
};

// The answer's body: bytes from the station on (the unit id on TCP), with a
// CRC at the end on RTU. The station was judged by the caller. Where the
// length is exact (TCP), a body shorter than the answer is wrong, not short.
Judgement JudgeBody(const Request &req, const QByteArray &bytes, bool crc, bool exact, const Wrong &wrong)
{
    const modbus::FrameView f(bytes);
    const int tail = crc ? 2 : 0;
    // Checks length, then CRC, for an answer of size bytes without its CRC; nullopt means the body
    // is whole and its fields may be read. Reading 2 registers on RTU needs 7 + 2 = 9 bytes: 8 are
    // Short, 10 are Wrong, and 9 go on to the CRC.
    auto need = [&](int size) -> std::optional<Judgement> {
        auto length = [&] {
            return QStringLiteral("a reply of %1 bytes, its answer has %2").arg(f.size()).arg(size + tail);
        };
        if (f.size() < size + tail)
            return exact ? wrong(length) : Short();
        if (f.size() > size + tail)
            return wrong(length);
        if (crc && !CheckFrameCRC(bytes, f.size())) {
            Judgement j = wrong([] { return QStringLiteral("bad CRC in the reply"); });
            j.badCrc = true;
            return j;
        }
        return std::nullopt;
    };
    const auto fb = f.functionByte();
    if (!fb)
        return exact ? wrong([] { return QStringLiteral("a reply without a function"); }) : Short();
    // An exception carries the request's function with the flag set, 83 for 03, and is three
    // bytes: station, function and code.
    if (*fb == (req.function | modbus::kExceptionFlag)) {
        if (auto j = need(3))
            return *j;
        Judgement j;
        j.verdict = Verdict::Exception;
        j.station = *f.station();
        j.exceptionCode = *f.byteAt(2);
        return j;
    }
    // A wrong function is Wrong at once, however few bytes have come, as more of them could not
    // make it an answer.
    if (*fb != req.function) {
        if (*fb & modbus::kExceptionFlag)
            return wrong([&] {
                return QStringLiteral("an exception for function %1, not %2")
                    .arg(Hex2(*fb & ~modbus::kExceptionFlag), Hex2(req.function));
            });
        return wrong([&] { return QStringLiteral("function %1, not %2").arg(Hex2(*fb), Hex2(req.function)); });
    }
    Judgement j;
    j.station = *f.station();
    if (req.function == modbus::code(modbus::Function::ReadHoldingRegisters)) {
        const auto count = f.byteCount();
        if (!count)
            return exact ? wrong([] { return QStringLiteral("a reply without a byte count"); }) : Short();
        // Judged before the length, so a read of 1 register that gets byte count 4 is refused
        // after three bytes, without waiting for the rest.
        if (*count != 2 * req.count)
            return wrong([&] { return QStringLiteral("byte count %1, not %2").arg(*count).arg(2 * req.count); });
        if (auto w = need(3 + 2 * req.count))
            return *w;
        for (int i = 0; i < req.count; ++i)
            j.values << *f.registerAt(i);
    } else {
        // A write is answered with six bytes: station, function, address, and the value or
        // quantity. Once need() has passed, the optionals below hold values.
        if (auto w = need(6))
            return *w;
        // Function 06 echoes the value and 16 the quantity. An empty values list counts as 0, just
        // as RequestPdu sends it; the two must stay in step.
        const int second = req.function == modbus::code(modbus::Function::WriteSingleRegister)
                               ? (req.values.isEmpty() ? 0 : req.values.first())
                               : req.count;
        if (f.address() != req.address)
            return wrong([&] {
                return QStringLiteral("an echo of address %1, not %2").arg(Hex4(*f.address()), Hex4(req.address));
            });
        if (f.value() != second)
            return wrong([&] {
                return QStringLiteral("an echo of %1 %2, not %3")
                    .arg(req.function == modbus::code(modbus::Function::WriteSingleRegister)
                             ? QStringLiteral("value")
                             : QStringLiteral("quantity"))
                    .arg(*f.value())
                    .arg(second);
            });
    }
    j.verdict = Verdict::Reply;
    return j;
}

Judgement JudgeRtuAs(const Request &req, const QByteArray &take, const Wrong &wrong)
{
    const modbus::FrameView f(take);
    const auto station = f.station();
    if (!station)
        return Short();
    // Station 0 in the request accepts any other address, and the judgement then tells which
    // station it was. The first byte is enough to refuse a foreign reply.
    if (req.station == 0 ? *station == 0 : *station != req.station)
        return wrong([&] {
            return req.station == 0 ? QStringLiteral("a reply from station 0")
                                    : QStringLiteral("station %1, not %2").arg(*station).arg(req.station);
        });
    return JudgeBody(req, take, true, false, wrong);
}

// The caller makes sure that at + 1 is within the bytes. The casts to quint8 keep a byte of 80 or
// more from turning negative: 01 F4 gives 500.
quint16 Be16(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

} // namespace

// An exception counts as an answer, since the module did reply to this very request.
bool Answers(const Judgement &j) { return j.verdict == Verdict::Reply || j.verdict == Verdict::Exception; }

// A read reply of 03 04 gives 2 + 4 = 6, a lone 03 gives -1 until its byte count comes, and 83
// gives 2. Any other function is taken as a write's echo of 5 bytes.
int PduLengthOf(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return -1;
    const auto function = quint8(pdu.at(0));
    if (function & modbus::kExceptionFlag)
        return 2;
    if (function == modbus::code(modbus::Function::ReadHoldingRegisters))
        return pdu.size() < 2 ? -1 : 2 + quint8(pdu.at(1));
    return 5;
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
            // The byte count is a single byte, so count must not exceed 127 for it to fit. Values
            // missing from the list go out as 0, which keeps the frame as long as count says.
            pdu.append(char(2 * r.count));
            for (int i = 0; i < r.count; ++i)
                put16(i < r.values.size() ? r.values.at(i) : 0);
        }
    }
    return pdu;
}

int ReplyBytes(const Request &r, Framing framing)
{
    // For 2 registers the PDU has 6 bytes, which makes 9 on RTU with station and CRC, and 13 on
    // TCP, where the unit id is already part of the head.
    const int pdu = r.function == modbus::code(modbus::Function::ReadHoldingRegisters) ? 2 + 2 * r.count : 5;
    return framing == Framing::Rtu ? 1 + pdu + 2 : kMbapHead + pdu;
}

int RequestBytes(const Request &r, Framing framing)
{
    // Measured on the built PDU, so it follows RequestPdu: function 16 with 2 registers has 10
    // bytes, 13 on RTU and 17 on TCP.
    const int pdu = int(RequestPdu(r).size());
    return framing == Framing::Rtu ? 1 + pdu + 2 : kMbapHead + pdu;
}

Judgement JudgeRtu(const Request &req, const QByteArray &take) { return JudgeRtuAs(req, take, Wrong(true)); }

bool AnswersRtu(const Request &req, const QByteArray &take) { return Answers(JudgeRtuAs(req, take, Wrong(false))); }

int MbapFrameLength(const QByteArray &bytes)
{
    if (bytes.size() < kMbapHead)
        return -1;
    const int length = Be16(bytes, 4);
    if (Be16(bytes, 2) != 0 || length < 2 || length > kMaxMbapLength)
        return 0;
    // The length field counts from the unit id on, so the six bytes before it are added: a field
    // of 6 means a frame of 12.
    return 6 + length;
}

// Does not return Short: the frame has to be whole, and whatever is missing makes it Wrong. The
// transaction id is compared first after the size, so a reply to another request is reported as
// such.
Judgement JudgeTcp(const Request &req, quint16 txid, const QByteArray &frame)
{
    const Wrong wrong(true);
    if (frame.size() < kMbapHead)
        return wrong(
            [&] { return QStringLiteral("a reply of %1 bytes, shorter than its MBAP header").arg(frame.size()); });
    if (Be16(frame, 0) != txid)
        return wrong([&] { return QStringLiteral("transaction %1, not %2").arg(Be16(frame, 0)).arg(txid); });
    if (Be16(frame, 2) != 0)
        return wrong([&] { return QStringLiteral("protocol id %1, not 0").arg(Be16(frame, 2)); });
    const int length = Be16(frame, 4);
    if (length < 2 || length > kMaxMbapLength || 6 + length != frame.size())
        return wrong(
            [&] { return QStringLiteral("an MBAP length of %1 for %2 bytes").arg(length).arg(frame.size() - 6); });
    const int unit = quint8(frame.at(6));
    // Unlike on RTU, station 0 is no wildcard here: the unit id must be equal.
    if (unit != req.station)
        return wrong([&] { return QStringLiteral("unit id %1, not %2").arg(unit).arg(req.station); });
    // From byte 6, the unit id, the layout matches an RTU frame without its CRC, so both framings
    // share one judge.
    return JudgeBody(req, frame.mid(6), false, true, wrong);
}

} // namespace connection
