// The host serial layer on real pseudo-terminals.
#include "serial/ccomm.h"
#include "serial/global.h"
#include "serial/hostsio.h"
#include "serial/porttable.h"
#include "support/hostport.h"
#include "support/ptypair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/ioctl.h>

using e2e::PtyPair;
using e2e::UsePorts;

namespace {

// Run as "--hold PATH": another program that holds the port until its input closes.
int holdPort(const char *path)
{
    // The port is a local object, so returning from this function closes it. A killed process
    // never gets that far.
    QSerialPort port(QString::fromLocal8Bit(path));
    if (!port.open(QIODevice::ReadWrite)) {
        // The parent compares the first output with "held", so this word makes its test fail at
        // once instead of after a wait.
        std::printf("failed\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    // Output to a pipe is buffered in full, so without the flush the parent would wait for a word
    // still sitting in this process.
    std::fflush(stdout);
    // Blocks on input without using it. The parent closing its write channel gives the EOF that
    // ends the loop.
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}


} // namespace

// Tests the host serial layer with two new pseudo-terminal pairs for each data row. Qt Test calls
// init() and cleanup() around every row, and a function ending in _data supplies the rows for the
// test of the same name. Port 1 is the slave side of m_pty and port 2 that of m_pty2; the tests
// act as the device by reading and writing the pair directly.
class TestHostSio : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lineSettingsFromCodes_data();
    void lineSettingsFromCodes();
    void lineSettingsOnAPty_data();
    void lineSettingsOnAPty();
    void badCodesChangeNothing_data();
    void badCodesChangeNothing();
    void flowControl_data();
    void flowControl();
    void modemLinesOfAPtyDoNotFailTheOpen();
    void operationsNeedAnOpenPort_data();
    void operationsNeedAnOpenPort();
    void portNumbersOutsideTheTable_data();
    void portNumbersOutsideTheTable();
    void openIsExclusive();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
    void readNeverBlocksAndTakesWhatArrived();
    void readStopsAtTheLengthAsked();
    void writeSendsExactlyTheBytes();
    void writeTimeouts();
    void writeGivesUpAtTheTimeoutAndLeavesNoStaleTail_data();
    void writeGivesUpAtTheTimeoutAndLeavesNoStaleTail();
    void closeReleasesThePort();
    void farEndClosedIsGone();

private:
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<PtyPair> m_pty2;
};

void TestHostSio::init()
{
    m_pty = std::make_unique<PtyPair>();
    m_pty2 = std::make_unique<PtyPair>();
    // A failed check in init() makes Qt Test skip the test body, so the tests may use both pairs
    // without checking them again.
    QVERIFY(m_pty->ok() && m_pty2->ok());
    // The order of the list gives the port numbers: the first path becomes port 1, the second port
    // 2.
    UsePorts({m_pty->path(), m_pty2->path()});
}

void TestHostSio::cleanup()
{
    m_pty.reset();
    m_pty2.reset();
    // The variable goes before the reload, so that the rebuilt table does not pick up the paths of
    // pairs that no longer exist.
    qunsetenv("CORVANE_PORTS");
    ReloadPortTable();
}

void TestHostSio::lineSettingsFromCodes_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");

