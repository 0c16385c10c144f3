// The simulator's side of the line on arbitrary requests.
//
// The input is a sequence of records, each a control byte, a length and that
// many bytes. A record becomes a request (its CRC appended and its station
// set when the control byte asks for it), handed to the module model, then
// fed as one burst to a frame reader, and its reply passed through the fault
// injector. The module answers only well-formed frames meant for it, with a
// well-formed reply of the request's function or an exception; a value that
// it accepts reads back the same; two modules fed the same requests answer
// alike. The frame reader cuts frames exactly at the silences, and the fault
// injector sends the garbage and the reply it was asked to. The records'
// bytes are also one client's Modbus TCP stream to two modules behind the
// gateway, whose every reply answers its own request; and the whole input is
// a register image, refused by line or answered back value for value.
#include "check.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "sim/faults.h"
#include "sim/framereader.h"
#include "sim/gateway.h"
#include "sim/image.h"
#include "sim/linesettings.h"
#include "sim/moduleline.h"
#include "sim/modulemodel.h"

#include <QVector>
#include <cstdint>
#include <optional>

namespace {

constexpr quint8 kStation = 1; // the model's address at power-up

struct Record {
    quint8 control = 0;
    QByteArray bytes; // the request as sent
    std::optional<sim::ObservedLine> seen;
};

quint16 be16(const QByteArray &f, int at) { return quint16(quint8(f[at]) << 8 | quint8(f[at + 1])); }

QByteArray withCrc(const QByteArray &b) { return AppendCRC16(b); }

// control bits: 0x01 append the CRC, 0x02 set the station (0x04: to 00,
// else the module's own), 0x08 sent with the line settings of the next byte,
// 0x10 power the module off and on first; the top three bits advance the
// clock by that many 0.7 s steps.
QVector<Record> records(const uint8_t *data, size_t size)
{
    QVector<Record> out;
    size_t i = 0;
    while (i + 2 <= size && out.size() < 64) {
        Record r;
        r.control = data[i++];
        const size_t want = data[i++] % 48;
        const size_t len = std::min(want, size - i);
        r.bytes = QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(len));
        i += len;
        if ((r.control & 0x08) && i < size) {
            const quint8 line = data[i++];
            const std::optional<sim::LineSettings> l =
                sim::LineSettings::FromCodes(line % 13, (line >> 4) % 3, (line >> 6) % 3);
            if (l)
                r.seen = (line & 0x80) ? sim::ObservedLine::OnPty(*l) : sim::ObservedLine::Exactly(*l);
        }
        if ((r.control & 0x02) && !r.bytes.isEmpty())
            r.bytes[0] = char((r.control & 0x04) ? 0 : kStation);
        if (r.control & 0x01)
            r.bytes = withCrc(r.bytes);
        out << r;
    }
    return out;
}

// Registers whose accepted value the module keeps as it is: every read-write
// register but the line settings and station address, which are stored for
// the next restart.
bool readsBack(quint16 address)
{
    const module::Register *r = module::FindRegister(address);
    if (!r || !r->read || !r->write)
        return false;
    switch (r->encoding) {
    case module::Encoding::Unsigned:
    case module::Encoding::Code:
    case module::Encoding::SignedTenths:
        break;
    default:
        return false;
    }
    return r->base != module::reg::StationAddress && r->base != module::reg::BaudRate
           && r->base != module::reg::StopBits && r->base != module::reg::Parity;
}

