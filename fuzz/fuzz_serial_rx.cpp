// The serial port object's receive path on arbitrary line traffic.
//
// The input is a script of three-byte steps for a scripted serial layer and
// the tick counter: bursts of up to 64 KB arriving, poll ticks after short
// and long waits (across the counter's wrap), hand-outs, read errors, closing
// and reopening. The object is held to the poll as the module's documentation
// states it: bytes from index 0 in arrival order, at most the store's 20480
// (what does not fit is dropped, never written beyond the store), a hand-out
// of everything since the last one or of the one stale byte, and OnComm
// exactly once after more than QuietTime of quiet.
#include "check.h"
#include "serial/ccomm.h"
#include "serial/fakesio.h"

#include <QList>
#include <cstdint>

namespace {

constexpr int kPort = 1;

// Bytes of the line: position i of the whole stream, so that any lost,
// doubled or reordered byte shows.
char lineByte(qint64 i) { return char((i * 131 + (i >> 8) * 7 + 17) & 0xFF); }

// The reference: what the object must have stored and raised.
struct Model {
    QList<QByteArray> queue; // chunks the scripted layer still holds
    bool open = true;
    QByteArray pending; // received since the last hand-out, as stored
    char stale = 0;     // first element of the store
    bool idle = true;
    quint32 lastRx = 0;
    int onComm = 0;

    // One poll at tick now: returns whether OnComm is due in it.
    bool poll(quint32 now)
    {
        int n = 0;
        if (open && !queue.isEmpty()) {
            QByteArray &c = queue.first();
            n = int(qMin(c.size(), qsizetype(cComm::kReadChunkSize)));
            const QByteArray got = c.left(n);
            c.remove(0, n);
            if (c.isEmpty())
                queue.removeFirst();
            const int room = cComm::kRxStoreSize - int(pending.size());
            const QByteArray kept = got.left(qMax(0, room));
            if (pending.isEmpty() && !kept.isEmpty())
                stale = kept.at(0);
            pending += kept;
        }
        if (n > 0) {
            idle = false;
            lastRx = now;
        }
        if (!idle && quint32(now - lastRx) > 100u) {
            idle = true;
            return true;
        }
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    quint32 tick = quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3];
    FakeSio lib;
    lib.presentPorts.insert(kPort);
    cComm comm(&lib, [&tick] { return tick; });
    int raised = 0;
    QObject::connect(&comm, &cComm::OnComm, [&raised] { ++raised; });
    FUZZ_CHECK(comm.OpenComm(kPort, 9600, 0, 0) == cComm::Opened, QString());

    Model m;
    qint64 streamAt = 0;
    for (size_t i = 4; i + 3 <= size; i += 3) {
        const quint8 op = data[i] % 7;
        const int arg = data[i + 1] << 8 | data[i + 2];
        const auto detail = [&] {
            return QStringLiteral("step %1 op %2 arg %3 tick %4: stored %5, expected %6")
                .arg((i - 4) / 3)
                .arg(op)
                .arg(arg)
                .arg(tick)
                .arg(comm.DataLen())
                .arg(m.pending.size());
        };
        switch (op) {
        case 0: { // a burst arrives, up to 64 KB
            QByteArray chunk(arg + 1, Qt::Uninitialized);
            for (char &c : chunk)
                c = lineByte(streamAt++);
            lib.queueRx(kPort, chunk);
            m.queue << chunk;
            break;
        }
        case 1:   // a poll after a short wait
        case 2: { // a poll after a long wait, possibly across the wrap
            tick += op == 1 ? quint32(arg & 0xFF) : quint32(arg) * 65537u;
            const int before = raised;
            comm.PollTick();
            const bool due = m.poll(tick);
            FUZZ_CHECK(raised - before == (due ? 1 : 0), detail());
            break;
        }
        case 3: { // the owner takes the bytes
            const QByteArray got = comm.GetData();
            if (m.pending.isEmpty())
                FUZZ_CHECK(got.size() == 1 && got.at(0) == m.stale, detail());
            else
                FUZZ_CHECK(got == m.pending, detail() + QStringLiteral(" handed out %1").arg(got.size()));
            FUZZ_CHECK(comm.DataLen() == 0, detail());
            m.pending.clear();
            break;
        }
        case 4: // read errors while nothing is queued
            lib.results.insert(QStringLiteral("sio_read"), -(arg % 3));
            break;
        case 5: // the port is closed, or opened again
            if (m.open) {
                comm.CloseComm();
                m.open = false;
            } else {
                FUZZ_CHECK(comm.OpenComm(kPort, 9600, 0, 0) == cComm::Opened, detail());
                m.open = true;
            }
            break;
        case 6: // several polls 50 ms apart, as the timer gives them
            for (int k = 0; k < (arg & 7) + 1; ++k) {
                tick += 50;
                const int before = raised;
                comm.PollTick();
                const bool due = m.poll(tick);
                FUZZ_CHECK(raised - before == (due ? 1 : 0), detail());
            }
            break;
        }
        FUZZ_CHECK(comm.DataLen() == m.pending.size() && comm.DataLen() <= cComm::kRxStoreSize, detail());
        FUZZ_CHECK(comm.PortOpen() == m.open, detail());
    }
    return 0;
}
