// The scan's order of lines to try, the lists a user gives it, and its
// verdict on what came back from station 00.
#include "whole/anystation.h"
#include "whole/scanjob.h"
#include "whole/scanplan.h"
#include "modbus/frame.h"
#include "sim/moduleline.h"

#include <QtTest>

using namespace whole;

// Checks the functions behind a scan by calling them directly, with no port opened and no program
// started. User text goes through the parsers, ports and rates and parities through the probe
// order, raw reply bytes through the station 00 verdict, and line settings through the timeout and
// sweep arithmetic. Most tests come in pairs: Qt runs the slot once per row that its _data slot
// adds, and QFETCH takes the columns by name and type. The tests share no state, so they can run
// in any order.
class TestScanPlan : public QObject {
    Q_OBJECT
private slots:
    void stations_data()
    {
        QTest::addColumn<QString>("text");
        // The empty vector doubles as the mark for a refusal, so a row cannot express a list that
        // is accepted but empty.
        QTest::addColumn<QVector<int>>("stations"); // empty: refused
        QTest::newRow("one") << "5" << QVector<int>{5};
        QTest::newRow("range") << "3-6" << QVector<int>{3, 4, 5, 6};
        QTest::newRow("list and range") << "1,5,9-10" << QVector<int>{1, 5, 9, 10};
        // Stations keep the order of first mention and are not sorted: 2 comes first, then 1-3
        // adds 1 and 3 and skips the 2 already taken.
        QTest::newRow("repeats once") << "2,1-3" << QVector<int>{2, 1, 3};
        QTest::newRow("blanks") << " 7 , 8 - 9" << QVector<int>{7, 8, 9};
        QTest::newRow("all") << "1-247" << [] { QVector<int> v; for (int i = 1; i <= 247; ++i) v << i; return v; }();
        QTest::newRow("zero") << "0" << QVector<int>{};
        // One end out of range refuses the whole text; the range is not cut down to 1-247.
        QTest::newRow("248") << "1-248" << QVector<int>{};
        QTest::newRow("backwards") << "9-3" << QVector<int>{};
        QTest::newRow("two dashes") << "1-2-3" << QVector<int>{};
        QTest::newRow("empty") << "" << QVector<int>{};
        QTest::newRow("open range") << "5-" << QVector<int>{};
    }
    void stations()
    {
        QFETCH(QString, text);
        QFETCH(QVector<int>, stations);
        QString error;
        const auto got = ParseStations(text, &error);
        if (stations.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(error.startsWith(QStringLiteral("--stations: ")));
        } else {
            // QVERIFY2 leaves the function when it fails, so the dereference below is reached only
            // with a value.
            QVERIFY2(got, qPrintable(error));
            QCOMPARE(*got, stations);
        }
    }

    void ratesAndParities()
    {
        QString error;
        // Like the stations, rates keep the order given, and the second 38400 is dropped.
        QCOMPARE(*ParseRates(QStringLiteral("38400, 9600,38400"), &error), (QVector<int>{38400, 9600}));
        // One unknown rate refuses the list, although 9600 alone would pass, and the message must
        // quote the offending entry.
        QVERIFY(!ParseRates(QStringLiteral("9600,14400"), &error));
        QVERIFY2(error.contains(QStringLiteral("\"14400\" is not a rate of the module")), qPrintable(error));
        QCOMPARE(*ParseParities(QStringLiteral("even,N,odd"), &error), (QVector<char>{'E', 'N', 'O'}));
        QVERIFY(!ParseParities(QStringLiteral("mark"), &error));
        // The order is part of the contract, since it decides what a default scan tries first: it
        // is by preference, not by size, with 9600 at the head and 300 last.
        QCOMPARE(DefaultScanRates(), (QVector<int>{9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200, 600, 300}));
    }