    using namespace Global;
    using S = QSerialPort;
    QTest::newRow("9600 8N1") << 12 << int(P_NONE | BIT_8 | STOP_1) << true << 9600 << int(S::Data8)
                              << int(S::NoParity) << int(S::OneStop);
    QTest::newRow("19200 8E2") << 13 << int(P_EVEN | BIT_8 | STOP_2) << true << 19200 << int(S::Data8)
                               << int(S::EvenParity) << int(S::TwoStop);
    QTest::newRow("300 8O1") << 5 << int(P_ODD | BIT_8 | STOP_1) << true << 300 << int(S::Data8)
                             << int(S::OddParity) << int(S::OneStop);
    // No stop bit constant is given here, and one stop bit is expected: that is what a word
    // without STOP_2 means.
    QTest::newRow("50 5N1") << 0 << int(P_NONE | BIT_5) << true << 50 << int(S::Data5)
                            << int(S::NoParity) << int(S::OneStop);
    QTest::newRow("921600 6 mark 2") << 19 << int(P_MRK | BIT_6 | STOP_2) << true << 921600
                                     << int(S::Data6) << int(S::MarkParity) << int(S::TwoStop);
    QTest::newRow("7200 7 space 1") << 11 << int(P_SPC | BIT_7) << true << 7200 << int(S::Data7)
                                    << int(S::SpaceParity) << int(S::OneStop);
    // The highest code accepted above is 19, so 20 is the first one past it. The zeros after
    // "false" only fill the columns; the test returns before fetching them.
    QTest::newRow("baud code 20") << 20 << 3 << false << 0 << 0 << 0 << 0;
    QTest::newRow("baud code -1") << -1 << 3 << false << 0 << 0 << 0 << 0;
    // 0x13 is the word 3 with 0x10 added. Code 12 with word 3 is accepted elsewhere in these
    // tests, so the added bit alone must cause the refusal. The next two rows do the same with
    // 0x20 and 0x30.
    QTest::newRow("parity 0x10") << 12 << 0x13 << false << 0 << 0 << 0 << 0;
    QTest::newRow("parity 0x20") << 12 << 0x23 << false << 0 << 0 << 0 << 0;
    QTest::newRow("parity 0x30") << 12 << 0x33 << false << 0 << 0 << 0 << 0;
    QTest::newRow("bit above the word") << 12 << 0x43 << false << 0 << 0 << 0 << 0;
    // -1 has every bit set, so it also covers a check that looks only at some of the bits.
    QTest::newRow("negative word") << 12 << -1 << false << 0 << 0 << 0 << 0;
}

void TestHostSio::lineSettingsFromCodes()
{
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    QFETCH(bool, valid);
    HostSio::LineSettings s;
    // A value no conversion yields. If it is still there after a refusal, the output was not
    // written to.
    s.rate = -7;
    QCOMPARE(HostSio::LineSettingsFromCodes(baudCode, mode, s), valid);
    if (!valid) {
        QCOMPARE(s.rate, -7);
        return;
    }
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QCOMPARE(s.rate, rate);
    // The columns hold plain ints, so the QSerialPort enums are converted before comparing.
    QCOMPARE(int(s.dataBits), dataBits);
    QCOMPARE(int(s.parity), parity);
    QCOMPARE(int(s.stopBits), stopBits);
}

void TestHostSio::lineSettingsOnAPty_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<long>("rate");
    // The termios constant for the speed is kept apart from the rate, since the two need not be
    // the same number.
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStop");

    // A pty always carries 8-bit bytes without parity; those requests must not
    // fail there. Its rate and stop bits are kept and show what arrived.
    using namespace Global;
    QTest::newRow("9600 8N1") << 12 << int(P_NONE | BIT_8 | STOP_1) << 9600L << speed_t(B9600) << false;
    QTest::newRow("19200 8E2") << 13 << int(P_EVEN | BIT_8 | STOP_2) << 19200L << speed_t(B19200) << true;
    QTest::newRow("300 8O1") << 5 << int(P_ODD | BIT_8 | STOP_1) << 300L << speed_t(B300) << false;
    QTest::newRow("115200 7N1") << 16 << int(P_NONE | BIT_7 | STOP_1) << 115200L << speed_t(B115200)
                                << false;
    QTest::newRow("50 5N2") << 0 << int(P_NONE | BIT_5 | STOP_2) << 50L << speed_t(B50) << true;
    QTest::newRow("921600 6 mark") << 19 << int(P_MRK | BIT_6) << 921600L << speed_t(B921600) << false;
    QTest::newRow("2400 space") << 9 << int(P_SPC | BIT_8) << 2400L << speed_t(B2400) << false;
}

