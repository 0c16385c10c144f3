// What the RTU exchange remembers between requests, as tables: the replies
// still owed (add, expire, match, pay), the replies taken lately, and the
// lateness seen over a window.
#include "master/owedledger.h"

#include "modbus/frame.h"

#include <QtTest>

using namespace connection;

// QTest keeps column values in a QVariant, so Request must be a known metatype before
// takeHistory_data can use it as a column. The macro has to stand at global scope.
Q_DECLARE_METATYPE(connection::Request)

namespace {

QByteArray Crc(const char *text) { return AppendCRC16(HexTextToBytes(QString::fromLatin1(text)).bytes); }

// The function is left at Request's default, which the rows rely on being 03: their replies to
// these reads start with 01 03.
Request Read(int station, int address, int count)
{
    Request r;
    r.station = quint8(station);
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

// A ledger of: read 1 register (sent at 0), read 2 (at 100 ms), write 06
// (at 200 ms), read 1 of run 2 (at 300 ms).
OwedLedger Ledger()
{
    // Entries keep the order of adding, so the indexes in the tables are 0 to 3 as listed here.
    // Entries 0 and 3 both ask station 1 for one register, which makes a one-register reply
    // ambiguous on purpose.
    OwedLedger l;
    l.add(Read(1, 0x10, 1), 0, 1);
    l.add(Read(1, 0x20, 2), 100000, 1);
    l.add(Write06(0x30, 7), 200000, 1);
    l.add(Read(1, 0x40, 1), 300000, 2);
    return l;
}

} // namespace

// The tables run against a fresh four-entry ledger per row, with times passed in as plain
// microsecond numbers, so no case waits on a clock. The ledger decides which request a frame may
// answer, the take history whether a frame repeats one already accepted, and the window how late
// replies have lately been.
class TestOwedLedger : public QObject {
    Q_OBJECT

private slots:
    void match_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<qint64>("atUs");
        // -1 stands for no lateness known, the same value LatenessWindow gives when it holds
        // nothing.
        QTest::addColumn<qint64>("lateUs");
        QTest::addColumn<int>("index");
        QTest::newRow("one register: the oldest it answers") << Crc("01 03 02 00 05") << qint64(400000) << qint64(-1) << 0;
        QTest::newRow("two registers") << Crc("01 03 04 00 05 00 06") << qint64(400000) << qint64(-1) << 1;
        QTest::newRow("the write's echo") << Crc("01 06 00 30 00 07") << qint64(400000) << qint64(-1) << 2;
        QTest::newRow("another value written") << Crc("01 06 00 30 00 08") << qint64(400000) << qint64(-1) << -1;
        QTest::newRow("another station") << Crc("02 03 02 00 05") << qint64(400000) << qint64(-1) << -1;
        // An exception reply names only station and function, not address or count, so it could
        // answer entries 0, 1 or 3; the oldest is taken.
        QTest::newRow("an exception: the oldest read") << Crc("01 83 02") << qint64(400000) << qint64(-1) << 0;
        QTest::newRow("bad CRC") << Crc("01 03 02 00 05").left(6) + "x" << qint64(400000) << qint64(-1) << -1;
        // Known to answer 1 s late: at 320 ms the first read's reply is not
        // due, so the one-register reply is the newest's; at 600 ms it may be.
        QTest::newRow("too soon for a late module") << Crc("01 03 02 00 05") << qint64(320000) << qint64(1000000) << 3;
        // Ages decide: at 320 ms entry 0 is 320 ms old and entry 3 only 20 ms, and the newest is
        // chosen; at 600 ms entry 0 is old enough to win again.
        QTest::newRow("due for a late module") << Crc("01 03 02 00 05") << qint64(600000) << qint64(1000000) << 0;
    }
    void match()
    {
        QFETCH(QByteArray, frame);
        QFETCH(qint64, atUs);
        QFETCH(qint64, lateUs);
        QFETCH(int, index);
        QCOMPARE(Ledger().match(frame, atUs, lateUs), index);
    }

