#include "sim/faults.h"

#include "modbus/frame.h"

#include <algorithm>

namespace sim {

namespace {

void resealCrc(QByteArray &frame)
{
    if (frame.size() < 3)
        return;
    frame = AppendCRC16(frame.left(frame.size() - 2));
}

} // namespace

QVector<Burst> ApplyFaults(const QByteArray &reply, const FaultOptions &faults, int turnaroundMs, quint32 seed)
{
    QByteArray bytes;
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < faults.garbageBytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xFF));
    }
    if (!faults.noReply && !reply.isEmpty()) {
        QByteArray r = reply;
        if (faults.replyStation) {
            r[0] = char(*faults.replyStation);
            resealCrc(r);
        }
        if (faults.badCrc)
            r[r.size() - 1] = char(r.at(r.size() - 1) ^ 0x5A);
        bytes.append(r);
    }
    QVector<Burst> out;
    if (bytes.isEmpty())
        return out;
    const int pieces = std::clamp(faults.bursts, 1, int(bytes.size()));
    int at = 0;
    for (int i = 0; i < pieces; ++i) {
        const int end = int(qint64(bytes.size()) * (i + 1) / pieces);
        Burst b;
        b.delayMs = i == 0 ? turnaroundMs + faults.extraDelayMs : faults.burstGapMs;
        b.bytes = bytes.mid(at, end - at);
        at = end;
        out << b;
    }
    return out;
}

} // namespace sim