void checkReply(sim::ModuleModel &m, const Record &rec, quint8 addressBefore, const QByteArray &reply)
{
    const QByteArray &f = rec.bytes;
    const auto detail = [&] {
        return QStringLiteral("request %1 reply %2").arg(fuzzcheck::Hex(f), fuzzcheck::Hex(reply));
    };
    const bool wellFormed = f.size() >= 4 && CheckFrameCRC(f, int(f.size()));
    const quint8 station = f.isEmpty() ? 0 : quint8(f[0]);
    if (!wellFormed || (station != 0 && station != addressBefore)) {
        FUZZ_CHECK(reply.isEmpty(), detail());
        return;
    }
    if (reply.isEmpty())
        return; // not heard at the line settings it was sent with
    FUZZ_CHECK(reply.size() >= 5 && CheckFrameCRC(reply, int(reply.size())), detail());
    FUZZ_CHECK(quint8(reply[0]) == addressBefore || quint8(reply[0]) == m.ActiveAddress(), detail());

    const auto function = quint8(f[1]);
    const auto answer = quint8(reply[1]);
    if (answer == (function | 0x80)) {
        FUZZ_CHECK(reply.size() == 5 && quint8(reply[2]) >= 1 && quint8(reply[2]) <= 4, detail());
        return;
    }
    FUZZ_CHECK(answer == function, detail());
    switch (function) {
    case 0x03: {
        FUZZ_CHECK(f.size() == 8, detail());
        const int count = be16(f, 4);
        FUZZ_CHECK(quint8(reply[2]) == 2 * count && reply.size() == 5 + 2 * count, detail());
        break;
    }
    case 0x06: {
        FUZZ_CHECK(f.size() == 8 && reply.size() == 8 && reply.mid(1, 5) == f.mid(1, 5), detail());
        const quint16 address = be16(f, 2);
        if (readsBack(address)) {
            const std::optional<quint16> v = m.ReadRegister(address);
            FUZZ_CHECK(v && *v == be16(f, 4), detail() + QStringLiteral(" reads back %1").arg(v ? int(*v) : -1));
        }
        break;
    }
    case 0x10: {
        FUZZ_CHECK(reply.size() == 8 && reply.mid(1, 5) == f.mid(1, 5), detail());
        const int start = be16(f, 2);
        const int count = be16(f, 4);
        FUZZ_CHECK(f.size() >= 9 + 2 * count, detail());
        for (int k = 0; k < count; ++k) {
            const auto address = quint16(start + k);
            if (!readsBack(address))
                continue;
            const std::optional<quint16> v = m.ReadRegister(address);
            FUZZ_CHECK(v && *v == be16(f, 7 + 2 * k),
                       detail() + QStringLiteral(" register %1 reads back %2").arg(address).arg(v ? int(*v) : -1));
        }
        break;
    }
    default:
        FUZZ_CHECK(false, detail()); // only the three functions are answered in kind
    }
}

void checkModel(const QVector<Record> &recs)
{
    qint64 nowA = 0;
    qint64 nowB = 0;
    sim::ModuleModel a(sim::ModuleConfig(), [&nowA] { return nowA; });
    sim::ModuleModel b(sim::ModuleConfig(), [&nowB] { return nowB; });
    for (const Record &r : recs) {
        nowA += qint64(r.control >> 5) * 700;
        nowB = nowA;
        if (r.control & 0x10) {
            a.PowerCycle();
            b.PowerCycle();
        }
        const quint8 before = a.ActiveAddress();
        const sim::ModuleModel::Outcome oa = a.Handle(r.bytes, r.seen);
        const sim::ModuleModel::Outcome ob = b.Handle(r.bytes, r.seen);
        FUZZ_CHECK(oa.reply == ob.reply && oa.heard == ob.heard,
                   QStringLiteral("request %1: replies %2 and %3")
                       .arg(fuzzcheck::Hex(r.bytes), fuzzcheck::Hex(oa.reply), fuzzcheck::Hex(ob.reply)));
        if (!oa.heard)
            FUZZ_CHECK(oa.reply.isEmpty(), fuzzcheck::Hex(r.bytes));
        checkReply(a, r, before, oa.reply);
    }
    for (const module::Register &reg : module::RegisterMap()) {
        for (int k = 0; k < reg.count; ++k)
            (void)a.ReadRegister(quint16(reg.base + k));
    }
    for (int relay = 0; relay < module::kRelays; ++relay)
        (void)a.RelayOn(relay);
    a.Tick();
}