void TestHostSio::lineSettingsOnAPty()
{
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    QFETCH(long, rate);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStop);

    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_ioctl(1, baudCode, mode), 0);
    // The answer is the rate in bits per second, not the code passed in: code 12 reads back as
    // 9600.
    QCOMPARE(sio.sio_getbaud(1), rate);
    termios t{};
    // The attributes come from the terminal itself through the test's own descriptor, so this
    // checks what reached the device and not what the library remembers.
    QVERIFY(m_pty->slaveAttrs(t));
    QCOMPARE(cfgetospeed(&t), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    // And the port carries bytes afterwards.
    QCOMPARE(sio.sio_write(1, "\x01\x80\xff", 3), 3);
    // 0x80 and 0xff have the top bit set and would not survive being cut to 7 bits, even in the
    // rows that ask for 5, 6 or 7.
    QCOMPARE(m_pty->read(3, 2000), QByteArray("\x01\x80\xff", 3));
}

void TestHostSio::badCodesChangeNothing_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("mode");
    QTest::newRow("baud code 20") << 20 << 3;
    QTest::newRow("baud code -1") << -1 << 3;
    QTest::newRow("parity 0x10") << 12 << 0x13;
    QTest::newRow("parity 0x20") << 12 << 0x23;
    QTest::newRow("parity 0x30") << 12 << 0x33;
    QTest::newRow("bit above the word") << 12 << 0x43;
}

void TestHostSio::badCodesChangeNothing()
{
    QFETCH(int, baudCode);
    QFETCH(int, mode);
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    // A starting state that differs from the rows: code 14 is 38400, while the bad parity rows
    // carry code 12. If the rate were applied before the parity was refused, the port would end at
    // 9600 and the checks below would show it.
    QCOMPARE(sio.sio_ioctl(1, 14, Global::P_NONE | Global::BIT_8 | Global::STOP_2), 0);
    termios before{};
    QVERIFY(m_pty->slaveAttrs(before));

    QCOMPARE(sio.sio_ioctl(1, baudCode, mode), int(HostSio::ErrBadCode));
    termios after{};
    QVERIFY(m_pty->slaveAttrs(after));
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    // The control flags hold data bits, parity and stop bits together, so one comparison covers
    // them all.
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(sio.sio_getbaud(1), 38400L);
}

void TestHostSio::flowControl_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("rtsCts");
    QTest::addColumn<bool>("xonXoff");
    QTest::newRow("none") << 0 << 0 << false << false;
    QTest::newRow("hardware") << 3 << 0 << true << false;
    QTest::newRow("software") << 12 << 0 << false << true;
    // 15 is 3 and 12 combined. Each is accepted alone, but the two together are refused.
    QTest::newRow("both") << 15 << int(HostSio::ErrBadCode) << false << false;
    // Hardware flow control is the value 3, both low bits; one of them alone is not a mode.
    QTest::newRow("half of hardware") << 1 << int(HostSio::ErrBadCode) << false << false;
    QTest::newRow("negative") << -1 << int(HostSio::ErrBadCode) << false << false;
}

void TestHostSio::flowControl()
{
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(bool, rtsCts);
    QFETCH(bool, xonXoff);
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_flowctrl(1, mode), result);
    termios t{};
    QVERIFY(m_pty->slaveAttrs(t));
    // The refused rows expect both kinds off, which is the state of a newly opened port, so a
    // refused mode must not be partly applied.
    QCOMPARE(bool(t.c_cflag & CRTSCTS), rtsCts);
    // Software flow control counts as on only when it is set in both directions, IXON for output
    // and IXOFF for input.
    QCOMPARE(bool(t.c_iflag & IXON) && bool(t.c_iflag & IXOFF), xonXoff);
}

