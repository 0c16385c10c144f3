/*
 * Client bytes enter through MbapStream, which cuts them into whole frames; Judge turns each frame
 * into either a request for the line or an exception code. The way back starts with AnswerPdu or
 * ExceptionPdu, and ReplyFrame puts the head of the client's own frame before the result. Only the
 * stream keeps state, its buffer; the other functions work from their arguments alone. Judge and
 * ReplyFrame index byte 6 unchecked, so they need a frame of at least seven bytes.
 */
#include "bridge/gateway/rules.h"

#include "modbus/codes.h"
#include "module/registers.h"

#include <arpa/inet.h>

#include <cstring>

namespace bridge::gateway {

namespace {

using modbus::Exception;
using modbus::Function;

// High byte first: 01 F4 gives 500. The quint8 casts keep bytes from 80 hex up from being
// sign-extended into the other half.
quint16 Word(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

void PutWord(QByteArray *b, quint16 v)
{
    b->append(char(v >> 8));
    b->append(char(v & 0xFF));
}

Judged Refused(Exception e, const QString &why = {})
{
    Judged j;
    j.kind = Judged::Refuse;
    j.exception = modbus::code(e);
    j.why = why;
    return j;
}

} // namespace

bool TouchesLineSettings(quint16 address, int count)
{
    // The counter is an int because a block may end at 0x10000: address 0xFFFE with count 2 stops
    // there, where a quint16 would wrap to 0 and never finish.
    for (int r = address; r < int(address) + count; ++r) {
        const auto a = quint16(r);
        if (module::IsLineSetting(a) || a == module::reg::Restart || a == module::reg::CommReset)
            return true;
    }
    return false;
}

Judged Judge(const QByteArray &frame, GatewayConfig::Writes writes, bool localClient)
{
    const auto unit = quint8(frame.at(6));
    const QByteArray pdu = frame.mid(kMbapHead);
    // An empty PDU becomes function 0, which falls through to IllegalFunction below.
    const quint8 function = pdu.isEmpty() ? 0 : quint8(pdu.at(0));
    if (unit == 0 || unit == 255)
        return Refused(Exception::GatewayPathUnavailable,
                       unit == 0 ? QStringLiteral("unit 0 refused: every module on the line would answer it")
                                 : QStringLiteral("unit 255 refused: the gateway has no registers of its own"));
    connection::Request r;
    r.station = unit;
    r.function = function;
    if (function == modbus::code(Function::ReadHoldingRegisters)) {
        if (pdu.size() != 5)
            return Refused(Exception::IllegalDataValue);
        r.address = Word(pdu, 1);
        r.count = Word(pdu, 3);
        // 125 registers make 250 data bytes, which with function and byte count still fit a
        // 253-byte PDU.
        if (r.count < 1 || r.count > 125)
            return Refused(Exception::IllegalDataValue);
        // Summed as int so it cannot wrap: address 0xFFFF with count 1 passes, with count 2 is
        // refused.
        if (int(r.address) + r.count > 0x10000)
            return Refused(Exception::IllegalDataAddress);
        Judged j;
        j.kind = Judged::Forward;
        j.request = r;
        return j;
    }
    if (function == modbus::code(Function::WriteSingleRegister)) {
        if (pdu.size() != 5)
            return Refused(Exception::IllegalDataValue);
        r.address = Word(pdu, 1);
        r.count = 1;
        r.values = {Word(pdu, 3)};
    } else if (function == modbus::code(Function::WriteMultipleRegisters)) {
        if (pdu.size() < 6)
            return Refused(Exception::IllegalDataValue);
        r.address = Word(pdu, 1);
        r.count = Word(pdu, 3);
        const int bytes = quint8(pdu.at(5));
        // The count, the byte count and the real size must agree: 2 registers need a byte count of
        // 4 and a PDU of 10 bytes.
        if (r.count < 1 || r.count > 123 || bytes != 2 * r.count || pdu.size() != 6 + bytes)
            return Refused(Exception::IllegalDataValue);
        if (int(r.address) + r.count > 0x10000)
            return Refused(Exception::IllegalDataAddress);
        for (int i = 0; i < r.count; ++i)
            r.values.append(Word(pdu, 6 + 2 * i));
    } else {
        // Only what the module itself serves goes to the line.
        return Refused(Exception::IllegalFunction);
    }
    // Reads have returned by now, so the write policy never affects them; a malformed write has
    // already got its data or address exception.
    if (writes == GatewayConfig::Writes::None)
        return Refused(Exception::IllegalFunction, QStringLiteral("write refused: this gateway takes no writes "
                                                                  "(gateway_writes = \"none\")"));
    if (writes == GatewayConfig::Writes::Local && !localClient)
        return Refused(Exception::IllegalFunction,
                       QStringLiteral("write refused: this gateway takes writes from loopback clients only "
                                      "(gateway_writes = \"local\")"));
    if (TouchesLineSettings(r.address, r.count))
        return Refused(Exception::IllegalFunction,
                       QStringLiteral("write refused: the line settings, the restart and the communication reset "
                                      "are not written through the gateway (the bridge could not follow the "
                                      "module); change the bridge's line first, or stop the bridge"));
    Judged j;
    j.kind = Judged::Forward;
    j.request = r;
    j.write = true;
    return j;
}

QByteArray ReplyFrame(const QByteArray &request, const QByteArray &pdu)
{
    QByteArray f = request.left(4); // transaction and protocol id
    // The length field counts the unit byte too: a 2-byte exception PDU gives 3.
    PutWord(&f, quint16(pdu.size() + 1));
    f.append(request.at(6));
    f.append(pdu);
    return f;
}

QByteArray ExceptionPdu(quint8 function, quint8 code)
{
    QByteArray p;
    p.append(char(function | modbus::kExceptionFlag));
    p.append(char(code));
    return p;
}

QByteArray AnswerPdu(const connection::Request &request, const QVector<quint16> &values)
{
    QByteArray p;
    p.append(char(request.function));
    if (request.function == modbus::code(Function::ReadHoldingRegisters)) {
        // Fits one byte because Judge caps a read at 125 registers, 250 bytes.
        p.append(char(2 * values.size()));
        for (quint16 v : values)
            PutWord(&p, v);
    } else if (request.function == modbus::code(Function::WriteSingleRegister)) {
        PutWord(&p, request.address);
        PutWord(&p, request.values.value(0));
    } else {
        // A multiple write is echoed as start address and count, without the values.
        PutWord(&p, request.address);
        PutWord(&p, quint16(request.count));
    }
    return p;
}

MbapStream::Step MbapStream::next(QByteArray *frame, QString *why)
{
    const int length = connection::MbapFrameLength(m_buffer);
    if (length < 0)
        return Step::NeedMore;
    if (length == 0) {
        *frame = m_buffer.left(kMbapHead);
        *why = QStringLiteral("no Modbus TCP header (protocol %1, length %2)")
                   .arg(Word(m_buffer, 2))
                   .arg(Word(m_buffer, 4));
        // With the boundary lost, the remaining bytes cannot be split into requests, so all of
        // them go.
        m_buffer.clear();
        return Step::Broken;
    }
    if (m_buffer.size() < length)
        return Step::NeedMore;
    *frame = m_buffer.left(length);
    // Bytes of a following frame stay buffered, so one feed may yield several frames: call again
    // until NeedMore.
    m_buffer.remove(0, length);
    return Step::Frame;
}

bool IsLoopbackHost(const QString &host)
{
    // Names are not resolved: any other host name ends up false.
    if (host == QLatin1String("localhost"))
        return true;
    QString h = host;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    const QByteArray text = h.toLatin1();
    in_addr v4;
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        static const in6_addr any = IN6ADDR_LOOPBACK_INIT;
        if (std::memcmp(&v6, &any, sizeof v6) == 0)
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace bridge::gateway
