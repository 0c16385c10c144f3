// The master's kinds of failure as the programs get them from a connection:
// a device on a pty answers one read of the table's way, and the error's kind
// (not its text) says what came; the port's own failures beside them.
#include "master/connection.h"
#include "support/framebytes.h"
#include "support/ptypair.h"

#include <QTest>

#include <thread>

using connection::Connection;
using connection::Error;
using connection::Failure;
using connection::Settings;
using e2e::BytesOfHex;
using e2e::WithCrc;

// A thread plays the device on a pty: it waits for one request and sends the row's bytes, while
// the connection under test reads in the main thread. Each row pairs those bytes with the kind,
// exception code and message start the connection must report.
class TestFailureKinds : public QObject {
    Q_OBJECT

private slots:
    void readFails_data()
    {
        QTest::addColumn<QByteArray>("reply"); // to a read of 1 register at 0x0010 from station 1
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exceptionCode");
        QTest::addColumn<QString>("message"); // its start
        const auto row = [](const char *name, const QByteArray &reply, Failure kind, int code, const char *message) {
            QTest::newRow(name) << reply << int(kind) << code << QString::fromLatin1(message);
        };
        row("answered", WithCrc(BytesOfHex(QStringLiteral("01 03 02 00 10"))), Failure::None, 0, "");
        row("nothing", QByteArray(), Failure::NoReply, 0, "no reply from station 1 on ");
        QByteArray badCrc = WithCrc(BytesOfHex(QStringLiteral("01 03 02 00 10")));
        // XOR with a nonzero mask is sure to change the byte, so the CRC is wrong while length,
        // station and data still fit the request.
        badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x55);
        row("bad CRC", badCrc, Failure::BadCrc, 0, "bad CRC in the reply from station 1 on ");
        row("cut", BytesOfHex(QStringLiteral("01 03 02 00")), Failure::Garbled, 0, "invalid reply from station 1 on ");
        // The CRC is right, but the byte count 4 carries two registers where one was asked for; a
        // valid checksum alone must not make a reply acceptable.
        row("another count", WithCrc(BytesOfHex(QStringLiteral("01 03 04 00 10 00 11"))), Failure::Garbled, 0,
            "invalid reply from station 1 on ");
        // 0x83 is function 03 with the high bit set; the byte after it, 2, is what must arrive in
        // exceptionCode.
        row("exception", WithCrc(BytesOfHex(QStringLiteral("01 83 02"))), Failure::Exception, 2,
            "exception 02 (illegal data address)");
    }
    void readFails()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QFETCH(int, exceptionCode);
        QFETCH(QString, message);
        e2e::PtyPair pty;
        QVERIFY(pty.ok());
        Settings s;
        s.port = pty.path();
        s.baud = 115200;
        s.timeoutMs = 500;
        // The device thread serves a single request, so a retry would find nobody to answer it.
        s.retries = 0;
        Connection c(s);
        Error e;
        QVERIFY2(c.open(&e), qPrintable(e.message));
        // read() blocks until a reply or the timeout, so the device has to run beside it. The 8
        // bytes are station, function, address, count and CRC.
        std::thread device([&] {
            const QByteArray request = pty.read(8, 5000);
            if (request == WithCrc(BytesOfHex(QStringLiteral("01 03 00 10 00 01"))) && !reply.isEmpty())
                pty.write(reply);
        });
        QVector<quint16> v;
        const bool ok = c.read(0x0010, 1, &v, &e);
        // Join before the first check: a failing QCOMPARE returns at once, and destroying a thread
        // that is still joinable ends the program.
        device.join();
        QCOMPARE(int(e.kind), kind);
        QCOMPARE(ok, kind == int(Failure::None));
        QCOMPARE(e.exceptionCode, exceptionCode);
        // An empty expectation means no message at all; startsWith alone would accept any text
        // there.
        QVERIFY2(message.isEmpty() ? e.message.isEmpty() : e.message.startsWith(message), qPrintable(e.message));
        if (ok)
            QCOMPARE(v, QVector<quint16>{0x0010});
    }

    void portFails()
    {
        e2e::PtyPair pty;
        QVERIFY(pty.ok());
        Settings s;
        s.port = pty.path();
        Error e;

        Connection closed(s);
        QVector<quint16> v;
        QVERIFY(!closed.read(0x0010, 1, &v, &e));
        QCOMPARE(e.kind, Failure::Closed);

        Connection first(s);
        QVERIFY2(first.open(&e), qPrintable(e.message));
        Connection second(s);
        QVERIFY(!second.open(&e));
        QCOMPARE(e.kind, Failure::PortBusy);
        // The read must be refused before anything reaches the line, as the drained pty shows
        // next.
        QVERIFY(!first.read(0x0010, 200, &v, &e)); // more than one request can carry
        QCOMPARE(e.kind, Failure::BadSettings);
        QVERIFY(pty.drain().isEmpty()); // nothing was sent

        Settings none = s;
        none.port = QStringLiteral("/dev/corvane-no-such-port");
        Connection missing(none);
        QVERIFY(!missing.open(&e));
        QCOMPARE(e.kind, Failure::CannotOpen);
    }
};

QTEST_GUILESS_MAIN(TestFailureKinds)
#include "test_failurekinds.moc"
