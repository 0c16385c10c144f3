// Several modules on one line: each answers its own station from its own
// state, and station 00 makes all of them answer at once.
#include "casebuilders.h"
#include "modbus/frame.h"
#include "module/registers.h"
#include "sim/moduleline.h"
#include "support/mbpoll.h"
#include "support/simprocess.h"

#include <QtTest>

using simtest::Frame;

namespace {

// The models read this variable through the clock they are given. At 10000 ms the 2 s in which a
// communication reset is accepted are over.
qint64 g_nowMs = 10000; // past the power-up window

// Module 0 is station 1 with hardware ID 500, and module 1 is station 5 with 501, as the IDs count
// up along the line.
sim::ModuleLine TwoModules()
{
    sim::ModuleConfig c;
    c.address = 1;
    c.hardwareId = 500;
    return sim::ModuleLine(c, {5}, [] { return g_nowMs; });
}

// Register i of a read reply, high byte first from byte 3 on. The reply has to hold that register,
// since nothing is checked here.
quint16 Register(const QByteArray &reply, int i)
{
    return module::UnsignedValue(quint8(reply.at(3 + 2 * i)), quint8(reply.at(4 + 2 * i)));
}

} // namespace

// The helpers that need no module come first, then two modules in this process, and last the
// simulator as a program of its own.
class TestModuleLine : public QObject {
    Q_OBJECT
private slots:
    void collide_data()
    {
        QTest::addColumn<QVector<QByteArray>>("replies");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("one reply unchanged") << QVector<QByteArray>{"\x01\x02\x03"} << QByteArray("\x01\x02\x03");
        QTest::newRow("two interleaved") << QVector<QByteArray>{"ABC", "abc"} << QByteArray("AaBbCc");
        // The replies are taken one byte each in turn, A a B b; once the first has run out, the
        // rest of the second follows unmixed.
        QTest::newRow("shorter one ends first") << QVector<QByteArray>{"AB", "abcd"} << QByteArray("AaBbcd");
        QTest::newRow("three") << QVector<QByteArray>{"A", "b", "C"} << QByteArray("AbC");
    }
    void collide()
    {
        QFETCH(QVector<QByteArray>, replies);
        QFETCH(QByteArray, line);
        QCOMPARE(sim::Collide(replies), line);
    }