    void payAndExpire_data()
    {
        QTest::addColumn<int>("pay");       // -1: none
        QTest::addColumn<qint64>("payAtUs");
        QTest::addColumn<qint64>("nowUs");  // expire at
        QTest::addColumn<qint64>("lateUs");
        QTest::addColumn<int>("left");
        QTest::addColumn<qint64>("late");   // what pay returned
        QTest::newRow("pay the oldest") << 0 << qint64(50000) << qint64(0) << qint64(1000000) << 3 << qint64(50000);
        // Entry 2 was sent at 200000 and is paid at 250000, hence 50000 late; entries 0 and 1 go
        // with it and only entry 3 is left.
        QTest::newRow("pay one settles those before it") << 2 << qint64(250000) << qint64(0) << qint64(1000000) << 1
                                                          << qint64(50000);
        QTest::newRow("nothing due yet") << -1 << qint64(0) << qint64(400000) << qint64(1000000) << 4 << qint64(0);
        // Each due lateUs after its request or after the one before it (a
        // module that queues), then the 20 ms grace.
        QTest::newRow("the first expired") << -1 << qint64(0) << qint64(1125000) << qint64(1000000) << 3 << qint64(0);
        // The first falls due at 1000000 and the second at 2000000, since it queues behind the
        // first; with the grace they go at 1020000 and 2020000. That is why 1125000 above still
        // leaves three, although the second's own send time plus lateness and grace is 1120000.
        QTest::newRow("the first two expired") << -1 << qint64(0) << qint64(2100000) << qint64(1000000) << 2
                                               << qint64(0);
        // Paying entry 1 also settles entry 0. Entry 2, sent at 200000, then goes at 1220000,
        // while entry 3 is still owed at 1300000.
        QTest::newRow("paid, then expired in turn") << 1 << qint64(150000) << qint64(1300000) << qint64(1000000) << 1
                                                    << qint64(50000);
        QTest::newRow("all expired") << -1 << qint64(0) << qint64(9000000) << qint64(1000000) << 0 << qint64(0);
    }
    void payAndExpire()
    {
        QFETCH(int, pay);
        QFETCH(qint64, payAtUs);
        QFETCH(qint64, nowUs);
        QFETCH(qint64, lateUs);
        QFETCH(int, left);
        QFETCH(qint64, late);
        OwedLedger l = Ledger();
        if (pay >= 0)
            QCOMPARE(l.pay(pay, payAtUs), late);
        // Runs after the payment, so expiry counts only from what is still owed; 0 in the row
        // skips it.
        if (nowUs > 0)
            l.expire(nowUs, lateUs, 20000);
        QCOMPARE(l.size(), left);
    }

    void runsAndSizes()
    {
        OwedLedger l = Ledger();
        // Two entries fit this frame, one in each run. The run passed in is left out of the count,
        // so either run sees one other.
        QCOMPARE(l.othersAnswering(Crc("01 03 02 00 05"), 2), 1);
        QCOMPARE(l.othersAnswering(Crc("01 03 02 00 05"), 1), 1);
        // Each size is listed once: 5 for an exception, 7 for one register (entries 0 and 3 share
        // it), 9 for two and 8 for the write's echo.
        QCOMPARE(l.replySizes(), (QVector<int>{5, 7, 9, 8}));
        QVERIFY(l.owesSentAt(100000));
        l.dropRun(1);
        QCOMPARE(l.size(), 1);
        QCOMPARE(l.at(0).run, quint64(2));
        QVERIFY(!l.owesSentAt(100000));
    }

    void takeHistory_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("take");
        QTest::addColumn<bool>("copiesAnother");
        QTest::addColumn<bool>("answersTaken");
        QTest::addColumn<bool>("startsLikeLast");
        QTest::newRow("the same reply to the same request") << Read(1, 0x10, 1) << Crc("01 03 02 00 05") << false
                                                             << true << false;
        QTest::newRow("the same bytes for another address") << Read(1, 0x11, 1) << Crc("01 03 02 00 05") << true
                                                             << true << false;
        // The value differs, so it is no copy, yet the frame still has the shape of an answer to
        // the read already taken.
        QTest::newRow("other values of that shape") << Read(1, 0x11, 1) << Crc("01 03 02 00 06") << false << true
                                                     << false;
        // The frame equals the echo taken last, but the request is a read, so it counts as another
        // request's reply; its first two bytes, 01 06, match too.
        QTest::newRow("the last station and function") << Read(1, 0x11, 2) << Crc("01 06 00 30 00 07") << true
                                                        << true << true;
        QTest::newRow("another station") << Read(2, 0x10, 1) << Crc("02 03 02 00 05") << false << false << false;
    }
    void takeHistory()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, take);
        QFETCH(bool, copiesAnother);
        QFETCH(bool, answersTaken);
        QFETCH(bool, startsLikeLast);
        TakeHistory h;
        h.add(Read(1, 0x10, 1), Crc("01 03 02 00 05"), 0);
        h.add(Write06(0x30, 7), Crc("01 06 00 30 00 07"), 1000);
        QCOMPARE(h.copiesAnother(request, take), copiesAnother);
        QCOMPARE(h.answersTaken(take), answersTaken);
        QCOMPARE(h.startsLikeLast(take.left(2)), startsLikeLast);
        // With a limit of 5 s, both takes (at 0 and 1000) are too old at 6 s, so no row's frame
        // may be recognised any more.
        h.expire(6000000, 5000000);
        QVERIFY(!h.answersTaken(take));
    }

    void latenessOverAWindow()
    {
        LatenessWindow w(60000000);
        QCOMPARE(w.value(0), qint64(-1));
        w.note(400000, 1000000);
        w.note(0, 2000000); // on time: nothing to learn
        w.note(50000, 30000000);
        // Both late notes are inside the window, and the largest counts, not the newest.
        QCOMPARE(w.value(30000000), qint64(400000));
        // The 400000 was noted at 1000000, so it is now one microsecond older than the 60 s
        // window.
        QCOMPARE(w.value(61000001), qint64(50000)); // the slow one has left the window
        QCOMPARE(w.value(90000001), qint64(-1));
        // The lateness rises with each note, so the largest is also the last; a store that refused
        // new notes when full would give less than 1039.
        for (int i = 0; i < 40; ++i)
            w.note(1000 + i, 91000000 + i);
        QCOMPARE(w.value(91000100), qint64(1039)); // bounded: the newest are kept
    }
};


QTEST_GUILESS_MAIN(TestOwedLedger)
#include "test_owedledger.moc"