void TestHostSio::modemLinesOfAPtyDoNotFailTheOpen()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    // On, off and on again, so that both directions of the change are asked of a device that has
    // no such lines.
    for (int mode : {1, 0, 1}) {
        QCOMPARE(sio.sio_DTR(1, mode), 0);
        QCOMPARE(sio.sio_RTS(1, mode), 0);
    }
    // The port has to be released first: cComm opens it through the same library object, and a
    // second open of an open port fails.
    QCOMPARE(sio.sio_close(1), 0);

    // The whole opening of the serial port object, as the window does it.
    QTimer timer;
    // comm is declared after sio and timer, so it is destroyed before the two objects it was given
    // pointers to.
    cComm comm(&sio);
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    QVERIFY(comm.PortOpen());
    // Nothing in the test starts the timer, so a running timer shows that OpenComm did.
    QVERIFY(timer.isActive());
    quint32 timeout = 0;
    // Asked of the library directly, to see the timeout the port really has after OpenComm.
    QCOMPARE(sio.sio_GetWriteTimeouts(1, timeout), 0);
    QCOMPARE(timeout, 100u);
}

void TestHostSio::operationsNeedAnOpenPort_data()
{
    QTest::addColumn<QString>("op");
    // Each name must match a branch in the test below. A name without one would leave the result
    // at 0, which is success, and its row would fail.
    for (const char *op : {"close", "ioctl", "flowctrl", "DTR", "RTS", "getbaud", "GetWriteTimeouts",
                           "SetWriteTimeouts", "write", "read"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestHostSio::operationsNeedAnOpenPort()
{
    QFETCH(QString, op);
    HostSio sio;
    // Port 2 is open, port 1 is not: the operation on port 1 must not reach port 2.
    QCOMPARE(sio.sio_open(2), 0);
    char buf[8] = {'x'};
    // A marker value: GetWriteTimeouts on a closed port must leave its output argument alone.
    quint32 t = 77;
    // A long holds the rate from sio_getbaud as well as the int results of the other calls.
    long r = 0;
    if (op == QLatin1String("close")) r = sio.sio_close(1);
    else if (op == QLatin1String("ioctl")) r = sio.sio_ioctl(1, 12, 3);
    else if (op == QLatin1String("flowctrl")) r = sio.sio_flowctrl(1, 0);
    else if (op == QLatin1String("DTR")) r = sio.sio_DTR(1, 1);
    else if (op == QLatin1String("RTS")) r = sio.sio_RTS(1, 1);
    else if (op == QLatin1String("getbaud")) r = sio.sio_getbaud(1);
    else if (op == QLatin1String("GetWriteTimeouts")) r = sio.sio_GetWriteTimeouts(1, t);
    else if (op == QLatin1String("SetWriteTimeouts")) r = sio.sio_SetWriteTimeouts(1, 5);
    else if (op == QLatin1String("write")) r = sio.sio_write(1, buf, 1);
    else if (op == QLatin1String("read")) r = sio.sio_read(1, buf, 8);
    QCOMPARE(r, long(HostSio::ErrNotOpen));
    QCOMPARE(t, 77u);
    // Both lines must stay silent for 50 ms, so a write that failed on port 1 but went out on port
    // 2 would be caught.
    QVERIFY(m_pty->read(1, 50).isEmpty());
    QVERIFY(m_pty2->read(1, 50).isEmpty());
}

void TestHostSio::portNumbersOutsideTheTable_data()
{
    QTest::addColumn<int>("port");
    // Port numbers start at 1, so 0 is just below the range.
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    // The port list of cComm has 100 entries, which makes 101 the first number past it.
    QTest::newRow("101") << 101;
    QTest::newRow("3, beyond the table's two entries") << 3;
}

void TestHostSio::portNumbersOutsideTheTable()
{
    QFETCH(int, port);
    HostSio sio;
    QCOMPARE(sio.sio_open(port), int(HostSio::ErrBadPort));
    // Closing looks only at whether the port is open, so a number that cannot exist gives the same
    // answer as a valid port that is closed.
    QCOMPARE(sio.sio_close(port), int(HostSio::ErrNotOpen));
}

void TestHostSio::openIsExclusive()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    // Not opened twice by this program either, whether by the same number or by
    // another number naming the same device.
    QCOMPARE(sio.sio_open(1), int(HostSio::ErrOpenFailed));
    // A separate library object knows nothing of the ports sio has open, so the refusal has to
    // come from the device or its lock.
    HostSio other;
    QCOMPARE(other.sio_open(1), int(HostSio::ErrOpenFailed));
    // Numbers 1 and 2 now name the same device. The port already open as 1 stays open across the
    // change of table.
    UsePorts({m_pty->path(), m_pty->path()});
    QCOMPARE(sio.sio_open(2), int(HostSio::ErrOpenFailed));

    int exclusive = 0;
    // The exclusive flag belongs to the terminal, not to one descriptor, so it can be read through
    // the test's own slave descriptor.
    QCOMPARE(::ioctl(m_pty->slave(), TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 1);
    QCOMPARE(sio.sio_close(1), 0);
    QCOMPARE(::ioctl(m_pty->slave(), TIOCGEXCL, &exclusive), 0);
    // That slave descriptor keeps the terminal alive after sio_close, so the flag is clear only if
    // closing the port clears it.
    QCOMPARE(exclusive, 0);
}

void TestHostSio::portHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("holder closes the port") << false;
    QTest::newRow("holder is killed, its lock file stays") << true;
}

void TestHostSio::portHeldByAnotherProgram()
{
    QFETCH(bool, killed);
    QProcess holder;
    // The test program starts itself again; main() sees "--hold" and runs holdPort() instead of
    // the tests.
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_pty2->path()});
    QVERIFY(holder.waitForStarted());
    QVERIFY(holder.waitForReadyRead(5000));
    // The word arrives only after the port is open in the other process, so the attempts below
    // cannot come too early.
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

    HostSio sio;
    QCOMPARE(sio.sio_open(2), int(HostSio::ErrOpenFailed));
    cComm comm(&sio);
    QVector<int> list;
    // The list has one entry for each of 100 port numbers, with port n at index n - 1, and the
    // return value counts the available ones. Here port 1 is free, giving 1 at index 0, and port 2
    // is held, giving 0 at index 1.
    QCOMPARE(comm.GetComPortList(list), 1);
    QCOMPARE(list.size(), 100);
    QCOMPARE(list.at(0), 1);
    QCOMPARE(list.at(1), 0);

    QTimer timer;
    comm.InitObject(&timer);
    // Started by hand so that the check below proves something: a failed OpenComm must stop a
    // timer that was running.
    timer.start();
    QCOMPARE(comm.OpenComm(2, 9600, 0, 0), int(cComm::OpenFailed));
    QVERIFY(!comm.PortOpen());
    QVERIFY(!timer.isActive());

    if (killed) {
        // kill() sends SIGKILL, so the holder runs no destructor and cannot remove its lock.
        holder.kill();
        // Waiting also collects the dead child. Until then its process id still exists, and a lock
        // that names it could look as if it were in use.
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    } else {
        // This gives the holder its EOF; it leaves its loop, closes the port and returns 0.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.exitCode(), 0);
    }
    // The same cComm object is used again, so an earlier failed open must not prevent a later one.
    QCOMPARE(comm.OpenComm(2, 9600, 0, 0), int(cComm::Opened));
}

