// corvane-sim serving Modbus TCP as a gateway: mbpoll as a third-party client,
// many clients at once, dropped clients, several modules, the fault options,
// and a frame that is not Modbus TCP.
#include "support/simprocess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

QByteArray Mbap(quint16 transaction, quint8 unit, const QByteArray &pdu)
{
    QByteArray f;
    f.append(char(transaction >> 8)).append(char(transaction & 0xFF)).append('\0').append('\0');
    f.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF)).append(char(unit)).append(pdu);
    return f;
}

const QByteArray kReadBaud = QByteArray::fromHex("03001f0001");
const QByteArray kReadHardwareId = QByteArray::fromHex("0300210001");

bool Connect(QTcpSocket &s, e2e::SimProcess &sim)
{
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.path().section(':', -1).toInt()));
    return s.waitForConnected(5000);
}

// replyBytes from s, or what came before it went quiet for a generous while.
QByteArray Receive(QTcpSocket &s, int replyBytes)
{
    QByteArray reply = s.readAll();
    while (reply.size() < replyBytes && s.waitForReadyRead(10000))
        reply += s.readAll();
    return reply;
}

QByteArray Exchange(QTcpSocket &s, const QByteArray &request, int replyBytes)
{
    s.write(request);
    s.waitForBytesWritten(5000);
    return Receive(s, replyBytes);
}

} // namespace

