// The exchange rule: which bytes are taken as the reply to a request, and
// what happens on the line after a try that got none, over a driven line and
// clock (a module that answers late, noise, a gateway).
#include "master/exchange.h"
#include "master/scriptedline.h"

#include "modbus/frame.h"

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

} // namespace

Q_DECLARE_METATYPE(connection::Request)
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