void TestHostSio::readNeverBlocksAndTakesWhatArrived()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    char buf[1024];
    // An idle line, no event loop: each read answers 0 and leaves the port as it
    // was for the next. The first call is bounded with a wide margin; that
    // catches a read that waits for bytes to come (none come here) or sits out
    // QSerialPort's default 30 s wait, not a short wait: what an idle read
    // costs is bench_poll's figure.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(sio.sio_read(1, buf, int(sizeof buf)), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    for (int i = 0; i < 20; ++i)
        QCOMPARE(sio.sio_read(1, buf, int(sizeof buf)), 0);

    // No event loop runs here: the read itself takes in what has arrived.
    const QByteArray reply = QByteArray::fromHex("01030200fa3806");
    QVERIFY(m_pty->write(reply));
    QByteArray got;
    // The reply may arrive in pieces, so they are collected until all 7 bytes are there. 200 tries
    // with 5 ms pauses limit the wait to about a second.
    for (int i = 0; i < 200 && got.size() < reply.size(); ++i) {
        const int n = sio.sio_read(1, buf, int(sizeof buf));
        // An error must stop the test before append(), which takes a negative length to mean a
        // zero-terminated string.
        QVERIFY(n >= 0);
        got.append(buf, n);
        if (n == 0)
            QTest::qSleep(5);
    }
    QCOMPARE(got, reply);
    QCOMPARE(sio.sio_read(1, buf, int(sizeof buf)), 0);
}