// Each record's bytes arrive as one burst; a record whose clock step is odd
// comes after a silence longer than the frame gap, else within it.
void checkReader(const QVector<Record> &recs)
{
    const qint64 gap = sim::LineSettings().FrameGapUs();
    sim::FrameReader reader(gap);
    QVector<QByteArray> expected;
    QVector<sim::ReceivedFrame> got;
    qint64 now = 0;
    bool first = true;
    for (const Record &r : recs) {
        if (r.bytes.isEmpty())
            continue;
        const bool silence = first || ((r.control >> 5) & 1);
        now += silence ? gap + 1 + qint64(r.control & 0x1F) * 97 : (r.control & 0x1F) * (gap - 1) / 31;
        got += reader.Take(now);
        if (silence)
            expected << QByteArray();
        expected.last() += r.bytes;
        reader.Feed(r.bytes, now);
        FUZZ_CHECK(reader.Deadline() && *reader.Deadline() == now + gap, QString());
        first = false;
    }
    got += reader.Take(now + gap + 1);
    FUZZ_CHECK(!reader.Deadline(), QString());

    const auto detail = [&] {
        return QStringLiteral("%1 frames expected, %2 cut").arg(expected.size()).arg(got.size());
    };
    FUZZ_CHECK(got.size() == expected.size(), detail());
    for (int i = 0; i < got.size(); ++i) {
        const QByteArray &e = expected[i];
        const sim::ReceivedFrame &g = got[i];
        const QString d =
            detail()
            + QStringLiteral(": frame %1 %2 read as %3").arg(i).arg(fuzzcheck::Hex(e), fuzzcheck::Hex(g.bytes));
        FUZZ_CHECK(g.overflow == (e.size() > sim::FrameReader::kMaxFrame), d);
        if (g.overflow)
            FUZZ_CHECK(g.bytes.size() <= sim::FrameReader::kMaxFrame && e.startsWith(g.bytes), d);
        else
            FUZZ_CHECK(g.bytes == e, d);
    }
}

void checkFaults(const Record &r, const QByteArray &reply)
{
    sim::FaultOptions f;
    const quint8 c = r.control;
    f.noReply = c & 0x01;
    f.badCrc = c & 0x02;
    f.garbageBytes = (c & 0x04) ? int(r.bytes.size()) : 0;
    f.bursts = (c >> 3) & 0x07; // 0 counts as one
    f.extraDelayMs = (c & 0x40) ? 250 : 0;
    if (c & 0x80)
        f.replyStation = quint8(r.bytes.size());
    const int turnaround = 5;
    const QVector<sim::Burst> bursts = sim::ApplyFaults(reply, f, turnaround, c);

    QByteArray line;
    for (int i = 0; i < bursts.size(); ++i) {
        FUZZ_CHECK(!bursts[i].bytes.isEmpty(), QString());
        FUZZ_CHECK(bursts[i].delayMs == (i == 0 ? turnaround + f.extraDelayMs : f.burstGapMs), QString());
        line += bursts[i].bytes;
    }
    const bool replySent = !f.noReply && !reply.isEmpty();
    const int total = f.garbageBytes + (replySent ? int(reply.size()) : 0);
    const auto detail = [&] {
        return QStringLiteral("reply %1 control %2 sent %3")
            .arg(fuzzcheck::Hex(reply))
            .arg(c)
            .arg(fuzzcheck::Hex(line));
    };
    FUZZ_CHECK(line.size() == total, detail());
    FUZZ_CHECK(bursts.size() == (total == 0 ? 0 : std::clamp(f.bursts, 1, total)), detail());
    if (!replySent)
        return;
    const QByteArray sent = line.mid(f.garbageBytes);
    FUZZ_CHECK(CheckFrameCRC(sent, int(sent.size())) == !f.badCrc, detail());
    FUZZ_CHECK(quint8(sent[0]) == (f.replyStation ? *f.replyStation : quint8(reply[0])), detail());
    FUZZ_CHECK(sent.mid(1, sent.size() - 3) == reply.mid(1, reply.size() - 3), detail());
}

