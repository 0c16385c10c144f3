// The exchange rule: which bytes are taken as the reply to a request, and
// what happens on the line after a try that got none, over a driven line and
// clock (a module that answers late, noise, a gateway).
#include "master/exchange.h"
#include "master/scriptedline.h"

#include "modbus/frame.h"
#include "modbus/linetime.h"

#include <QtTest>

#include <memory>

using namespace connection;

namespace {

QByteArray Hex(const char *text) { return HexTextToBytes(QString::fromLatin1(text)).bytes; }
QByteArray Crc(const char *text) { return AppendCRC16(Hex(text)); }

Request Read(int station, int address, int count)
{
    Request r;
    r.station = quint8(station);
    r.function = 0x03;
    r.address = quint16(address);
    r.count = count;
    return r;
}

Request Write06(int address, int value)
{
    Request r;
    r.function = 0x06;
    r.address = quint16(address);
    r.values = {quint16(value)};
    return r;
}

Request Write16(int address, const QVector<quint16> &values)
{
    Request r;
    r.function = 0x10;
    r.address = quint16(address);
    r.count = int(values.size());
    r.values = values;
    return r;
}

// What the module holds at a register: distinct for every address.
quint16 RegisterValue(int address) { return quint16(1000 + 3 * address); }

// A module on the driven line: answers every request lateUs after it went
// out, with RegisterValue for reads and the echo for writes. One that queues
// takes a request that came while it was busy only once its reply is out
// (as the simulator does), so each late reply comes later than the last.
ScriptedLine::Responder Module(Framing framing, qint64 lateUs, bool queues = false)
{
    auto busyUntil = std::make_shared<qint64>(0);
    return [framing, lateUs, queues, busyUntil](const QByteArray &frame,
                                                qint64 sent) -> std::vector<ScriptedLine::Arrival> {
        const qint64 at = queues ? qMax(sent, *busyUntil) : sent;
        *busyUntil = at + lateUs + 3000; // the reply's own line time, about

        const int head = framing == Framing::Rtu ? 0 : 6;
        const QByteArray body = frame.mid(head, framing == Framing::Rtu ? frame.size() - 2 : -1);
        if (body.size() < 6)
            return {};
        QByteArray reply = body.left(2);
        const int address = quint8(body.at(2)) << 8 | quint8(body.at(3));
        const int count = quint8(body.at(4)) << 8 | quint8(body.at(5));
        if (quint8(body.at(1)) == 0x03) {
            reply.append(char(2 * count));
            for (int i = 0; i < count; ++i) {
                reply.append(char(RegisterValue(address + i) >> 8));
                reply.append(char(RegisterValue(address + i) & 0xFF));
            }
        } else {
            reply.append(body.mid(2, 4));
        }
        if (framing == Framing::Rtu)
            return {{at + lateUs, AppendCRC16(reply)}};
        QByteArray mbap = frame.left(4);
        mbap.append(char(reply.size() >> 8));
        mbap.append(char(reply.size() & 0xFF));
        return {{at + lateUs, mbap + reply}};
    };
}

ExchangeTiming Timing(int timeoutMs, int quietMs)
{
    ExchangeTiming t;
    t.baud = 115200;
    t.timeoutMs = timeoutMs;
    t.quietMs = quietMs;
    t.byteTimeoutMs = 25;
    return t;
}

QVector<quint16> Expected(const Request &r)
{
    QVector<quint16> v;
    for (int i = 0; i < r.count; ++i)
        v << RegisterValue(r.address + i);
    return v;
}


// A line at 115200 with faults of its own: an adapter that echoes each
// request, a module (or none) that answers 2 ms after the request is
// through, and a second answer (a repeater, or a second module on the same
// address) some time after the first.
struct LineFaults {
    bool echo = false;
    bool module = true;
    qint64 secondAfterUs = -1; // -1: none; 0: right after the first, at line pace
    bool secondDiffers = false; // the second module holds other values
    bool sameValues = false;    // every register holds the same value
};

qint64 LineUs(int bytes) { return modbus::FrameMicroseconds(115200, modbus::Framing{}, bytes); }

QByteArray RtuReply(const QByteArray &frame, quint16 (*value)(int))
{
    QByteArray reply = frame.left(2);
    const int address = quint8(frame.at(2)) << 8 | quint8(frame.at(3));
    const int count = quint8(frame.at(4)) << 8 | quint8(frame.at(5));
    if (quint8(frame.at(1)) == 0x03) {
        reply.append(char(2 * count));
        for (int i = 0; i < count; ++i) {
            reply.append(char(value(address + i) >> 8));
            reply.append(char(value(address + i) & 0xFF));
        }
    } else {
        reply.append(frame.mid(2, 4));
    }
    return AppendCRC16(reply);
}

quint16 SameValue(int) { return 7; }
quint16 OtherModuleValue(int address) { return quint16(RegisterValue(address) + 1); }

ScriptedLine::Responder FaultyLine(const LineFaults &f)
{
    return [f](const QByteArray &frame, qint64 sent) -> std::vector<ScriptedLine::Arrival> {
        std::vector<ScriptedLine::Arrival> out;
        const qint64 through = sent + LineUs(int(frame.size()));
        if (f.echo)
            out.push_back({through, frame});
        if (!f.module)
            return out;
        const QByteArray reply = RtuReply(frame, f.sameValues ? SameValue : RegisterValue);
        const qint64 at = through + 2000 + LineUs(int(reply.size()));
        out.push_back({at, reply});
        if (f.secondAfterUs >= 0) {
            const QByteArray second = f.secondDiffers ? RtuReply(frame, OtherModuleValue) : reply;
            out.push_back({at + qMax(f.secondAfterUs, LineUs(int(second.size()))), second});
        }
        return out;
    };
}

// Reads of a few shapes at distinct addresses, with function-06 writes among
// them, the first request a write.
QVector<Request> MixedRequests(int n)
{
    QVector<Request> asks;
    for (int i = 0; i < n; ++i)
        asks << (i % 6 == 0 ? Write06(0x300 + i, i) : Read(1, 0x10 * i, i % 4 == 3 ? 2 : 4));
    return asks;
}

} // namespace