void TestHostSio::readStopsAtTheLengthAsked()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    const QByteArray sent("0123456789");
    QVERIFY(m_pty->write(sent));
    // Zeroed so that buf[4] tells whether a read of 4 wrote a fifth byte.
    char buf[16] = {};
    int n = 0;
    for (int i = 0; i < 200 && n == 0; ++i) {
        n = sio.sio_read(1, buf, 4);
        if (n == 0)
            QTest::qSleep(5);
    }
    // Ten bytes were sent and four asked for, so the read returns "0123"; the loop below must
    // still find the other six, "456789", in order.
    QCOMPARE(n, 4);
    QCOMPARE(buf[4], '\0');
    QByteArray got(buf, 4);
    for (int i = 0; i < 200 && got.size() < sent.size(); ++i) {
        const int m = sio.sio_read(1, buf, 16);
        got.append(buf, m);
        if (m == 0)
            QTest::qSleep(5);
    }
    QCOMPARE(got, sent);
    // A length of zero is a valid request that reads nothing; a negative one is an error.
    QCOMPARE(sio.sio_read(1, buf, 0), 0);
    QCOMPARE(sio.sio_read(1, buf, -1), int(HostSio::ErrBadArgument));
}

void TestHostSio::writeSendsExactlyTheBytes()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_ioctl(1, 12, 3), 0);
    // Bytes a terminal would otherwise turn round: CR, LF, XON/XOFF, NUL, ^C, 0xFF.
    const QByteArray frame = QByteArray::fromHex("0d0a11130003ff7f0a0d");
    QCOMPARE(sio.sio_write(1, frame.constData(), int(frame.size())), int(frame.size()));
    // Output translation would change the length: with each LF turned into CR LF, these 10 bytes
    // would become 12. The next check catches any such extra bytes.
    QCOMPARE(m_pty->read(frame.size(), 2000), frame);
    QVERIFY(m_pty->read(1, 100).isEmpty());
    QCOMPARE(sio.sio_write(1, frame.constData(), 0), 0);
    QCOMPARE(sio.sio_write(1, frame.constData(), -3), int(HostSio::ErrBadArgument));
    QCOMPARE(sio.sio_write(1, nullptr, 3), int(HostSio::ErrBadArgument));
    // None of the three calls above may have sent anything, including the one with a valid pointer
    // and length 0.
    QVERIFY(m_pty->read(1, 100).isEmpty());
}

void TestHostSio::writeTimeouts()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    quint32 t = 0;
    QCOMPARE(sio.sio_GetWriteTimeouts(1, t), 0);
    QCOMPARE(t, HostSio::kDefaultWriteTimeoutMs);
    // 853 is merely a value unlike the default, so reading it back shows that it was stored.
    QCOMPARE(sio.sio_SetWriteTimeouts(1, 853), 0);
    QCOMPARE(sio.sio_GetWriteTimeouts(1, t), 0);
    QCOMPARE(t, 853u);
    // Each port keeps its own.
    QCOMPARE(sio.sio_open(2), 0);
    QCOMPARE(sio.sio_GetWriteTimeouts(2, t), 0);
    QCOMPARE(t, HostSio::kDefaultWriteTimeoutMs);
    // A reopened port starts again from the default.
    QCOMPARE(sio.sio_close(1), 0);
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_GetWriteTimeouts(1, t), 0);
    QCOMPARE(t, HostSio::kDefaultWriteTimeoutMs);
}

void TestHostSio::writeGivesUpAtTheTimeoutAndLeavesNoStaleTail_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("200 ms") << 200;
    QTest::newRow("0: no waiting") << 0;
}

