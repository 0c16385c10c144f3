// Faults that the simulator can put into its replies, for testing the tool's
// handling of a misbehaving line, and the one gate that every line of the
// simulator (a pty, a serial port, Modbus TCP) answers a request through.
#pragma once

#include "sim/moduleline.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

namespace sim {

struct FaultOptions {
    bool noReply = false;                // stay silent (garbage, if any, is still sent)
    int extraDelayMs = 0;                // on top of the turnaround
    bool badCrc = false;                 // the reply's CRC is wrong
    std::optional<quint8> exceptionCode; // answer every request with this exception
    int garbageBytes = 0;                // noise sent in front of the reply
    int bursts = 1;                      // the reply split into this many bursts
    int burstGapMs = 150;                // silence between bursts
    std::optional<quint8> replyStation;  // the reply carries this station address
    int count = -1;                      // faults apply to the first count replies; -1 all
    int after = 0;                       // the first `after` replies go out unfaulted

    bool Any() const
    {
        return noReply || extraDelayMs > 0 || badCrc || exceptionCode || garbageBytes > 0 || bursts > 1 || replyStation;
    }
};

// One piece of a reply: sent after delayMs of silence (counted from the end
// of the request for the first piece, from the previous piece otherwise).
struct Burst {
    int delayMs = 0;
    QByteArray bytes;
};

// A reply as the faults leave it, before the line frames it: the noise that
// goes in front, and the frame (station and CRC as faulted; empty with
// --no-reply). seed varies the noise.
struct ShapedReply {
    QByteArray noise;
    QByteArray frame;
};
ShapedReply ShapeReply(const QByteArray &reply, const FaultOptions &faults, quint32 seed);

// bytes in the faults' bursts: the first after the turnaround and the delay,
// the others after the burst gap; none for no bytes.
QVector<Burst> SplitIntoBursts(const QByteArray &bytes, const FaultOptions &faults, int turnaroundMs);

// Both of the above for a reply on a serial line (the noise, then the frame).
// The exception fault is applied by FaultGate, which builds the exception
// reply instead of carrying out the request.
QVector<Burst> ApplyFaults(const QByteArray &reply, const FaultOptions &faults, int turnaroundMs, quint32 seed);

// Decides reply by reply whether the faults apply (the first --fault-after
// replies go out as usual, then --fault-count of them are faulted) and
// answers a frame through the modules: carried out, or refused with the
// exception fault.
class FaultGate {
public:
    FaultGate(const FaultOptions &faults, int turnaroundMs);

    struct Answer {
        QString note;         // what the modules did, or why they stayed silent
        bool heard = false;   // a module on the line was addressed and understood
        bool replied = false; // the modules gave a reply (which the faults may still withhold)
        bool faulted = false; // the faults apply to this reply
        ShapedReply shaped;
    };
    Answer Handle(ModuleLine &line, const QByteArray &frame, const std::optional<ObservedLine> &seen);

    // bytes as they go out: split and delayed by the faults when faulted,
    // else after the turnaround in one piece.
    QVector<Burst> Bursts(const QByteArray &bytes, bool faulted) const;

    const FaultOptions &Options() const { return faults_; }

    // The faults that shape bytes only a serial line has, named for a refusal
    // on Modbus TCP; empty when there are none.
    static QString SerialOnly(const FaultOptions &faults);

private:
    FaultOptions faults_;
    int turnaroundMs_;
    int replies_ = 0; // every reply, faulted or not
    int faultedReplies_ = 0;
    quint32 seed_ = 1;
};

} // namespace sim
