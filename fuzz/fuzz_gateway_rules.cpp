// The gateway's rules on a client's arbitrary byte stream: the MBAP stream
// cut into frames, each frame judged as the gateway's server does, and the
// reply built for it.
//
// The stream gives back exactly the bytes fed to it, frame by frame, each
// frame with protocol 0 and its own length, and never holds a whole frame
// once it asks for more; a broken head ends it. A request goes to the line
// only as function 03, 06 or 16 to units 1 to 254 within the register map,
// and then re-encodes to the very frame it came in; a write goes only where
// the gateway's writes and the client's kind allow it, and never to the line
// settings, the restart or the communication reset. Everything else gets
// exception 01, 02, 03 or 0A. Every reply carries the request's transaction,
// unit and function, and a length that matches its bytes. Nothing is read
// past a frame's end.
//
// Input: a byte for the gateway (writes local, any or none; the client on
// loopback or not), a byte for how the stream is cut into reads, then the
// client's bytes.
#include "check.h"
#include "bridge/gateway/rules.h"
#include "modbus/codes.h"
#include "module/registers.h"

#include <cstdint>
#include <cstring>
#include <memory>

using bridge::GatewayConfig;
using namespace bridge::gateway;

namespace {

quint16 Word(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

void PutWord(QByteArray *b, quint16 v)
{
    b->append(char(v >> 8));
    b->append(char(v & 0xFF));
}

// The request's PDU, built here from the judged request alone (not by the
// master's encoder).
QByteArray OwnPdu(const connection::Request &r)
{
    QByteArray p;
    p.append(char(r.function));
    PutWord(&p, r.address);
    if (r.function == 0x03) {
        PutWord(&p, quint16(r.count));
    } else if (r.function == 0x06) {
        PutWord(&p, r.values.value(0));
    } else {
        PutWord(&p, quint16(r.count));
        p.append(char(2 * r.values.size()));
        for (quint16 v : r.values)
            PutWord(&p, v);
    }
    return p;
}

bool TouchesProtected(const connection::Request &r)
{
    for (int a = r.address; a < int(r.address) + r.count; ++a) {
        const auto reg = quint16(a);
        if (module::IsLineSetting(reg) || reg == module::reg::Restart || reg == module::reg::CommReset)
            return true;
    }
    return false;
}

// A reply frame for request: same transaction, protocol 0, length of its
// bytes, same unit, pdu after the head.
void CheckReply(const QByteArray &request, const QByteArray &pdu, const QByteArray &reply)
{
    const auto detail = [&] { return fuzzcheck::Hex(request) + QStringLiteral(" -> ") + fuzzcheck::Hex(reply); };
    FUZZ_CHECK(reply.size() == kMbapHead + pdu.size(), detail());
    FUZZ_CHECK(reply.left(4) == request.left(4), detail());
    FUZZ_CHECK(Word(reply, 4) == pdu.size() + 1, detail());
    FUZZ_CHECK(reply.at(6) == request.at(6), detail());
    FUZZ_CHECK(reply.mid(kMbapHead) == pdu, detail());
}

// The frame in a buffer of exactly its size, not copied again: a read past
// its end is AddressSanitizer's finding.
void CheckFrame(const QByteArray &taken, GatewayConfig::Writes writes, bool local)
{
    const std::unique_ptr<char[]> exact(new char[size_t(taken.size())]);
    std::memcpy(exact.get(), taken.constData(), size_t(taken.size()));
    const QByteArray frame = QByteArray::fromRawData(exact.get(), taken.size());
    // Named only when an invariant breaks.
    const auto detail = [&frame] { return fuzzcheck::Hex(frame); };
    // What the stream hands on: a whole MBAP frame of its own length.
    FUZZ_CHECK(frame.size() >= kMbapHead + 1 && frame.size() <= kMaxMbapFrame, detail());
    FUZZ_CHECK(Word(frame, 2) == 0, detail());
    FUZZ_CHECK(Word(frame, 4) + 6 == frame.size(), detail());

    const auto unit = quint8(frame.at(6));
    const auto function = quint8(frame.at(kMbapHead));
    const Judged j = Judge(frame, writes, local);
    if (j.kind == Judged::Refuse) {
        static const quint8 own[] = {0x01, 0x02, 0x03, 0x0A};
        bool known = false;
        for (quint8 c : own)
            known = known || j.exception == c;
        FUZZ_CHECK(known, detail() + QStringLiteral(" exception ") + QString::number(j.exception));
        const QByteArray pdu = ExceptionPdu(function, j.exception);
        FUZZ_CHECK(pdu.size() == 2 && quint8(pdu.at(0)) == (function | 0x80) && quint8(pdu.at(1)) == j.exception,
                   detail());
        CheckReply(frame, pdu, ReplyFrame(frame, pdu));
        return;
    }
    const connection::Request &r = j.request;
    FUZZ_CHECK(unit >= 1 && unit <= 254 && r.station == unit, detail());
    FUZZ_CHECK(r.function == function, detail());
    FUZZ_CHECK(r.function == 0x03 || r.function == 0x06 || r.function == 0x10, detail());
    FUZZ_CHECK(j.write == (r.function != 0x03), detail());
    FUZZ_CHECK(r.count >= 1 && r.count <= (r.function == 0x10 ? 123 : 125), detail());
    FUZZ_CHECK(int(r.address) + r.count <= 0x10000, detail());
    FUZZ_CHECK(r.function == 0x03 ? r.values.isEmpty() : r.values.size() == r.count, detail());
    // A write goes out only where it may.
    if (j.write) {
        FUZZ_CHECK(writes != GatewayConfig::Writes::None, detail());
        FUZZ_CHECK(writes == GatewayConfig::Writes::Any || local, detail());
        FUZZ_CHECK(!TouchesProtected(r), detail());
    }
    // What goes to the line is what came: the frame re-encodes byte for byte.
    const QByteArray again = ReplyFrame(frame, OwnPdu(r));
    FUZZ_CHECK(again == frame, detail() + QStringLiteral(" re-encoded ") + fuzzcheck::Hex(again));

    // The answer to it, with values taken from the frame's own bytes.
    QVector<quint16> values;
    if (r.function == 0x03) {
        for (int i = 0; i < r.count; ++i)
            values.append(quint16(quint8(frame.at(i % frame.size())) * 257 + i));
    }
    const QByteArray pdu = AnswerPdu(r, values);
    if (r.function == 0x03) {
        FUZZ_CHECK(pdu.size() == 2 + 2 * r.count && quint8(pdu.at(1)) == 2 * r.count, detail());
        for (int i = 0; i < r.count; ++i)
            FUZZ_CHECK(Word(pdu, 2 + 2 * i) == values.at(i), detail());
    } else {
        // A write's answer echoes its address and its value or count.
        FUZZ_CHECK(pdu == OwnPdu(r).left(5), detail() + QStringLiteral(" answer ") + fuzzcheck::Hex(pdu));
    }
    FUZZ_CHECK(quint8(pdu.at(0)) == function, detail());
    const QByteArray reply = ReplyFrame(frame, pdu);
    CheckReply(frame, pdu, reply);
    FUZZ_CHECK(reply.size() <= kMaxMbapFrame, detail());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const GatewayConfig::Writes kWrites[] = {GatewayConfig::Writes::Local, GatewayConfig::Writes::Any,
                                                    GatewayConfig::Writes::None};
    const GatewayConfig::Writes writes = kWrites[data[0] % 3];
    const bool local = (data[0] & 0x04) != 0;
    unsigned cut = data[1];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    MbapStream stream;
    QByteArray taken; // every frame the stream gave, in order
    int fed = 0;
    bool broken = false;
    while (fed < bytes.size() && !broken) {
        // Reads of 1 to 32 bytes, as the cut byte's bits say.
        const int n = std::min(int(bytes.size()) - fed, int(1 + (cut & 0x1F)));
        cut = cut * 37 + 11;
        stream.feed(bytes.mid(fed, n));
        fed += n;
        for (;;) {
            QByteArray frame;
            QString why;
            const MbapStream::Step step = stream.next(&frame, &why);
            if (step == MbapStream::Step::NeedMore)
                break;
            if (step == MbapStream::Step::Broken) {
                FUZZ_CHECK(!why.isEmpty(), fuzzcheck::Hex(bytes));
                FUZZ_CHECK(stream.buffered() == 0, fuzzcheck::Hex(bytes));
                broken = true;
                break;
            }
            taken += frame;
            CheckFrame(frame, writes, local);
        }
        // Never a whole frame left behind while the stream asks for more.
        FUZZ_CHECK(broken || stream.buffered() < kMaxMbapFrame, QString::number(stream.buffered()));
    }
    if (!broken) {
        // Nothing lost, nothing made up: the frames and what waits are the input.
        FUZZ_CHECK(taken.size() + stream.buffered() == bytes.size(), fuzzcheck::Hex(bytes));
        FUZZ_CHECK(bytes.startsWith(taken), fuzzcheck::Hex(bytes));
    } else {
        FUZZ_CHECK(bytes.startsWith(taken), fuzzcheck::Hex(bytes));
    }
    return 0;
}
