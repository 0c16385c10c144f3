// The serial port object on the host layer over a real pty pair, with the real
// 50 ms poll timer: the test plays the module on the master side.
#include "modbus/frame.h"
#include "serial/ccomm.h"
#include "serial/hostsio.h"
#include "serial/porttable.h"
#include "support/hostport.h"
#include "support/ptypair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

using e2e::HostPort;
using e2e::PtyPair;
using e2e::UsePorts;

// Sends a request through cComm over a pty and answers it from the master end, then checks which
// configured ports cComm lists. The test and its simulated module share one thread, so the
// notifier and the delayed burst run only while a wait spins the event loop. Ports are opened by
// their position in the port table, which cleanup resets.
class TestSerialE2E : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void requestAndReplyInTwoBursts();
    void portListOverTheHost();
};

void TestSerialE2E::cleanup()
{
    qunsetenv("CORVANE_PORTS");
    ReloadPortTable();
}

void TestSerialE2E::requestAndReplyInTwoBursts()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    HostPort port({pty.path()});
    cComm &comm = port.comm;
    QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    QVERIFY(port.timerPCComm.isActive());

    // Reads the settings back from the pty's slave side, to show that OpenComm's arguments reached
    // the device: 9600 baud, 8 data bits, no parity, one stop bit, no RTS/CTS.
    termios t{};
    QVERIFY(pty.slaveAttrs(t));
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));

    const FrameResult request = FrameFromText(QStringLiteral("01 03 00 28 00 01"));
    QVERIFY(request.ok);
    const FrameResult reply = FrameFromText(QStringLiteral("01 03 02 01 2C"));
    QVERIFY(reply.ok);
    // The cut falls inside the frame: 01 03 02 announces two data bytes that come only with the
    // second burst.
    const QByteArray burst1 = reply.frame.left(3);
    const QByteArray burst2 = reply.frame.mid(3);

    // The module: once the whole request is in, answer in two bursts 60 ms apart.
    QByteArray seen;
    bool secondSent = false;
    QSocketNotifier peer(pty.master(), QSocketNotifier::Read);
    connect(&peer, &QSocketNotifier::activated, this, [&] {
        seen += pty.drain();
        // The request may arrive in pieces, so wait for its full length. The notifier is switched
        // off before answering, which keeps the reply from being sent twice.
        if (seen.size() < request.frame.size() || !peer.isEnabled())
            return;
        peer.setEnabled(false);
        QVERIFY(pty.write(burst1));
        QTimer::singleShot(60, this, [&] {
            QVERIFY(pty.write(burst2));
            secondSent = true;
        });
    });

    QSignalSpy onComm(&comm, &cComm::OnComm);
    bool bothInAtOnComm = false;
    // Records the state at the moment of the signal. The 60 ms gap is longer than the 50 ms poll,
    // so an OnComm raised after the first burst alone would find secondSent still false.
    connect(&comm, &cComm::OnComm, this, [&] { bothInAtOnComm = secondSent; });
    QSignalSpy onSend(&comm, &cComm::OnSend);
    comm.SendData(request.frame);
    // No event loop runs in the test between the two lines, so OnSend has to come before SendData
    // returns.
    QCOMPARE(onSend.count(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(onComm.count(), 1, 5000);
    QCOMPARE(seen, request.frame);
    QVERIFY(bothInAtOnComm);
    // The line stays quiet: no second OnComm.
    QTest::qWait(400);
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(comm.GetData(), reply.frame);
    QVERIFY(CheckFrameCRC(reply.frame, int(reply.frame.size())));

    comm.CloseComm();
    QVERIFY(!comm.PortOpen());
}

void TestSerialE2E::portListOverTheHost()
{
    PtyPair a;
    PtyPair b;
    QVERIFY(a.ok() && b.ok());
    UsePorts({a.path(), QStringLiteral("/dev/corvane-no-such-port"), QString(), b.path()});
    HostSio sio;
    cComm comm(&sio);
    QVector<int> list;
    // Entry 2 names no device and entry 3 is empty, so two ports remain. They keep their
    // positions, 1 and 4, and a 0 follows them in the list.
    QCOMPARE(comm.GetComPortList(list), 2);
    QCOMPARE(list.mid(0, 3), (QVector<int>{1, 4, 0}));
    // Listing leaves every port closed.
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_open(4), 0);
}

QTEST_GUILESS_MAIN(TestSerialE2E)
#include "test_serial_e2e.moc"