Q_DECLARE_METATYPE(connection::Request)
Q_DECLARE_METATYPE(connection::EchoMode)
Q_DECLARE_METATYPE(connection::Verdict)
Q_DECLARE_METATYPE(connection::Framing)

class TestExchange : public QObject {
    Q_OBJECT

private slots:
    void judgesRtu_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("take");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("why");
        const Request read2 = Read(1, 0x28, 2);
        QTest::newRow("the reply") << read2 << Crc("01 03 04 00 FA 01 2C") << Verdict::Reply << QString();
        QTest::newRow("another station") << read2 << Crc("02 03 04 00 FA 01 2C") << Verdict::Wrong
                                         << "station 2, not 1";
        QTest::newRow("another function") << read2 << Crc("01 04 04 00 FA 01 2C") << Verdict::Wrong
                                          << "function 04, not 03";
        QTest::newRow("byte count of another quantity") << read2 << Crc("01 03 02 00 FA") << Verdict::Wrong
                                                        << "byte count 2, not 4";
        QTest::newRow("its exception") << read2 << Crc("01 83 02") << Verdict::Exception << QString();
        QTest::newRow("an exception for another function") << read2 << Crc("01 86 02") << Verdict::Wrong
                                                           << "an exception for function 06, not 03";
        QByteArray bad = Crc("01 03 04 00 FA 01 2C");
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
        QTest::newRow("bad CRC") << read2 << bad << Verdict::Wrong << "bad CRC in the reply";
        QTest::newRow("cut") << read2 << Crc("01 03 04 00 FA 01 2C").left(6) << Verdict::Short << QString();
        QTest::newRow("too long") << read2 << Crc("01 03 04 00 FA 01 2C") + Hex("00") << Verdict::Wrong
                                  << "a reply of 10 bytes, its answer has 9";
        QTest::newRow("station 00: any station") << Read(0, 0x28, 1) << Crc("07 03 02 00 FA") << Verdict::Reply
                                                 << QString();
        QTest::newRow("station 00: not from 00") << Read(0, 0x28, 1) << Crc("00 03 02 00 FA") << Verdict::Wrong
                                                 << "a reply from station 0";
        QTest::newRow("06 echo") << Write06(0x30, 15) << Crc("01 06 00 30 00 0F") << Verdict::Reply << QString();
        QTest::newRow("06 echo of another address") << Write06(0x30, 15) << Crc("01 06 00 31 00 0F")
                                                    << Verdict::Wrong << "an echo of address 0x0031, not 0x0030";
        QTest::newRow("06 echo of another value") << Write06(0x30, 15) << Crc("01 06 00 30 00 0E") << Verdict::Wrong
                                                  << "an echo of value 14, not 15";
        QTest::newRow("16 echo") << Write16(0x40, {1, 2, 3}) << Crc("01 10 00 40 00 03") << Verdict::Reply
                                 << QString();
        QTest::newRow("16 echo of another quantity") << Write16(0x40, {1, 2, 3}) << Crc("01 10 00 40 00 02")
                                                     << Verdict::Wrong << "an echo of quantity 2, not 3";
        QTest::newRow("a read reply to a write") << Write06(0x30, 15) << Crc("01 03 02 00 0F") << Verdict::Wrong
                                                 << "function 03, not 06";
    }
    void judgesRtu()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, take);
        QFETCH(Verdict, verdict);
        QFETCH(QString, why);
        const Judgement j = JudgeRtu(request, take);
        QCOMPARE(j.verdict, verdict);
        QCOMPARE(j.why, why);
        if (verdict == Verdict::Reply && request.function == 0x03) {
            QCOMPARE(j.values.size(), request.count);
            QCOMPARE(j.values.first(), quint16(0xFA));
        }
        if (verdict == Verdict::Exception)
            QCOMPARE(j.exceptionCode, 2);
    }

    void judgesTcp_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("why");
        QTest::newRow("the reply") << Hex("00 07 00 00 00 05 01 03 02 00 FA") << Verdict::Reply << QString();
        QTest::newRow("another transaction") << Hex("00 06 00 00 00 05 01 03 02 00 FA") << Verdict::Wrong
                                             << "transaction 6, not 7";
        QTest::newRow("protocol 1") << Hex("00 07 00 01 00 05 01 03 02 00 FA") << Verdict::Wrong
                                    << "protocol id 1, not 0";
        QTest::newRow("another unit") << Hex("00 07 00 00 00 05 02 03 02 00 FA") << Verdict::Wrong
                                      << "unit id 2, not 1";
        QTest::newRow("length 0") << Hex("00 07 00 00 00 00 01 03 02 00 FA") << Verdict::Wrong
                                  << "an MBAP length of 0 for 5 bytes";
        QTest::newRow("length 255") << Hex("00 07 00 00 00 FF 01 03 02 00 FA") << Verdict::Wrong
                                    << "an MBAP length of 255 for 5 bytes";
        QTest::newRow("length 65535") << Hex("00 07 00 00 FF FF 01 03 02 00 FA") << Verdict::Wrong
                                      << "an MBAP length of 65535 for 5 bytes";
        QTest::newRow("length short of the PDU") << Hex("00 07 00 00 00 04 01 03 02 00") << Verdict::Wrong
                                                 << "a reply of 4 bytes, its answer has 5";
        QTest::newRow("its exception") << Hex("00 07 00 00 00 03 01 83 02") << Verdict::Exception << QString();
        QTest::newRow("byte count") << Hex("00 07 00 00 00 05 01 03 04 00 FA") << Verdict::Wrong
                                    << "byte count 4, not 2";
    }
    void judgesTcp()
    {
        QFETCH(QByteArray, frame);
        QFETCH(Verdict, verdict);
        QFETCH(QString, why);
        const Judgement j = JudgeTcp(Read(1, 0x28, 1), 7, frame);
        QCOMPARE(j.verdict, verdict);
        QCOMPARE(j.why, why);
    }

    void mbapFrameLength()
    {
        QCOMPARE(MbapFrameLength(Hex("00 01 00 00 00")), -1);
        QCOMPARE(MbapFrameLength(Hex("00 01 00 00 00 05 01")), 11);
        QCOMPARE(MbapFrameLength(Hex("00 01 00 00 00 00 01")), 0);
        QCOMPARE(MbapFrameLength(Hex("00 01 00 00 00 FF 01")), 0);
        QCOMPARE(MbapFrameLength(Hex("00 01 00 00 FF FF 01")), 0);
        QCOMPARE(MbapFrameLength(Hex("00 01 00 02 00 05 01")), 0);
    }

    // A module that answers every request the same time late, from on time
    // to far beyond the timeout and the quiet time: each of several reads
    // of the same size gets its own registers or no value at all, never
    // another request's; a module that answers in time always gets read.
    void lateModuleNeverGivesAnotherReply_data()
    {
        QTest::addColumn<Framing>("framing");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("queues");
        for (const Framing f : {Framing::Rtu, Framing::Tcp})
            for (const bool queues : {false, true}) {
                const char *name = f == Framing::Rtu ? "rtu" : "tcp";
                for (int late = 0; late <= 1200; late += (late >= 80 && late <= 260) ? 1 : 10)
                    QTest::addRow("%s%s %d ms", name, queues ? " queueing" : "", late) << f << late << queues;
            }
    }
    void lateModuleNeverGivesAnotherReply()
    {
        QFETCH(Framing, framing);
        QFETCH(int, lateMs);
        QFETCH(bool, queues);
        DrivenClock clock;
        ScriptedLine line(&clock);
        line.setResponder(Module(framing, qint64(lateMs) * 1000, queues));
        Exchange x(&line, &clock, framing);
        const ExchangeTiming t = Timing(100, 70);
        const QVector<Request> asks{Read(1, 0x10, 4), Read(1, 0x20, 4), Read(1, 0x30, 8), Read(1, 0x40, 4),
                                    Write06(0x40, 7),  Read(1, 0x50, 4), Read(1, 0x60, 8), Read(1, 0x70, 8),
                                    Read(1, 0x80, 4),  Read(1, 0x90, 4)};
        int ok = 0;
        for (const Request &r : asks) {
            const Outcome o = x.run(r, t, 2);
            if (o.kind == Outcome::Ok) {
                ++ok;
                if (r.function == 0x03)
                    QCOMPARE(o.values, Expected(r));
            } else {
                QCOMPARE(o.kind, Outcome::NoReply);
                QVERIFY(o.values.isEmpty());
            }
        }
        if (lateMs < 90) // the reply and its line time within the timeout
            QCOMPARE(ok, int(asks.size()));
    }

    // The documented limit: a reply later than 5 s after its request, from a
    // module not seen late lately, is no longer owed. A module always that
    // late (6 s, 10 s) gives no value at all: its replies pay the requests
    // still owed or fall in the quiet times. One reply that late among
    // prompt ones mostly shows as a second answer (the request it fell in
    // gets its own answer too), but may stand for one later request of its
    // shape: at most one value is wrong.
    void repliesLaterThanTheOwedWindow_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("always");
        QTest::addColumn<int>("gapMs");
        for (const int late : {6000, 10000})
            for (const bool always : {true, false})
                for (int gap = 0; gap < 1500; gap += 73)
                    QTest::addRow("%d ms late, %s, %d ms apart", late, always ? "always" : "once", gap)
                        << late << always << gap;
    }
    void repliesLaterThanTheOwedWindow()
    {
        QFETCH(int, lateMs);
        QFETCH(bool, always);
        QFETCH(int, gapMs);
        DrivenClock clock;
        ScriptedLine line(&clock);
        const auto prompt = Module(Framing::Rtu, 3000);
        const auto late = Module(Framing::Rtu, qint64(lateMs) * 1000);
        int frames = 0;
        line.setResponder([&](const QByteArray &frame, qint64 at) {
            return always || ++frames == 1 ? late(frame, at) : prompt(frame, at);
        });
        Exchange x(&line, &clock, Framing::Rtu, EchoMode::No);
        int ok = 0, twice = 0;
        bool voided = false;
        QVector<int> wrong; // requests that got another's values, not yet voided
        for (int i = 0; i < 40; ++i) {
            const Request r = Read(1, 0x10 * (i + 1), 4);
            const Outcome o = x.run(r, Timing(100, 70), 2);
            if (o.kind == Outcome::TwoAnswers) {
                ++twice;
                wrong.clear();
                voided = true;
            } else if (o.kind == Outcome::Ok) {
                ++ok;
                if (o.values != Expected(r))
                    wrong << i;
            }
            clock.sleepUs(qint64(gapMs) * 1000);
        }
        if (always) {
            QCOMPARE(ok, 0);
            QVERIFY(wrong.isEmpty());
        } else {
            // The limit: the one late reply may stand for one later request.
            QVERIFY2(wrong.size() <= 1, qPrintable(QStringLiteral("%1 requests took another's reply").arg(wrong.size())));
            QVERIFY(ok >= 30 || voided);
        }
        if (!always && wrong.isEmpty() && ok < int(40))
            QVERIFY(twice > 0); // the late reply showed as a second answer
    }

    // A module that did not hear one request and answers the next at once:
    // that answer is taken (after the line shows that no second reply
    // follows), and the reads after it go as usual.
    void unheardRequestCostsOnlyItself()
    {
        DrivenClock clock;
        ScriptedLine line(&clock);
        const auto module = Module(Framing::Rtu, 5000);
        int frames = 0;
        line.setResponder([&](const QByteArray &frame, qint64 at) {
            return ++frames == 1 ? std::vector<ScriptedLine::Arrival>() : module(frame, at);
        });
        Exchange x(&line, &clock, Framing::Rtu);
        const ExchangeTiming t = Timing(100, 80);
        QCOMPARE(x.run(Read(1, 0x10, 4), t, 0).kind, Outcome::NoReply);
        for (const int address : {0x20, 0x30, 0x40}) {
            const Outcome o = x.run(Read(1, address, 4), t, 0);
            QCOMPARE(o.kind, Outcome::Ok);
            QCOMPARE(o.values, Expected(Read(1, address, 4)));
        }
        QCOMPARE(int(line.sent().size()), 4);
    }

    // Replies that come after the timeout but while the line settles are
    // discarded, and the failure says how late they came.
    void lateRepliesAreNamed()
    {
        DrivenClock clock;
        ScriptedLine line(&clock);
        line.setResponder(Module(Framing::Rtu, 130000));
        Exchange x(&line, &clock, Framing::Rtu);
        const Outcome o = x.run(Read(1, 0x10, 1), Timing(100, 80), 2);
        QCOMPARE(o.kind, Outcome::NoReply);
        QCOMPARE(o.tries, 3);
        QVERIFY2(o.lateMs >= 129 && o.lateMs <= 131, qPrintable(QString::number(o.lateMs)));
        QCOMPARE(x.counts().discardedBytes, 3 * 7);
        // Each retry went out only after the quiet time without a byte.
        const auto &sent = line.sent();
        QCOMPARE(int(sent.size()), 3);
        for (size_t i = 1; i < sent.size(); ++i) {
            const qint64 lastByte = sent[i - 1].atUs + 130000;
            QVERIFY(sent[i].atUs - lastByte >= 80000);
        }
    }

    // Noise in front of the reply in one take: the reply is its last bytes.
    void noiseInFrontOfTheReply()
    {
        DrivenClock clock;
        ScriptedLine line(&clock);
        const QByteArray reply = Crc("01 03 02 03 F2");
        line.setResponder([&](const QByteArray &, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            return {{at + 5000, Hex("55 AA 01 03") + reply}};
        });
        Exchange x(&line, &clock, Framing::Rtu);
        const Outcome o = x.run(Read(1, 0x10, 1), Timing(100, 80), 0);
        QCOMPARE(o.kind, Outcome::Ok);
        QCOMPARE(o.values, QVector<quint16>{0x03F2});
        QCOMPARE(x.counts().discardedBytes, 4);
    }

    // Echoes and second answers: an Ok outcome carries its own request's
    // values, unless a later outcome of the connection says that a request
    // was answered twice (what was taken since is void); an echo is never
    // an answer.
    void lineFaults_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("module");
        QTest::addColumn<int>("secondAfterUs");
        QTest::addColumn<bool>("secondDiffers");
        QTest::addColumn<bool>("sameValues");
        QTest::addColumn<EchoMode>("mode");
        QTest::addColumn<QString>("expect"); // "ok": all Ok; "none": none Ok; "twice": answered twice
        QTest::newRow("clean") << false << true << -1 << false << false << EchoMode::Auto << "ok";
        QTest::newRow("echo and a module") << true << true << -1 << false << false << EchoMode::Auto << "ok";
        QTest::newRow("echo and a module, echo yes") << true << true << -1 << false << false << EchoMode::Yes << "ok";
        QTest::newRow("echo, no module") << true << false << -1 << false << false << EchoMode::Auto << "none";
        QTest::newRow("echo, no module, echo yes") << true << false << -1 << false << false << EchoMode::Yes
                                                   << "none";
        QTest::newRow("no module") << false << false << -1 << false << false << EchoMode::Auto << "none";
        QTest::newRow("the same value everywhere") << false << true << -1 << false << true << EchoMode::Auto << "ok";
        for (const int after : {0, 5000, 50000})
            for (const bool differs : {false, true})
                for (const bool echo : {false, true})
                    QTest::addRow("twice, %d us after%s%s", after, differs ? ", another module" : "",
                                  echo ? ", echo" : "")
                        << echo << true << after << differs << false << EchoMode::Auto << "twice";
    }
    void lineFaults()
    {
        QFETCH(bool, echo);
        QFETCH(bool, module);
        QFETCH(int, secondAfterUs);
        QFETCH(bool, secondDiffers);
        QFETCH(bool, sameValues);
        QFETCH(EchoMode, mode);
        QFETCH(QString, expect);
        DrivenClock clock;
        ScriptedLine line(&clock);
        line.setResponder(FaultyLine({echo, module, secondAfterUs, secondDiffers, sameValues}));
        Exchange x(&line, &clock, Framing::Rtu, mode);
        const ExchangeTiming t = Timing(100, 80);
        const QVector<Request> asks = MixedRequests(36);
        int ok = 0, twice = 0, wrongSince = 0;
        for (const Request &r : asks) {
            const Outcome o = x.run(r, t, 2);
            if (o.kind == Outcome::TwoAnswers) {
                ++twice;
                QCOMPARE(o.station, 1);
                QVERIFY(o.values.isEmpty());
                wrongSince = 0; // void, and said so
                continue;
            }
            if (o.kind != Outcome::Ok)
                continue;
            ++ok;
            const QVector<quint16> want = sameValues ? QVector<quint16>(r.count, 7) : Expected(r);
            if (r.function == 0x03 && o.values != want)
                ++wrongSince;
        }
        QCOMPARE(wrongSince, 0);
        if (expect == QLatin1String("ok")) {
            QCOMPARE(ok, int(asks.size()));
            QCOMPARE(x.counts().secondAnswers, 0);
        } else if (expect == QLatin1String("none")) {
            QCOMPARE(ok, 0);
        } else {
            QVERIFY(twice > 0);
        }
        QCOMPARE(x.echoes(), echo);
        if (echo)
            QCOMPARE(x.counts().echoes, x.counts().requests);
        if (sameValues)
            QVERIFY(x.counts().suspects > 0);
    }

    // Under auto, a first request that is a function-06 write is preceded
    // by a one-register read of its register, which tells whether the line
    // echoes; a read first teaches it without one.
    void echoIsLearned_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<EchoMode>("mode");
        QTest::addColumn<bool>("writeFirst");
        QTest::addColumn<QStringList>("sent"); // function and address of each frame
        QTest::newRow("write first, auto") << true << EchoMode::Auto << true
                                           << QStringList{"01 03 03 00", "01 06 03 00", "01 03 00 10"};
        QTest::newRow("write first, auto, no echo") << false << EchoMode::Auto << true
                                                    << QStringList{"01 03 03 00", "01 06 03 00", "01 03 00 10"};
        QTest::newRow("write first, echo yes") << true << EchoMode::Yes << true
                                               << QStringList{"01 06 03 00", "01 03 00 10"};
        QTest::newRow("write first, echo no") << false << EchoMode::No << true
                                              << QStringList{"01 06 03 00", "01 03 00 10"};
        QTest::newRow("read first") << true << EchoMode::Auto << false
                                    << QStringList{"01 03 00 10", "01 06 03 00"};
    }
    void echoIsLearned()
    {
        QFETCH(bool, echo);
        QFETCH(EchoMode, mode);
        QFETCH(bool, writeFirst);
        QFETCH(QStringList, sent);
        DrivenClock clock;
        ScriptedLine line(&clock);
        line.setResponder(FaultyLine({echo, true, -1, false, false}));
        Exchange x(&line, &clock, Framing::Rtu, mode);
        QVector<Request> asks{Write06(0x300, 5), Read(1, 0x10, 4)};
        if (!writeFirst)
            std::swap(asks[0], asks[1]);
        for (const Request &r : asks)
            QCOMPARE(x.run(r, Timing(100, 80), 0).kind, Outcome::Ok);
        QStringList heads;
        for (const auto &s : line.sent())
            heads << QString::fromLatin1(s.bytes.left(4).toHex(' ').toUpper());
        QCOMPARE(heads, sent);
        QCOMPARE(x.echoes(), echo);
    }

    // The 3.5-character silence comes before the drain: a second answer that
    // starts during it is found before the next request goes out, and the
    // raw exchange keeps the same silence after a judged one.
    void silenceThenDrain()
    {
        DrivenClock clock;
        ScriptedLine line(&clock);
        const QByteArray reply = Crc("01 03 02 03 F2");
        const qint64 gapUs = modbus::FrameGapMicroseconds(115200, modbus::Framing{});
        line.setResponder([&](const QByteArray &frame, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            if (quint8(frame.at(0)) == 0) // the raw request: no answer
                return {};
            const qint64 end = at + LineUs(8) + 2000 + LineUs(7);
            return {{end, reply}, {end + gapUs / 2, reply.left(2)}}; // a second answer's start
        });
        Exchange x(&line, &clock, Framing::Rtu, EchoMode::No);
        QCOMPARE(x.run(Read(1, 0x10, 1), Timing(100, 80), 0).kind, Outcome::Ok);
        const Outcome o = x.run(Read(1, 0x11, 1), Timing(100, 80), 0);
        QCOMPARE(o.kind, Outcome::TwoAnswers);
        QCOMPARE(int(line.sent().size()), 1); // found before the second request went out
        QCOMPARE(x.counts().secondAnswers, 1);

        line.setResponder([&](const QByteArray &frame, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            return {{at + LineUs(8) + 2000, quint8(frame.at(0)) == 0 ? Crc("05 03 02 00 05") : reply}};
        });
        clock.sleepUs(1000000);
        QCOMPARE(x.run(Read(1, 0x10, 1), Timing(100, 80), 0).kind, Outcome::Ok);
        const qint64 replyEnd = clock.nowUs();
        RawRule rule;
        rule.length = [](const QByteArray &b) { return b.size() < 3 ? 3 : 5 + quint8(b.at(2)); };
        QByteArray take;
        QCOMPARE(x.raw(Crc("00 03 00 1E 00 01"), rule, Timing(100, 80), &take), 0);
        QCOMPARE(take, Crc("05 03 02 00 05"));
        QVERIFY(line.sent().back().atUs - replyEnd >= gapUs);
    }

    // A reply that comes a character at a time is read when it can be whole:
    // one wake-up for a module that answers at once, a sleep until the whole
    // frame is due once its first byte came late; a pause inside it shorter
    // than the byte timeout still reads it whole, and one that never
    // completes fails within the reply timeout and the byte timeout.
    void replyInPieces_data()
    {
        QTest::addColumn<int>("lateUs");   // after the earliest the reply can start
        QTest::addColumn<int>("pauseAt");  // a pause before this byte, -1 none
        QTest::addColumn<int>("pauseUs");
        QTest::addColumn<int>("bytes");    // of the reply that come (29 whole; 5 an exception)
        QTest::addColumn<int>("wakes");    // at most
        QTest::addColumn<int>("kind");
        QTest::newRow("at once") << 0 << -1 << 0 << 29 << 1 << int(Outcome::Ok);
        QTest::newRow("20 ms late") << 20000 << -1 << 0 << 29 << 3 << int(Outcome::Ok);
        QTest::newRow("200 ms late") << 200000 << -1 << 0 << 29 << 3 << int(Outcome::Ok);
        QTest::newRow("a 10 ms pause inside") << 0 << 15 << 10000 << 29 << 3 << int(Outcome::Ok);
        QTest::newRow("an exception at once") << 0 << -1 << 0 << 5 << 1 << int(Outcome::Exception);
        QTest::newRow("cut after 15 bytes") << 0 << -1 << 0 << 15 << 3 << int(Outcome::NoReply);
        QTest::newRow("cut, 200 ms late") << 200000 << -1 << 0 << 15 << 4 << int(Outcome::NoReply);
        QTest::newRow("resumed after 40 ms") << 0 << 15 << 40000 << 29 << 4 << int(Outcome::NoReply);
    }
    void replyInPieces()
    {
        QFETCH(int, lateUs);
        QFETCH(int, pauseAt);
        QFETCH(int, pauseUs);
        QFETCH(int, bytes);
        QFETCH(int, wakes);
        QFETCH(int, kind);
        const modbus::Framing line{};
        const Request req = Read(1, 0x28, 12);
        QByteArray reply = RtuReply(AppendCRC16(QByteArray(1, char(1)) + RequestPdu(req)), RegisterValue);
        if (bytes == 5)
            reply = Crc("01 83 02");
        reply = reply.left(bytes);
        DrivenClock clock;
        ScriptedLine scripted(&clock);
        scripted.setResponder([&](const QByteArray &frame, qint64 at) {
            std::vector<ScriptedLine::Arrival> out;
            out.reserve(size_t(reply.size()));
            // Each byte is in once its character time is over.
            const qint64 start = at + modbus::FrameMicroseconds(9600, line, int(frame.size()))
                                 + modbus::FrameGapMicroseconds(9600, line) + lateUs;
            for (int i = 0; i < reply.size(); ++i)
                out.push_back({start + modbus::FrameMicroseconds(9600, line, i + 1) + (i >= pauseAt && pauseAt >= 0 ? pauseUs : 0),
                               reply.mid(i, 1)});
            return out;
        });
        Exchange x(&scripted, &clock, Framing::Rtu, EchoMode::No);
        ExchangeTiming timing = Timing(400, 80);
        timing.baud = 9600;
        const qint64 start = clock.nowUs();
        const int sleepsBefore = clock.sleeps();
        const Outcome o = x.run(req, timing, 0);
        QCOMPARE(int(o.kind), kind);
        if (o.kind == Outcome::Ok)
            QCOMPARE(o.values, Expected(req));
        if (o.kind == Outcome::NoReply) {
            QVERIFY2(o.why.contains(QLatin1String("cut reply")) || o.why.contains(QLatin1String("no reply")),
                     qPrintable(o.why));
            // Failed in its time: the reply timeout, a byte timeout, the line's quiet time.
            QVERIFY2(clock.nowUs() - start
                         <= qint64(timing.timeoutMs + timing.byteTimeoutMs + timing.quietMs) * 1000 + pauseUs,
                     qPrintable(QString::number(clock.nowUs() - start)));
        } else {
            QVERIFY2(clock.sleeps() - sleepsBefore + scripted.waits() <= wakes,
                     qPrintable(QStringLiteral("%1 sleeps, %2 waits").arg(clock.sleeps() - sleepsBefore).arg(scripted.waits())));
        }
    }

    // TCP: a gateway that gives each reply the previous transaction's id, or
    // an MBAP length one byte too long, is named for what is wrong with its
    // frames, not taken for lateness.
    void tcpFramesThatAreWrong_data()
    {
        QTest::addColumn<int>("idShift");
        QTest::addColumn<int>("lengthShift");
        QTest::addColumn<QString>("why");
        QTest::newRow("the previous transaction id")
            << -1 << 0 << "a reply with transaction id 3 to request 4: the gateway gives replies another transaction's id";
        QTest::newRow("a length one byte too long") << 0 << 1 << "an MBAP length of 6 for a reply of 5 bytes";
    }
    void tcpFramesThatAreWrong()
    {
        QFETCH(int, idShift);
        QFETCH(int, lengthShift);
        QFETCH(QString, why);
        DrivenClock clock;
        ScriptedLine line(&clock);
        line.setResponder([&](const QByteArray &frame, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            const int id = (quint8(frame.at(0)) << 8 | quint8(frame.at(1))) + idShift;
            QByteArray reply;
            reply.append(char(id >> 8));
            reply.append(char(id & 0xFF));
            reply += Hex("00 00 00");
            reply.append(char(5 + lengthShift));
            reply += Hex("01 03 02 00 2A");
            return {{at + 3000, reply}};
        });
        Exchange x(&line, &clock, Framing::Tcp);
        Outcome o = x.run(Read(1, 0x10, 1), Timing(300, 100), 0);
        QCOMPARE(o.kind, Outcome::NoReply);
        o = x.run(Read(1, 0x10, 1), Timing(300, 100), 2);
        QCOMPARE(o.kind, Outcome::NoReply);
        QCOMPARE(o.lateMs, -1);
        QCOMPARE(o.why, why);
    }

    // TCP: a reply of another transaction is dropped and the wait goes on;
    // a connection the gateway closed is opened again once, silently.
    void tcpStaleReplyAndClosedConnection()
    {
        DrivenClock clock;
        ScriptedLine line(&clock);
        Exchange x(&line, &clock, Framing::Tcp);
        line.setResponder([&](const QByteArray &frame, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            QByteArray stale = Hex("00 63 00 00 00 05 01 03 02 00 01");
            QByteArray own = frame.left(4) + Hex("00 05 01 03 02 00 02");
            return {{at + 10000, stale}, {at + 20000, own}};
        });
        Outcome o = x.run(Read(1, 0x10, 1), Timing(100, 80), 0);
        QCOMPARE(o.kind, Outcome::Ok);
        QCOMPARE(o.values, QVector<quint16>{2});
        QCOMPARE(x.counts().staleReplies, 1);

        line.closeAt(clock.nowUs() + 1000);
        clock.sleepUs(5000);
        o = x.run(Read(1, 0x10, 1), Timing(100, 80), 0);
        QCOMPARE(o.kind, Outcome::Ok);
        QCOMPARE(line.reopened(), 1);
        QCOMPARE(x.counts().reopened, 1);

        // A gateway that drops every connection before it answers: one
        // reopen, then the loss is reported.
        line.setResponder([&](const QByteArray &, qint64 at) -> std::vector<ScriptedLine::Arrival> {
            line.closeAt(at + 1000);
            return {};
        });
        o = x.run(Read(1, 0x10, 1), Timing(100, 80), 2);
        QCOMPARE(o.kind, Outcome::Lost);
        QCOMPARE(line.reopened(), 2);
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
