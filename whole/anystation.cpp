#include "whole/anystation.h"

#include "modbus/frame.h"
#include "modbus/frameview.h"
#include "module/registers.h"

namespace whole {

namespace {

// More than any reply: the rest of a take is not read.
constexpr int kMaxTake = 512;

AnyStationReply PortError(const QString &what)
{
    AnyStationReply r;
    r.answer = AnyStationAnswer::PortError;
    r.what = what;
    return r;
}

} // namespace

AnyStationReply JudgeAnyStationReply(const QByteArray &bytes, int count)
{
    AnyStationReply r;
    if (bytes.isEmpty())
        return r;
    // Two whole replies of one station: two modules on one address, or a
    // repeater; the module is there, and asking it by its station tells which.
    const int reply = 5 + 2 * count;
    if (int(bytes.size()) == 2 * reply && bytes.at(0) == bytes.at(reply)
        && JudgeAnyStationReply(bytes.left(reply), count).answer == AnyStationAnswer::Module
        && JudgeAnyStationReply(bytes.mid(reply), count).answer == AnyStationAnswer::Module)
        return JudgeAnyStationReply(bytes.left(reply), count);
    const modbus::FrameView f(bytes);
    const bool crc = CheckFrameCRC(bytes, int(bytes.size()));
    if (crc && bytes.size() == 5 + 2 * count && f.is(modbus::Function::ReadHoldingRegisters)
        && f.byteCount() == 2 * count) {
        r.answer = AnyStationAnswer::Module;
        r.station = *f.station();
        for (int i = 0; i < count; ++i)
            r.values << *f.registerAt(i);
        return r;
    }
    r.answer = AnyStationAnswer::Garbled;
    if (crc && f.isException() && f.exceptionCode())
        r.what =
            QStringLiteral("%1 from station %2").arg(connection::ExceptionText(*f.exceptionCode())).arg(*f.station());
    else
        r.what = QStringLiteral("%1 bytes that are no reply%2: %3")
                     .arg(bytes.size())
                     .arg(crc ? QString() : QStringLiteral(", bad CRC"))
                     .arg(BytesToHexText(bytes.left(16)) + (bytes.size() > 16 ? QStringLiteral(" ...") : QString()));
    return r;
}

AnyStationReply AskAnyStation(const connection::Settings &line, quint16 from, int count)
{
    // Every line setting as any other request has it; station 00 asked
    // raw, the reply taken until the line goes quiet.
    connection::Connection c(line);
    connection::Error e;
    if (!c.open(&e))
        return PortError(e.message);

    QByteArray request;
    request.append(char(module::kAnyStation));
    request.append(char(modbus::code(modbus::Function::ReadHoldingRegisters)));
    request.append(char(from >> 8));
    request.append(char(from & 0xFF));
    request.append(char(count >> 8));
    request.append(char(count & 0xFF));
    connection::TakeRule rule;
    rule.timeoutMs = line.timeoutMs >= 0 ? line.timeoutMs : connection::DefaultTimeoutMs(line.baud, 8 + 5 + 2 * count);
    rule.maxBytes = kMaxTake;
    QByteArray take;
    if (!c.exchange(request, &take, rule, &e))
        return PortError(e.message);
    return JudgeAnyStationReply(take, count);
}

} // namespace whole
