// What the gateway does with a client's request before the line sees it:
// which requests go out through the line's master, which the gateway answers
// itself with an exception, and which frames end the connection. No I/O.
#pragma once

#include "bridge/config.h"
#include "master/exchange.h"

#include <QByteArray>
#include <QString>

namespace bridge::gateway {

constexpr int kMbapHead = 7; // transaction, protocol, length, unit
// The longest MBAP frame: its head before the length, and a length of 254.
constexpr int kMaxMbapFrame = 6 + 254;

// A client's request as the gateway judged it.
struct Judged {
    enum Kind {
        Forward, // request goes out on the line
        Refuse,  // the gateway answers exception itself; the line is not touched
    } kind = Refuse;
    connection::Request request; // Forward
    quint8 exception = 0;        // Refuse
    QString why;                 // Refuse, for the log where it is worth one (empty: not logged)
    bool write = false;          // function 06 or 16
};

// Judges one whole MBAP frame (head and PDU; its protocol id and length
// already checked by the stream) for a client on a loopback address or not.
Judged Judge(const QByteArray &frame, GatewayConfig::Writes writes, bool localClient);

// True when a write of count registers from address touches the line
// settings (station address, baud rate, stop bits, parity), the restart or
// the communication reset: the bridge could not follow the module.
bool TouchesLineSettings(quint16 address, int count);

// The reply frame to request (its transaction id and unit) carrying pdu.
QByteArray ReplyFrame(const QByteArray &request, const QByteArray &pdu);
QByteArray ExceptionPdu(quint8 function, quint8 code);
// The PDU of a valid answer to request: the values of a read, the echo of a write.
QByteArray AnswerPdu(const connection::Request &request, const QVector<quint16> &values);

// Cuts MBAP frames out of one client's byte stream.
class MbapStream {
public:
    enum class Step { Frame, NeedMore, Broken };
    void feed(const QByteArray &bytes) { m_buffer += bytes; }
    // The next whole frame; Broken (why says what) for a head that is no MBAP
    // head: the stream has no frame boundaries any more. After NeedMore less
    // than one frame (kMaxMbapFrame) is buffered.
    Step next(QByteArray *frame, QString *why);
    int buffered() const { return int(m_buffer.size()); }

private:
    QByteArray m_buffer;
};

// A listen or peer address that only this machine reaches: 127.0.0.0/8, ::1,
// localhost, an IPv4-mapped loopback.
bool IsLoopbackHost(const QString &host);

} // namespace bridge::gateway