void TestHostSio::writeGivesUpAtTheTimeoutAndLeavesNoStaleTail()
{
    QFETCH(int, timeoutMs);
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_SetWriteTimeouts(1, quint32(timeoutMs)), 0);
    // The peer reads nothing, so the pty fills up long before 4 MiB.
    const QByteArray big(qsizetype(4) * 1024 * 1024, 'A');
    QElapsedTimer clock;
    clock.start();
    const int n = sio.sio_write(1, big.constData(), int(big.size()));
    const qint64 took = clock.elapsed();
    // Running out of time is not an error: the result is the number of bytes accepted, less than
    // the whole.
    QVERIFY2(n >= 0 && n < big.size(), qPrintable(QString::number(n)));
    // 20 ms of slack allows for coarse timers, so the 200 ms row must take from 180 ms to under
    // 3200 ms. In the 0 ms row only the upper limit means anything.
    QVERIFY2(took >= timeoutMs - 20, qPrintable(QString::number(took)));
    QVERIFY2(took < timeoutMs + 3000, qPrintable(QString::number(took)));

    // What did not go is dropped: the next frame arrives alone, not after a tail.
    const QByteArray drained = m_pty->drain();
    // The far end may never have received more than the write reported.
    QVERIFY(drained.size() <= n);
    // The row may have set the timeout to 0, which would leave the next write no time to finish.
    QCOMPARE(sio.sio_SetWriteTimeouts(1, 1000), 0);
    const QByteArray frame("XYZ");
    QCOMPARE(sio.sio_write(1, frame.constData(), 3), 3);
    QCOMPARE(m_pty->read(3, 2000), frame);
    // qWait() runs the event loop, which gives bytes still queued in the port a chance to go out
    // and be seen by the last check.
    QTest::qWait(50);
    QCOMPARE(m_pty->drain(), QByteArray());
}

void TestHostSio::closeReleasesThePort()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_close(1), 0);
    char buf[4];
    QCOMPARE(sio.sio_read(1, buf, 4), int(HostSio::ErrNotOpen));
    HostSio other;
    // sio still exists here, so it is sio_close and not the destructor that freed the port.
    QCOMPARE(other.sio_open(1), 0);
    {
        HostSio third;
        QCOMPARE(third.sio_open(2), 0);
    }
    // Destroying the library closed its ports.
    QCOMPARE(other.sio_open(2), 0);
}

// The far end of the pty closes while the port is open: the read's poll sees
// the hang-up; the port stays gone until it is closed, and the other port is
// untouched.
void TestHostSio::farEndClosedIsGone()
{
    HostSio sio;
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_open(2), 0);
    char buf[16];
    QCOMPARE(sio.sio_read(1, buf, int(sizeof buf)), 0);
    QVERIFY(!sio.sio_gone(1));
    // Destroying the pair closes its master side, which hangs up the slave. cleanup() later resets
    // an empty pointer, which does nothing.
    m_pty.reset();
    int n = 0;
    // The hang-up may take a moment to show, so any other result is tried again, for about a
    // second at most.
    for (int i = 0; i < 200 && n != int(HostSio::ErrGone); ++i) {
        n = sio.sio_read(1, buf, int(sizeof buf));
        if (n != int(HostSio::ErrGone))
            QTest::qSleep(5);
    }
    QCOMPARE(n, int(HostSio::ErrGone));
    QVERIFY(sio.sio_gone(1));
    QCOMPARE(sio.sio_read(1, buf, int(sizeof buf)), int(HostSio::ErrGone));
    QCOMPARE(sio.sio_read(2, buf, int(sizeof buf)), 0);
    QVERIFY(!sio.sio_gone(2));
    QCOMPARE(sio.sio_close(1), 0);
    // Closing clears the gone state, so it belongs to one opening of the port and not to the port
    // number.
    QVERIFY(!sio.sio_gone(1));
}

int main(int argc, char **argv)
{
    // Checked before Qt Test sees the arguments, since it would reject "--hold" as an unknown
    // option.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdPort(argv[2]);
    QCoreApplication app(argc, argv);
    TestHostSio test;
    // qExec() returns 0 only when no test failed, and that becomes the exit code of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostsio.moc"