// The input as a register image: refused, or every register in it held by
// the module, which then answers a read of it with the value as given.
void checkImage(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<sim::RegisterImage> image =
        sim::ParseImage(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (!image) {
        FUZZ_CHECK(error.startsWith(QLatin1String("line ")), error);
        return;
    }
    sim::ModuleConfig c;
    c.image = *image;
    sim::ModuleModel m(c, [] { return qint64(0); });
    for (auto it = image->cbegin(); it != image->cend(); ++it) {
        FUZZ_CHECK(sim::HeldByModule(it.key()), QString::number(it.key(), 16));
        const std::optional<quint16> v = m.ReadRegister(it.key());
        FUZZ_CHECK(v && *v == it.value(), QStringLiteral("register %1 reads %2, the image says %3")
                                              .arg(it.key(), 4, 16, QLatin1Char('0'))
                                              .arg(v ? int(*v) : -1)
                                              .arg(it.value()));
    }
    for (int relay = 0; relay < module::kRelays; ++relay)
        (void)m.RelayOn(relay);
}

// The records' bytes as one client's TCP stream, in pieces, to two modules
// (stations 1 and 5) behind the gateway, through the fault gate. Every frame
// cut is whole; every reply is an MBAP frame for its own request; the reader
// never holds a whole frame; the faults hit the replies they are counted for.
void checkGateway(const QVector<Record> &recs)
{
    if (recs.isEmpty())
        return;
    sim::FaultOptions f;
    const quint8 c = recs.front().control;
    f.noReply = (c & 0x03) == 0x03;
    f.extraDelayMs = (c & 0x04) ? 30 : 0;
    if (c & 0x08)
        f.exceptionCode = quint8(1 + (c >> 5));
    f.garbageBytes = (c & 0x10) ? 3 : 0;
    if (c & 0x20)
        f.replyStation = 9;
    f.after = (c >> 6) & 1;
    f.count = (c & 0x80) ? 2 : -1;
    sim::FaultGate gate(f, 5);
    sim::ModuleConfig config;
    sim::ModuleLine line(config, {5}, [] { return qint64(0); });
    sim::MbapReader reader;
    int replies = 0, faulted = 0;
    for (const Record &r : recs) {
        reader.Feed(r.bytes);
        QByteArray request;
        QString why;
        for (;;) {
            const sim::MbapReader::Step step = reader.Next(&request, &why);
            if (step == sim::MbapReader::Step::NeedMore)
                break;
            if (step == sim::MbapReader::Step::Broken) {
                FUZZ_CHECK(request.size() == sim::kMbapHead && reader.Buffered() == 0, why);
                break;
            }
            const int length = be16(request, 4);
            FUZZ_CHECK(be16(request, 2) == 0 && length >= 2 && request.size() == 6 + length
                           && request.size() <= sim::kMaxMbapFrame,
                       fuzzcheck::Hex(request));
            const sim::FaultGate::Answer a = gate.Handle(line, sim::LineFrameOf(request), std::nullopt);
            const sim::GatewayReply g = sim::GatewayAnswer(request, a, f);
            const auto detail = [&] {
                return QStringLiteral("request %1 reply %2").arg(fuzzcheck::Hex(request), fuzzcheck::Hex(g.bytes));
            };
            if (a.replied) {
                FUZZ_CHECK(a.faulted == (replies >= f.after && (f.count < 0 || faulted < f.count) && f.Any()),
                           detail());
                ++replies;
                faulted += a.faulted ? 1 : 0;
            }
            const QByteArray reply = g.bytes.mid(g.faulted ? f.garbageBytes : 0);
            if (reply.isEmpty()) {
                FUZZ_CHECK(a.replied || a.heard, detail()); // no module: the gateway always answers
                continue;
            }
            FUZZ_CHECK(reply.size() >= 9 && reply.left(4) == request.left(4) && be16(reply, 4) == reply.size() - 6,
                       detail());
            // The gateway's own answer (0B: no module's reply came whole)
            // carries the unit asked; a fault acts on a module's reply only.
            const bool gatewayOwn =
                reply.size() == 9 && quint8(reply[7]) == (quint8(request[7]) | 0x80) && reply[8] == 0x0B;
            const bool otherUnit = g.faulted && f.replyStation && !gatewayOwn;
            FUZZ_CHECK(quint8(reply[6]) == (otherUnit ? *f.replyStation : quint8(request[6])), detail());
            const auto function = quint8(reply[7]);
            FUZZ_CHECK(function == quint8(request[7]) || function == (quint8(request[7]) | 0x80), detail());
            if (!a.heard && !a.replied)
                FUZZ_CHECK(reply.size() == 9 && function == (quint8(request[7]) | 0x80) && reply[8] == 0x0B, detail());
        }
        FUZZ_CHECK(reader.Buffered() < sim::kMaxMbapFrame, QString::number(reader.Buffered()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QVector<Record> recs = records(data, size);
    checkModel(recs);
    checkReader(recs);
    checkGateway(recs);
    checkImage(data, size);

    sim::ModuleModel m(sim::ModuleConfig(), [] { return qint64(0); });
    for (const Record &r : recs) {
        const QByteArray reply = m.HandleFrame(r.bytes);
        if (!reply.isEmpty())
            checkFaults(r, reply);
    }
    return 0;
}