class TestSimTcp : public QObject {
    Q_OBJECT

private slots:
    void mbpollReads()
    {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            QSKIP("mbpoll is not installed (scripts/test installs it)");
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "127.0.0.1:0", "--address", "7"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QString port = sim.path().section(':', -1);
        QProcess p;
        p.start(mbpoll, {"-m", "tcp", "-p", port, "-a", "7", "-t", "4", "-r", "31", "-c", "1", "-0", "-1", "-o", "3", "127.0.0.1"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardOutput().contains("[31]: \t5"), "baud rate code 5 (9600)");
    }

    // Two clients ask at once; the line serves them one after the other and
    // each gets the reply to its own request.
    void twoClientsAtOnce()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--delay", "200", "--hardware-id", "4660"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket first, second;
        QVERIFY(Connect(first, sim));
        QVERIFY(Connect(second, sim));
        first.write(Mbap(0x1111, 1, kReadBaud));
        second.write(Mbap(0x2222, 1, kReadHardwareId));
        QVERIFY(first.waitForBytesWritten(5000) && second.waitForBytesWritten(5000));
        QCOMPARE(Receive(first, 11).toHex(), QByteArray("11110000000501030200" "05"));
        QCOMPARE(Receive(second, 11).toHex(), QByteArray("22220000000501030212" "34"));
        // Both requests were in before the first reply went out: served in turn, not one connection after another.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("TX 22 22"), 10000);
        const QStringList lines = sim.output().split('\n');
        const auto at = [&lines](const QString &start) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].contains(start))
                    return i;
            }
            return -1;
        };
        const int rxFirst = at("RX 11 11"), rxSecond = at("RX 22 22"), txFirst = at("TX 11 11"), txSecond = at("TX 22 22");
        QVERIFY2(rxFirst >= 0 && rxSecond >= 0 && txFirst >= 0 && txSecond >= 0, qPrintable(sim.output()));
        QVERIFY2(rxSecond < txFirst && txFirst < txSecond, qPrintable(sim.output()));
    }

    // Fifty clients connected at once, each with a request in; one of them
    // leaves while it waits. Every other one gets its own reply.
    void fiftyClientsAndOneThatLeaves()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        constexpr int kClients = 50;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(Connect(*clients.back(), sim));
        }
        for (int i = 0; i < kClients; ++i) {
            clients[i]->write(Mbap(quint16(1000 + i), 1, i % 2 ? kReadBaud : kReadHardwareId));
            QVERIFY(clients[i]->waitForBytesWritten(5000));
        }
        clients[1]->abort(); // gone before its turn, or during it
        for (int i = 0; i < kClients; ++i) {
            if (i == 1)
                continue;
            const QByteArray want = Mbap(quint16(1000 + i), 1, QByteArray::fromHex(i % 2 ? "03020005" : "03025A3C"));
            QCOMPARE(Receive(*clients[i], int(want.size())).toHex(), want.toHex());
        }
        // A client that comes after them all is served too.
        QTcpSocket late;
        QVERIFY(Connect(late, sim));
        QCOMPARE(Exchange(late, Mbap(7, 1, kReadBaud), 11).toHex(), QByteArray("00070000000501030200" "05"));
    }

    // While the line answers the first client slowly, a second one sends its
    // request and leaves before its turn; the third is served after the first.
    void clientLeavesWhileWaiting()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--delay", "2000", "--fault-count", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket slow, leaving, third;
        QVERIFY(Connect(slow, sim) && Connect(leaving, sim) && Connect(third, sim));
        slow.write(Mbap(1, 1, kReadBaud));
        QVERIFY(slow.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("RX 00 01"), 10000); // the line is busy with it now
        leaving.write(Mbap(2, 1, kReadBaud));
        QVERIFY(leaving.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("RX 00 02"), 10000);
        leaving.abort();
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("client 2 left"), 10000);
        third.write(Mbap(3, 1, kReadBaud));
        QCOMPARE(Receive(slow, 11).toHex(), QByteArray("00010000000501030200" "05"));
        QCOMPARE(Receive(third, 11).toHex(), QByteArray("00030000000501030200" "05"));
        QVERIFY2(!sim.output().contains("TX 00 02"), qPrintable(sim.output())); // nothing was carried out for it
    }

    // A client that sends half a frame is dropped after a second; meanwhile another one is served.
    void halfFrameClientDropped()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket half, whole;
        QVERIFY(Connect(half, sim));
        QVERIFY(Connect(whole, sim));
        half.write(Mbap(1, 1, kReadBaud).left(9));
        QVERIFY(half.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("client 1 (") && sim.output().contains("client 2 ("), 10000);
        QCOMPARE(Exchange(whole, Mbap(2, 1, kReadBaud), 11).toHex(), QByteArray("00020000000501030200" "05"));
        QVERIFY(half.state() == QAbstractSocket::UnconnectedState || half.waitForDisconnected(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(sim.output().contains("client 1 dropped: 9 bytes of an unfinished frame"),
                                  qPrintable(sim.output()), 10000);
        QVERIFY(!half.bytesAvailable());
        QCOMPARE(Exchange(whole, Mbap(3, 1, kReadBaud), 11).toHex(), QByteArray("00030000000501030200" "05"));
    }

    void idleClientDropped()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--idle-timeout", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket idle;
        QVERIFY(Connect(idle, sim));
        QCOMPARE(Exchange(idle, Mbap(1, 1, kReadBaud), 11).toHex(), QByteArray("00010000000501030200" "05"));
        QVERIFY(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(15000));
        QTRY_VERIFY2_WITH_TIMEOUT(sim.output().contains("client 1 dropped: idle for 1 s"), qPrintable(sim.output()),
                                  10000);
        QTcpSocket next;
        QVERIFY(Connect(next, sim));
        QCOMPARE(Exchange(next, Mbap(2, 1, kReadBaud), 11).toHex(), QByteArray("00020000000501030200" "05"));
    }

    // Several modules behind one gateway, each at its own unit id; a unit id
    // with no module gets exception 0B from the gateway.
    void unitIds_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("pdu");
        QTest::newRow("first module") << 1 << QByteArray("03025a3c");
        QTest::newRow("second module") << 5 << QByteArray("03025a3d");
        QTest::newRow("no module") << 9 << QByteArray("830b");
        QTest::newRow("highest") << 255 << QByteArray("830b");
    }
    void unitIds()
    {
        QFETCH(int, unit);
        QFETCH(QByteArray, pdu);
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--address", "1,5"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket s;
        QVERIFY(Connect(s, sim));
        const QByteArray want = Mbap(0x0102, quint8(unit), QByteArray::fromHex(pdu));
        QCOMPARE(Exchange(s, Mbap(0x0102, quint8(unit), kReadHardwareId), int(want.size())).toHex(), want.toHex());
        // A write to the absent unit is refused the same way, and the connection stays up.
        const QByteArray write = Mbap(0x0103, quint8(unit), QByteArray::fromHex("06003c0005"));
        const QByteArray echo = pdu == "830b" ? Mbap(0x0103, quint8(unit), QByteArray::fromHex("860b")) : write;
        QCOMPARE(Exchange(s, write, int(echo.size())).toHex(), echo.toHex());
    }

    // Both modules behind the gateway start from the image, raw.
    void imageBehindTheGateway()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("m.img")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0x001E 0x012C\n0x05F0 0\n");
        f.close();
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--address", "1,5", "--image", f.fileName()});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket s;
        QVERIFY(Connect(s, sim));
        for (const quint8 unit : {1, 5}) {
            const QByteArray want = Mbap(unit, unit, QByteArray::fromHex("0302012c"));
            QCOMPARE(Exchange(s, Mbap(unit, unit, QByteArray::fromHex("03001e0001")), 11).toHex(), want.toHex());
            const QByteArray b = Mbap(unit, unit, QByteArray::fromHex("03020000"));
            QCOMPARE(Exchange(s, Mbap(unit, unit, QByteArray::fromHex("0305f00001")), 11).toHex(), b.toHex());
        }
    }

    // Every fault option works on TCP through the same gate as on the line.
    void faults_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("first");  // what comes back for the first request: hex, or "none"
        QTest::addColumn<QString>("second"); // and for the second
        const QString good1 = "000100000005010302" "0005", good2 = "000200000005010302" "0005";
        QTest::newRow("exception") << QStringList{"--exception", "4"} << "0001000000030183" "04"
                                   << "0002000000030183" "04";
        QTest::newRow("exception once") << QStringList{"--exception", "6", "--fault-count", "1"}
                                        << "0001000000030183" "06" << good2;
        QTest::newRow("no reply after one") << QStringList{"--no-reply", "--fault-after", "1"} << good1 << "none";
        QTest::newRow("no reply once") << QStringList{"--no-reply", "--fault-count", "1"} << "none" << good2;
        QTest::newRow("other unit id") << QStringList{"--reply-station", "9"} << "000100000005090302" "0005"
                                       << "000200000005090302" "0005";
        QTest::newRow("bursts") << QStringList{"--bursts", "3", "--burst-gap", "50"} << good1 << good2;
        QTest::newRow("delay") << QStringList{"--delay", "300"} << good1 << good2;
        QTest::newRow("refused blocks") << QStringList{"--refuse-blocks"} << good1 << good2;
    }
    void faults()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, first);
        QFETCH(QString, second);
        e2e::SimProcess sim(e2e::SimulatorProgram(), QStringList{"--tcp", "0"} + args);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket s;
        QVERIFY(Connect(s, sim));
        const QString wants[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            const QByteArray request = Mbap(quint16(i + 1), 1, kReadBaud);
            QElapsedTimer sent;
            sent.start();
            if (wants[i] == "none") {
                s.write(request);
                QVERIFY(s.waitForBytesWritten(5000));
                QTRY_VERIFY_WITH_TIMEOUT(sim.output().count("fault: no reply") == 1, 10000);
                QVERIFY(!s.bytesAvailable() && !s.waitForReadyRead(100)); // and nothing after the log says so
                continue;
            }
            const QByteArray want = QByteArray::fromHex(wants[i].toLatin1());
            QCOMPARE(Exchange(s, request, int(want.size())).toHex(), want.toHex());
            if (args.contains("--delay"))
                QVERIFY2(sent.elapsed() >= 300, qPrintable(QString::number(sent.elapsed())));
        }
        if (args.contains("--bursts"))
            QTRY_COMPARE_WITH_TIMEOUT(sim.output().count("TX "), 6, 10000);
    }

    // Garbage on TCP: noise in front of the frame, on the same connection.
    void garbageInFront()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0", "--garbage", "3"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket s;
        QVERIFY(Connect(s, sim));
        const QByteArray good = QByteArray::fromHex("00010000000501030200" "05");
        const QByteArray got = Exchange(s, Mbap(1, 1, kReadBaud), 3 + int(good.size()));
        QCOMPARE(got.size(), 3 + good.size());
        QCOMPARE(got.right(good.size()).toHex(), good.toHex());
    }

    void refusedOnTcp_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad crc") << QStringList{"--tcp", "0", "--bad-crc"} << "--bad-crc: a Modbus TCP frame has no CRC";
        QTest::newRow("idle timeout on a pty") << QStringList{"--idle-timeout", "5"} << "goes with --tcp";
        QTest::newRow("idle timeout negative") << QStringList{"--tcp", "0", "--idle-timeout", "-1"} << "--idle-timeout -1";
    }
    void refusedOnTcp()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        p.start(e2e::SimulatorProgram(), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void version()
    {
        QProcess p;
        p.start(e2e::SimulatorProgram(), {"--version"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()), QStringLiteral("corvane-sim " CORVANE_VERSION "\n"));
    }

    void exceptionAndNotModbus()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {"--tcp", "0"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.path().section(':', -1).toInt()));
        QVERIFY(s.waitForConnected(2000));
        // Twelve registers from 0x0030 run past the temperatures, out of the map.
        QCOMPARE(Exchange(s, Mbap(9, 1, QByteArray::fromHex("030030000c")), 9).toHex(), QByteArray("000900000003018302"));
        s.write(QByteArray::fromHex("00010005000601")); // protocol 5: not Modbus
        QVERIFY(s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(2000));
    }
};

QTEST_GUILESS_MAIN(TestSimTcp)
#include "test_sim_tcp.moc"
