// The gateway's side of Modbus TCP, apart from the sockets: requests cut out
// of a client's byte stream, and the reply built from what the line behind
// the gateway carried back.
#pragma once

#include "sim/faults.h"

#include <QByteArray>
#include <QString>

namespace sim {

constexpr int kMbapHead = 7;               // transaction, protocol, length, unit
constexpr int kMaxMbapFrame = 6 + 1 + 253; // the head but the unit, the unit, the longest PDU

// Cuts MBAP frames out of one client's stream. It holds less than one
// frame as long as the caller takes every frame Next gives.
class MbapReader {
public:
    enum class Step { Frame, NeedMore, Broken };

    void Feed(const QByteArray &bytes) { buffer_ += bytes; }
    // The next whole frame into *frame. Broken, with the head in *frame and
    // the reason in *why, for a protocol id other than 0 or an impossible
    // length: the stream has no frame boundaries any more.
    Step Next(QByteArray *frame, QString *why);
    // Bytes of a frame not yet complete.
    int Buffered() const { return int(buffer_.size()); }

private:
    QByteArray buffer_;
};

// The frame the line carries for an MBAP request: its unit id and PDU, with a CRC.
QByteArray LineFrameOf(const QByteArray &request);

struct GatewayReply {
    QByteArray bytes;     // noise and the MBAP reply; empty: nothing goes back
    bool faulted = false; // sent in the faults' bursts
    QString note;         // the gateway's own doing, for the log
};

// What the gateway sends back for request once the line gave answer: the
// modules' reply with the request's transaction and unit id (--reply-station
// makes it another), or exception 0B when no module answered the unit id or
// the reply came back garbled.
GatewayReply GatewayAnswer(const QByteArray &request, const FaultGate::Answer &answer, const FaultOptions &faults);

} // namespace sim