    void parseAddressList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<quint8>>("addresses"); // empty: refused
        QTest::newRow("one") << "7" << QVector<quint8>{7};
        QTest::newRow("two") << "1,5" << QVector<quint8>{1, 5};
        QTest::newRow("blanks") << " 1, 254 " << QVector<quint8>{1, 254};
        QTest::newRow("zero") << "0" << QVector<quint8>{};
        // One bad address refuses the whole list, so the valid 1 is not returned either. Stations
        // run from 1 to 254.
        QTest::newRow("255") << "1,255" << QVector<quint8>{};
        QTest::newRow("twice") << "3,3" << QVector<quint8>{};
        QTest::newRow("empty piece") << "1,,2" << QVector<quint8>{};
        QTest::newRow("word") << "one" << QVector<quint8>{};
    }
    void parseAddressList()
    {
        QFETCH(QString, text);
        QFETCH(QVector<quint8>, addresses);
        QString error;
        const auto got = sim::ParseAddressList(text, &error);
        // An empty expected list stands for a refusal. The message has to start with the option's
        // name, which tells the user what to correct.
        if (addresses.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(error.startsWith(QStringLiteral("--address ")));
        } else {
            QVERIFY2(got, qPrintable(error));
            QCOMPARE(*got, addresses);
        }
    }

    void eachModuleAnswersItsOwnStation()
    {
        sim::ModuleLine line = TwoModules();
        QCOMPARE(line.Count(), 2);
        for (const auto &[station, id] : {std::pair<int, int>{1, 500}, {5, 501}}) {
            const QByteArray reply =
                line.Handle(Frame(QStringLiteral("%1 03 00 21 00 01").arg(module::HexPiece(station)))).reply;
            // One register makes 5 + 2 * 1 = 7 bytes. The size is checked before any byte is read.
            QCOMPARE(reply.size(), 7);
            QCOMPARE(int(quint8(reply.at(0))), station);
            QVERIFY(CheckFrameCRC(reply, int(reply.size())));
            QCOMPARE(int(Register(reply, 0)), id);
        }
        // No module has station 3. The line stays silent, and the note names the stations that
        // would have answered.
        const auto other = line.Handle(Frame(QStringLiteral("03 03 00 21 00 01")));
        QVERIFY(other.reply.isEmpty());
        QVERIFY2(other.note.contains(QStringLiteral("stations 1, 5")), qPrintable(other.note));
    }

    void modulesKeepTheirOwnState()
    {
        sim::ModuleLine line = TwoModules();
        // 0x7B is 123. Station 1 has to keep the default of 10000, which would fail if the modules
        // shared their registers.
        QVERIFY(!line.Handle(Frame(QStringLiteral("05 06 06 04 00 7B"))).reply.isEmpty()); // K of CH1 on station 5
        const QByteArray one = line.Handle(Frame(QStringLiteral("01 03 06 04 00 01"))).reply;
        const QByteArray five = line.Handle(Frame(QStringLiteral("05 03 06 04 00 01"))).reply;
        QCOMPARE(int(Register(one, 0)), 10000);
        QCOMPARE(int(Register(five, 0)), 123);
    }

    void stationZeroRepliesCollide()
    {
        sim::ModuleLine line = TwoModules();
        const auto o = line.Handle(Frame(module::ProbeRequestText()));
        QVERIFY(o.heard);
        QVERIFY2(o.note.contains(QStringLiteral("collide")), qPrintable(o.note));
        // Two replies of 5 + 2 * 5 bytes, byte by byte.
        QCOMPARE(o.reply.size(), 30);
        // The first byte of each reply is its station, so the mixed bytes start with 1 and then 5.
        QCOMPARE(int(quint8(o.reply.at(0))), 1);
        QCOMPARE(int(quint8(o.reply.at(1))), 5);
        // Neither the length of one reply nor the whole mix passes the CRC, so a reader cannot
        // take either for an answer.
        QVERIFY(!CheckFrameCRC(o.reply, 15));
        QVERIFY(!CheckFrameCRC(o.reply, int(o.reply.size())));
    }

    void restartOfOneLeavesTheOther()
    {
        sim::ModuleLine line = TwoModules();
        // The new address is only stored here, which is why the restart below is still sent to
        // station 5.
        QVERIFY(!line.Handle(Frame(QStringLiteral("05 06 00 1E 00 09"))).reply.isEmpty()); // station 9
        QVERIFY(!line.Handle(Frame(QStringLiteral("05 06 00 25 55 AA"))).reply.isEmpty()); // restart
        // The event already names station 9, the address taken by the restart, although the
        // request went to station 5.
        const QStringList events = line.TakeEvents();
        QVERIFY2(events.join(QLatin1Char('\n')).contains(QStringLiteral("station 9: restart")),
                 qPrintable(events.join(QLatin1Char('\n'))));
        // Modules are found by their place on the line, which stays the same when a station
        // changes: place 1 was station 5 and is now 9.
        QCOMPARE(line.Module(0).ActiveAddress(), quint8(1));
        QCOMPARE(line.Module(1).ActiveAddress(), quint8(9));
        QVERIFY(!line.Handle(Frame(QStringLiteral("09 03 00 21 00 01"))).reply.isEmpty());
        QVERIFY(line.Handle(Frame(QStringLiteral("05 03 00 21 00 01"))).reply.isEmpty());
    }

    // corvane-sim with three modules on its pty, read by mbpoll one station at a time.
    void simulatorServesSeveralModules()
    {
        // The one hardware ID is for the first module; the next two take 701 and 702.
        e2e::SimProcess sim(e2e::SimulatorProgram(), {QStringLiteral("--address"), QStringLiteral("1,5,9"),
                                                      QStringLiteral("--hardware-id"), QStringLiteral("700")});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        for (const auto &[station, id] : {std::pair<int, int>{1, 700}, {5, 701}, {9, 702}}) {
            // A wait for the answer that a loaded machine meets.
            const e2e::MbpollRun r = e2e::Mbpoll(
                sim.path(), {"-a", QString::number(station), "-r", QString::number(module::reg::HardwareId)}, 9600, {},
                QStringLiteral("3"));
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            QCOMPARE(e2e::MbpollValues(r.out).value(module::reg::HardwareId), id);
        }
        QString why;
        // Station 2 lies between the served ones but has no module, so the read gives no values.
        QVERIFY(e2e::MbpollRead(sim.path(), 2, module::reg::HardwareId, 1, &why).isEmpty());
    }

    void simulatorRefusesABadList()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {QStringLiteral("--address"), QStringLiteral("1,1")});
        // A station given twice stops the program at startup, so start() fails and the reason is
        // in its error text.
        QVERIFY(!sim.start());
        QVERIFY2(sim.error().contains(QStringLiteral("station 1 twice")), qPrintable(sim.error()));
    }
};

QTEST_GUILESS_MAIN(TestModuleLine)
#include "test_moduleline.moc"