    void usualSettingsOnEveryPortFirst()
    {
        // Ports vary fastest, then parities, then rates: 2 x 2 x 2 gives eight probes, and both
        // ports get 9600N before either gets 9600E.
        const QVector<LineProbe> order =
            ProbeOrder({QStringLiteral("a"), QStringLiteral("b")}, {9600, 115200}, {'N', 'E'});
        QStringList got;
        for (const LineProbe &p : order)
            got << QStringLiteral("%1 %2%3").arg(p.port).arg(p.baud).arg(p.parity);
        QCOMPARE(got, (QStringList{"a 9600N", "b 9600N", "a 9600E", "b 9600E",
                                   "a 115200N", "b 115200N", "a 115200E", "b 115200E"}));
    }

    void stationZeroVerdict_data()
    {
        // A full reply to a read of 4 registers: station 05, function 03, byte count 08, eight
        // data bytes and two of CRC, 13 bytes in all. The second frame differs in its station and
        // in some register values.
        const QByteArray one = AppendCRC16(QByteArray::fromHex("05030800050007013B5A3C"));
        const QByteArray other = AppendCRC16(QByteArray::fromHex("01030800010005013B5A3D"));
        QTest::addColumn<QByteArray>("take");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("station");
        QTest::addColumn<QString>("what");
        QTest::newRow("silence") << QByteArray() << int(AnyStationAnswer::Silent) << 0 << "";
        QTest::newRow("one module") << one << int(AnyStationAnswer::Module) << 5 << "";
        // Collide mixes the two frames byte by byte, as the expected text shows: 01 05 from the
        // stations, 03 03 from the functions, 08 08 from the counts.
        QTest::newRow("two at once") << sim::Collide({other, one}) << int(AnyStationAnswer::Garbled) << 0
                                     << "26 bytes that are no reply, bad CRC: 01 05 03 03 08 08";
        QTest::newRow("cut short") << one.left(9) << int(AnyStationAnswer::Garbled) << 0 << "9 bytes that are no reply, bad CRC";
        // Both frames are valid by themselves, but they come from stations 5 and 1, so no single
        // station can be named. The same frame twice, in the next row, does name one.
        QTest::newRow("two frames back to back") << one + other << int(AnyStationAnswer::Garbled) << 0 << "26 bytes";
        // Asked by its station, the module then shows whether two answer.
        QTest::newRow("one station's reply twice") << one + one << int(AnyStationAnswer::Module) << 5 << "";
        // Function 83 is 03 with the high bit set, the Modbus mark of an exception. The frame is
        // intact and the text names station 7, yet the station field stays 0 because the verdict
        // is not Module.
        QTest::newRow("exception") << AppendCRC16(QByteArray::fromHex("078302")) << int(AnyStationAnswer::Garbled) << 0
                                   << "exception 02 (illegal data address) from station 7";
        // The CRC is right here, so the text must not say "bad CRC"; function 04 in place of 03 is
        // what disqualifies the frame.
        QTest::newRow("another function") << AppendCRC16(QByteArray::fromHex("05040800050007013B5A3C"))
                                          << int(AnyStationAnswer::Garbled) << 0 << "13 bytes that are no reply: 05 04";
        // A valid reply carrying one register, 5 + 2 = 7 bytes, where four were asked for.
        QTest::newRow("another count") << AppendCRC16(QByteArray::fromHex("0503020005")) << int(AnyStationAnswer::Garbled) << 0
                                       << "7 bytes that are no reply: 05 03 02";
    }
    void stationZeroVerdict()
    {
        QFETCH(QByteArray, take);
        QFETCH(int, answer);
        QFETCH(int, station);
        QFETCH(QString, what);
        const AnyStationReply r = JudgeAnyStationReply(take, 4);
        QCOMPARE(int(r.answer), answer);
        QCOMPARE(r.station, station);
        // Any string starts with an empty one, so a row that expects no text needs the separate
        // isEmpty check to mean anything.
        QVERIFY2(what.isEmpty() ? r.what.isEmpty() : r.what.startsWith(what), qPrintable(r.what));
        if (r.answer == AnyStationAnswer::Module)
            QCOMPARE(r.values, (QVector<quint16>{5, 7, 0x013B, 0x5A3C}));
    }

    // A probe asks for 4 registers: 8 request and 13 reply bytes, waited for
    // at 12 bits a character (8E2, the longest framing) plus 20 ms.
    void probeTimeouts_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("ms");
        // The + binds tighter than <<, so the row receives one int, 860.
        QTest::newRow("300") << 300 << 840 + 20;      // 252 bits: 840 ms
        QTest::newRow("9600") << 9600 << 27 + 20;     // 26.25 ms, rounded up
        QTest::newRow("19200") << 19200 << 14 + 20;   // 13.125 ms
        QTest::newRow("115200") << 115200 << 3 + 20; // 2.19 ms
    }
    void probeTimeouts()
    {
        QFETCH(int, baud);
        QFETCH(int, ms);
        // The function is given no parity: the longest framing is assumed for every probe, so 8N1
        // gets the same wait as 8E2.
        QCOMPARE(ProbeTimeoutMs(baud), ms);
    }

    // What a sweep of silent stations costs on one port: per station the
    // request, the probe's timeout and 3.5 characters of silence.
    void sweepEstimates_data()
    {
        QTest::addColumn<QString>("tcpHost");
        QTest::addColumn<QVector<int>>("rates");
        QTest::addColumn<QVector<char>>("parities");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("stations");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // 9600 8N1: 8 characters 8334 us, the timeout 47 ms, 3.5 characters 3647 us;
        // at 19200 4167 + 100000 + 1823 us.
        QTest::newRow("one station at 9600") << "" << QVector<int>{9600} << QVector<char>{'N'} << -1 << 1 << qint64(59)
                                             << "59 ms";
        // Rounding up to a millisecond comes after the multiplication: 247 x 58981 us is 14568.3
        // ms, hence 14569, whereas 247 x 59 ms would give 14573.
        QTest::newRow("247 at 9600") << "" << QVector<int>{9600} << QVector<char>{'N'} << -1 << 247 << qint64(14569)
                                     << "15 s";
        // 8E1 takes 11 bits a character: 9167 us, 3.5 of them 4011 us.
        QTest::newRow("even parity") << "" << QVector<int>{9600} << QVector<char>{'E'} << -1 << 10 << qint64(602)
                                     << "602 ms";
        // The given 100 ms replaces the computed timeout at both rates. Ten stations take 1119.81
        // ms at 9600 and 1059.9 ms at 19200, rounded up to 1120 and 1060.
        QTest::newRow("a timeout given") << "" << QVector<int>{9600, 19200} << QVector<char>{'N'} << 100 << 10
                                         << qint64(1120 + 1060) << "2.2 s";
        // Over a gateway only the wait per unit id counts, with no character times added; -1
        // selects the default wait.
        QTest::newRow("gateway") << "10.0.0.5" << QVector<int>{} << QVector<char>{} << -1 << 247
                                 << qint64(247 * kGatewayProbeMs) << "6 min 11 s";
        QTest::newRow("gateway, a timeout given") << "10.0.0.5" << QVector<int>{} << QVector<char>{} << 200 << 8
                                                  << qint64(1600) << "1.6 s";
    }
    void sweepEstimates()
    {
        QFETCH(QString, tcpHost);
        QFETCH(QVector<int>, rates);
        QFETCH(QVector<char>, parities);
        QFETCH(int, timeoutMs);
        QFETCH(int, stations);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        ScanOptions o;
        o.tcpHost = tcpHost;
        o.rates = rates;
        o.parities = parities;
        o.timeoutMs = timeoutMs;
        QCOMPARE(SweepEstimateMs(o, stations), ms);
        // The text is made from the expected figure, not from the computed one, so a fault in the
        // wording shows up apart from a fault in the sum.
        QCOMPARE(DurationText(ms), text);
    }
};

QTEST_GUILESS_MAIN(TestScanPlan)
#include "test_scanplan.moc"
