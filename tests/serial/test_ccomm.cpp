// The serial port object over the scripted serial layer, with time driven by the test.
#include "serial/ccomm.h"
#include "serial/fakesio.h"
#include "serial/global.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One poll of the line: the tick counter reads t, and rx (if any) has arrived.
struct Step {
    quint32 t;
    QByteArray rx;
    // The number of OnComm signals since the start of the row, not those of this step alone.
    int onCommSoFar;
};

// "sio_ioctl 1 12 3" for every recorded call.
QStringList trace(const FakeSio &fake)
{
    QStringList out;
    for (const FakeSio::Call &c : fake.calls) {
        QString line = c.op;
        for (qint64 a : c.args)
            line += QLatin1Char(' ') + QString::number(a);
        out.append(line);
    }
    return out;
}

// A serial library that claims more bytes than the buffer holds.
class OverclaimingSio : public FakeSio {
public:
    int sio_read(int port, char *buf, int len) override
    {
        const int n = FakeSio::sio_read(port, buf, len);
        // Claims 5000 bytes although buf got only n of them. Zero and negative results pass
        // unchanged, so a quiet line still reads as quiet.
        return n > 0 ? 5000 : n;
    }
};

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QVector<Step>)

class TestCComm : public QObject {
    Q_OBJECT
private slots:
    void init();

    void initObjectTakesTheTimer();
    void openComm_data();
    void openComm();
    void openCommWhileOpenChangesNothing();
    void unknownStopAndParityKeepTheLastCodes();
    void writeTimeoutAfterOpening_data();
    void writeTimeoutAfterOpening();
    void sendDataTimeoutAndRestore_data();
    void sendDataTimeoutAndRestore();
    void sendDataRaisesOnSendAfterWriting();
    void quietTime_data();
    void quietTime();
    void negativeReadIsNoBytes();
    void getDataWithNothingReceived();
    void getDataLeavesADueOnCommDue();
    void discardDataDropsTheTakeAndItsOnComm();
    void discardDataReadsAwayWhatThePortHolds();
    void discardDataOnABabblingLineStops();
    void pollContinuesAfterCloseComm();
    void bytesKeptAcrossReopening();
    void storeFullDropsTheRest_data();
    void storeFullDropsTheRest();
    void bytesDroppedWhileFullStillEndWithOnComm();
    void libraryOverclaimingARead();
    void portList_data();
    void portList();
    void destructionStopsTheTimerAndCloses();
    void deviceGoneWhileOpen();
    void rxCountCountsEveryByteRead();

private:
    void poll(quint32 t, const QByteArray &rx = {});
    void openOnPort1();

    // Members are destroyed from last to first, so the order here matters: the cComm goes before
    // the timer and the library object, which its destructor still uses.
    std::unique_ptr<FakeSio> m_fake;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<cComm> m_comm;
    quint32 m_now = 0;
};

void TestCComm::init()
{
    // The old object has to go first. Its destructor stops the timer and closes the port, and it
    // was given bare pointers to the two objects that the next lines replace.
    m_comm.reset();
    m_fake = std::make_unique<FakeSio>();
    m_fake->presentPorts = {1, 2, 5};
    m_timer = std::make_unique<QTimer>();
    m_now = 0;
    // The clock reads m_now at each call, so time moves only when a test sets it.
    m_comm = std::make_unique<cComm>(m_fake.get(), [this] { return m_now; });
    m_comm->InitObject(m_timer.get());
}

void TestCComm::poll(quint32 t, const QByteArray &rx)
{
    // The clock is set and the bytes are queued before the tick that should see them. PollTick is
    // called directly, so no test waits for real time.
    m_now = t;
    if (!rx.isEmpty())
        m_fake->queueRx(m_comm->Setting().Port, rx);
    m_comm->PollTick();
}

void TestCComm::openOnPort1()
{
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    m_fake->clearCalls();
}

void TestCComm::initObjectTakesTheTimer()
{
    QTimer timer;
    timer.setInterval(1000);
    // Handed over running and with another interval, to show that InitObject stops the timer and
    // sets its own interval. Opening a port is what starts it.
    timer.start();
    cComm comm(m_fake.get(), [] { return 0u; });
    comm.InitObject(&timer);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), cComm::kPollIntervalMs);
    // Its ticks poll the line.
    m_fake->queueRx(1, "z");
    QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    // timeout is a private signal of QTimer, so the test cannot emit it directly; invoking it by
    // name runs the connected poll without an event loop.
    QVERIFY(QMetaObject::invokeMethod(&timer, "timeout"));
    QCOMPARE(comm.DataLen(), 1);
}

void TestCComm::openComm_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("failingOp");
    QTest::addColumn<bool>("timerBefore");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("timerAfter");
    QTest::addColumn<QStringList>("calls");

    // The full opening sequence. In sio_ioctl, 12 is the code for 9600 and 3 the mode; odd parity
    // makes the mode 11, even parity with two stop bits 31, as the rows below show. sio_getbaud
    // comes before sio_SetWriteTimeouts because the timeout depends on the rate it reports.
    const QStringList setup9600{"sio_open 1", "sio_ioctl 1 12 3", "sio_flowctrl 1 0", "sio_DTR 1 1",
                                "sio_RTS 1 1", "sio_getbaud 1", "sio_SetWriteTimeouts 1 100"};
    QTest::newRow("9600 8N1") << 1 << 9600 << 0 << 0 << QString() << false << 0 << true << setup9600;
    QTest::newRow("19200 even, 2 stop")
        << 2 << 19200 << 1 << 2 << QString() << false << 0 << true
        << QStringList{"sio_open 2", "sio_ioctl 2 13 31", "sio_flowctrl 2 0", "sio_DTR 2 1",
                       "sio_RTS 2 1", "sio_getbaud 2", "sio_SetWriteTimeouts 2 100"};
    QTest::newRow("300 odd") << 5 << 300 << 0 << 1 << QString() << false << 0 << true
                             << QStringList{"sio_open 5", "sio_ioctl 5 5 11", "sio_flowctrl 5 0",
                                            "sio_DTR 5 1", "sio_RTS 5 1", "sio_getbaud 5",
                                            "sio_SetWriteTimeouts 5 100"};
    // A rate without a code is refused before the library is called at all, and the timer stays as
    // it was, on or off.
    QTest::newRow("43000, timer off") << 1 << 43000 << 0 << 0 << QString() << false << 3 << false
                                      << QStringList{};
    QTest::newRow("56000, timer on") << 1 << 56000 << 0 << 0 << QString() << true << 3 << true
                                     << QStringList{};
    QTest::newRow("rate 0") << 1 << 0 << 0 << 0 << QString() << true << 3 << true << QStringList{};
    // sio_close follows even a failed sio_open, and a failed opening also stops a timer that was
    // running.
    QTest::newRow("no such port") << 3 << 9600 << 0 << 0 << QString() << true << 1 << false
                                  << QStringList{"sio_open 3", "sio_close 3"};
    QTest::newRow("open refused") << 1 << 9600 << 0 << 0 << "sio_open" << true << 1 << false
                                  << QStringList{"sio_open 1", "sio_close 1"};
    // From here to the RTS row each case fails one call later: the sequence ends at the failing
    // call, and the port is closed again.
    QTest::newRow("ioctl fails") << 1 << 9600 << 0 << 0 << "sio_ioctl" << true << 1 << false
                                 << QStringList{"sio_open 1", "sio_ioctl 1 12 3", "sio_close 1"};
    QTest::newRow("flowctrl fails")
        << 1 << 9600 << 0 << 0 << "sio_flowctrl" << false << 1 << false
        << QStringList{"sio_open 1", "sio_ioctl 1 12 3", "sio_flowctrl 1 0", "sio_close 1"};
    QTest::newRow("DTR fails") << 1 << 9600 << 0 << 0 << "sio_DTR" << false << 1 << false
                               << QStringList{"sio_open 1", "sio_ioctl 1 12 3", "sio_flowctrl 1 0",
                                              "sio_DTR 1 1", "sio_close 1"};
    QTest::newRow("RTS fails") << 1 << 9600 << 0 << 0 << "sio_RTS" << false << 1 << false
                               << QStringList{"sio_open 1", "sio_ioctl 1 12 3", "sio_flowctrl 1 0",
                                              "sio_DTR 1 1", "sio_RTS 1 1", "sio_close 1"};
    // The write timeout's result is not examined.
    QTest::newRow("SetWriteTimeouts fails") << 1 << 9600 << 0 << 0 << "sio_SetWriteTimeouts" << false
                                            << 0 << true << setup9600;
}

void TestCComm::openComm()
{
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(QString, failingOp);
    QFETCH(bool, timerBefore);
    QFETCH(int, result);
    QFETCH(bool, timerAfter);
    QFETCH(QStringList, calls);

    // A failing sio_open is played as a negative result, the other calls as 1, so a positive
    // result from a setup call has to count as failure too.
    if (!failingOp.isEmpty())
        m_fake->results[failingOp] = failingOp == QLatin1String("sio_open") ? -3 : 1;
    if (timerBefore)
        m_timer->start();
    QCOMPARE(m_comm->OpenComm(port, rate, stopBit, parity), result);
    QCOMPARE(trace(*m_fake), calls);
    QCOMPARE(m_timer->isActive(), timerAfter);
    QCOMPARE(m_comm->PortOpen(), result == 0);
    QCOMPARE(m_timer->interval(), cComm::kPollIntervalMs);
    if (result == 3)
        QCOMPARE(int(m_comm->Setting().BaudCode), -1);
}

void TestCComm::openCommWhileOpenChangesNothing()
{
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 0), 0);
    m_fake->clearCalls();
    // The same port and another one: both are refused before the library or the settings are
    // touched, and the open connection goes on being polled.
    for (int port : {1, 2}) {
        QCOMPARE(m_comm->OpenComm(port, 19200, 1, 2), int(cComm::AlreadyOpen));
        QVERIFY(m_fake->calls.isEmpty());
        QCOMPARE(m_comm->Setting().Port, 1);
        QCOMPARE(int(m_comm->Setting().BaudCode), 12);
        QCOMPARE(int(m_comm->Setting().ParityCode), 0);
        QCOMPARE(int(m_comm->Setting().StopBitsCode), 0);
        QVERIFY(m_timer->isActive());
    }
    // Even a rate without a code is answered by "already open".
    QCOMPARE(m_comm->OpenComm(2, 43000, 0, 0), int(cComm::AlreadyOpen));
    // The check for an open port comes before the lookup of the rate. The other way round, 43000
    // would leave -1 here, as it does on a closed port.
    QCOMPARE(int(m_comm->Setting().BaudCode), 12);
}

void TestCComm::unknownStopAndParityKeepTheLastCodes()
{
    QCOMPARE(m_comm->OpenComm(1, 9600, 1, 2), 0);
    m_comm->CloseComm();
    m_fake->clearCalls();
    // 7 and -1 are no known choices. The codes for even parity and two stop bits from the first
    // opening stay in force although the port was closed in between; the known values further down
    // replace them.
    QCOMPARE(m_comm->OpenComm(1, 9600, 7, -1), 0);
    const QVector<FakeSio::Call> ioctl = m_fake->callsOf(QStringLiteral("sio_ioctl"));
    QCOMPARE(ioctl.size(), 1);
    QCOMPARE(ioctl[0].args.at(2), qint64(Global::P_EVEN | Global::BIT_8 | Global::STOP_2));
    m_comm->CloseComm();
    m_fake->clearCalls();
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 1), 0);
    QCOMPARE(m_fake->callsOf(QStringLiteral("sio_ioctl"))[0].args.at(2),
             qint64(Global::P_ODD | Global::BIT_8 | Global::STOP_1));
}

void TestCComm::writeTimeoutAfterOpening_data()
{
    QTest::addColumn<long>("reported");
    QTest::addColumn<quint32>("timeout");
    // The rows fit this rule: 1000 / rate, rounded with halves to even, at least 1, then times 3
    // and at least 100. For 7 bps 142.86 becomes 143 and then 429; for 16 bps 62.5 becomes 62 and
    // then 186; for 30 bps 33 gives 99, raised to 100.
    QTest::newRow("9600") << 9600L << 100u;
    QTest::newRow("921600") << 921600L << 100u;
    QTest::newRow("zero report") << 0L << 100u;
    QTest::newRow("negative report") << -5L << 100u;
    QTest::newRow("2000: 0.5 rounds to 0, then 1") << 2000L << 100u;
    QTest::newRow("1 bps") << 1L << 3000u;
    QTest::newRow("3 bps: 333") << 3L << 999u;
    QTest::newRow("7 bps: 142.86 rounds up") << 7L << 429u;
    QTest::newRow("16 bps: 62.5 rounds to even") << 16L << 186u;
    QTest::newRow("29 bps: 34.48, just above 100") << 29L << 102u;
    QTest::newRow("30 bps: 33.3, floor 100") << 30L << 100u;
}

void TestCComm::writeTimeoutAfterOpening()
{
    QFETCH(long, reported);
    QFETCH(quint32, timeout);
    // The rate that the library reports counts, not the 9600 asked for.
    m_fake->reportedBaud = reported;
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 0), 0);
    QCOMPARE(m_fake->writeTimeout(1), timeout);
}

void TestCComm::sendDataTimeoutAndRestore_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<long>("reported"); // -1: the rate set by the opening
    QTest::addColumn<quint32>("previous"); // 0: as the opening left it
    QTest::addColumn<quint32>("during");
    QTest::addColumn<quint32>("after");
    // The rows fit 512000 / rate, rounded, with 512 as the floor: 300 bps gives 1706.7, so 1707,
    // while 1200 bps gives 426.7 and gets 512. A zero or negative report also ends at 512.
    QTest::newRow("9600") << 9600 << -1L << 0u << 512u << 100u;
    QTest::newRow("1200") << 1200 << -1L << 0u << 512u << 100u;
    QTest::newRow("600") << 600 << -1L << 0u << 853u << 100u;
    QTest::newRow("300") << 300 << -1L << 0u << 1707u << 100u;
    QTest::newRow("50") << 50 << -1L << 0u << 10240u << 100u;
    QTest::newRow("1000 reported") << 9600 << 1000L << 0u << 512u << 100u;
    QTest::newRow("zero reported") << 9600 << 0L << 0u << 512u << 100u;
    QTest::newRow("negative reported") << 9600 << -7L << 0u << 512u << 100u;
    // The value to restore is the one the library holds just before the write: 4321, set without
    // the object's knowledge, comes back instead of the 100 from the opening.
    QTest::newRow("restores a value set by others") << 9600 << -1L << 4321u << 512u << 4321u;
}

void TestCComm::sendDataTimeoutAndRestore()
{
    QFETCH(int, rate);
    QFETCH(long, reported);
    QFETCH(quint32, previous);
    QFETCH(quint32, during);
    QFETCH(quint32, after);
    QCOMPARE(m_comm->OpenComm(1, rate, 0, 0), 0);
    m_fake->reportedBaud = reported;
    if (previous)
        m_fake->sio_SetWriteTimeouts(1, previous);
    m_fake->clearCalls();

    const QByteArray frame = QByteArray::fromHex("010300280001");
    m_comm->SendData(frame);
    QCOMPARE(m_fake->timeoutsDuringWrites, QVector<quint32>{during});
    QCOMPARE(m_fake->writeTimeout(1), after);
    QCOMPARE(m_fake->written(1), frame);
    // Saved first, then the write's timeout, then restored.
    const QStringList ops = [this] {
        QStringList o;
        // sio_getbaud is left out because the test does not fix when the rate is asked for.
        for (const FakeSio::Call &c : m_fake->calls)
            if (c.op != QLatin1String("sio_getbaud"))
                o.append(c.op);
        return o;
    }();
    QCOMPARE(ops, (QStringList{"sio_GetWriteTimeouts", "sio_SetWriteTimeouts", "sio_write",
                               "sio_SetWriteTimeouts"}));
}

void TestCComm::sendDataRaisesOnSendAfterWriting()
{
    openOnPort1();
    // Zero bytes inside the frame are written too.
    const QByteArray frame("\x00\x06\x00\x00\x00\x01", 6);
    QList<int> writesSeen;
    QList<QByteArray> sent;
    // The slot runs inside the emission, as sender and receiver live in one thread. Counting the
    // writes at that moment shows that the write came before the signal, which a check after
    // SendData could not tell.
    connect(m_comm.get(), &cComm::OnSend, this, [&](const QByteArray &bytes) {
        writesSeen.append(m_fake->count(QStringLiteral("sio_write")));
        sent.append(bytes);
    });
    m_comm->SendData(frame);
    QCOMPARE(writesSeen, QList<int>{1});
    QCOMPARE(sent, QList<QByteArray>{frame});
    QCOMPARE(m_fake->written(1), frame);
    QCOMPARE(m_fake->callsOf(QStringLiteral("sio_write"))[0].args.at(1), qint64(6));

    // A failed write is not examined: OnSend still comes.
    m_fake->results[QStringLiteral("sio_write")] = -1;
    m_comm->SendData("x");
    QCOMPARE(sent.size(), 2);
}

void TestCComm::quietTime_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<QByteArray>("taken");

    // The quiet time must exceed 100 ms: at 1100 the difference is exactly 100 and nothing
    // happens; at 1101 OnComm comes, once, and is not repeated.
    QTest::newRow("exactly 100 ms is not enough")
        << QVector<Step>{{1000, "ab", 0}, {1100, {}, 0}, {1101, {}, 1}, {1200, {}, 1}} << QByteArray("ab");
    QTest::newRow("50 ms ticks: third tick after the bytes")
        << QVector<Step>{{0, "x", 0}, {50, {}, 0}, {100, {}, 0}, {150, {}, 1}, {200, {}, 1}}
        << QByteArray("x");
    // New bytes restart the quiet time: counted from 1100, tick 1200 is exactly 100 ms later and
    // 1250 is the first one past it.
    QTest::newRow("two bursts 60 ms apart, one OnComm")
        << QVector<Step>{{1000, "\x01\x03", 0}, {1050, {}, 0}, {1100, QByteArray("\x02\x00", 2), 0},
                         {1150, {}, 0}, {1200, {}, 0}, {1250, {}, 1}, {1300, {}, 1}, {5000, {}, 1}}
        << QByteArray("\x01\x03\x02\x00", 4);
    QTest::newRow("bursts in consecutive ticks")
        << QVector<Step>{{0, "a", 0}, {50, "b", 0}, {100, "c", 0}, {150, {}, 0}, {200, {}, 0},
                         {250, {}, 1}}
        << QByteArray("abc");
    // OnComm does not empty the store. As nothing is taken between the two receptions, the second
    // is appended and GetData gives both.
    QTest::newRow("second reception, second OnComm")
        << QVector<Step>{{0, "a", 0}, {150, {}, 1}, {200, "b", 1}, {350, {}, 2}} << QByteArray("ab");
    // With nothing ever received GetData gives one zero byte, not an empty array.
    QTest::newRow("no bytes, no OnComm")
        << QVector<Step>{{0, {}, 0}, {50, {}, 0}, {100000, {}, 0}} << QByteArray("\0", 1);
    // The difference has to be taken modulo 2^32: from 0xFFFFFFC0 to 0 are 64 ticks, and 0x24 adds
    // 36, which makes 100; 0x25 makes 101. Comparing the two readings directly would go wrong
    // across the wrap.
    QTest::newRow("tick wrap between bytes and poll")
        << QVector<Step>{{0xFFFFFFC0u, "ab", 0}, {0x10, {}, 0}, {0x24, {}, 0}, {0x25, {}, 1}}
        << QByteArray("ab");
    QTest::newRow("tick wrap, exactly 100 ms")
        << QVector<Step>{{0xFFFFFFF0u, "q", 0}, {0x54, {}, 0}, {0x55, {}, 1}} << QByteArray("q");
    // 0xFFFFFFFF is an ordinary time here and must not double as a mark for "no bytes yet": 99 is
    // 100 ticks later, 100 is 101.
    QTest::newRow("bytes at tick 0xFFFFFFFF")
        << QVector<Step>{{0xFFFFFFFFu, "w", 0}, {99, {}, 0}, {100, {}, 1}} << QByteArray("w");
}

void TestCComm::quietTime()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(QByteArray, taken);
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    for (const Step &s : steps) {
        poll(s.t, s.rx);
        QVERIFY2(spy.count() == s.onCommSoFar,
                 qPrintable(QStringLiteral("tick %1: %2 OnComm").arg(s.t).arg(spy.count())));
    }
    QCOMPARE(m_comm->GetData(), taken);
}

// A device that goes away is reported by the polls while the port is open;
// bytes read before are still handed out with their OnComm.
void TestCComm::deviceGoneWhileOpen()
{
    openOnPort1();
    QSignalSpy lost(m_comm.get(), &cComm::OnPortLost);
    QSignalSpy onComm(m_comm.get(), &cComm::OnComm);
    poll(0, "ab");
    QCOMPARE(lost.count(), 0);
    m_fake->unplug(1);
    poll(50);
    // The loss is not reported just once: the poll at 200 signals it again, so an owner must cope
    // with repeated signals until it closes the port.
    QCOMPARE(lost.count(), 1);
    QVERIFY(m_comm->PortOpen()); // the owner decides
    // 200 ms after the bytes, this poll gives both a second report and the OnComm for what was
    // read before the loss.
    poll(200);
    QCOMPARE(lost.count(), 2);
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(m_comm->GetData(), QByteArray("ab"));
    m_comm->CloseComm();
    poll(250);
    QCOMPARE(lost.count(), 2);
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 0), int(cComm::OpenFailed));
    m_fake->replug(1);
    QCOMPARE(m_comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    poll(300);
    QCOMPARE(lost.count(), 2);
}

void TestCComm::rxCountCountsEveryByteRead()
{
    openOnPort1();
    QCOMPARE(m_comm->RxCount(), 0u);
    poll(0, "abc");
    QCOMPARE(m_comm->RxCount(), 3u);
    m_comm->GetData();
    QCOMPARE(m_comm->RxCount(), 3u);
    // Bytes beyond a full store are dropped from the take but were received.
    poll(50, QByteArray(cComm::kRxStoreSize + 100, 'x'));
    // The 20580 queued bytes need 21 reads of at most 1024, so these polls are more than enough to
    // empty the port. The store is full after 20480; the last 100 show up in RxCount only.
    for (int i = 0; i < 30; ++i)
        poll(100 + 50 * i);
    QCOMPARE(m_comm->DataLen(), cComm::kRxStoreSize);
    QCOMPARE(m_comm->RxCount(), quint32(3 + cComm::kRxStoreSize + 100));
}

void TestCComm::negativeReadIsNoBytes()
{
    openOnPort1();
    m_fake->results[QStringLiteral("sio_read")] = -5;
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    poll(0);
    // Half a second after a failed read no OnComm is due: a negative result stores nothing and
    // does not start the quiet time.
    poll(500);
    QCOMPARE(m_comm->DataLen(), 0);
    QCOMPARE(spy.count(), 0);
    poll(600, "ok");
    poll(800);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->GetData(), QByteArray("ok"));
}

void TestCComm::getDataWithNothingReceived()
{
    QCOMPARE(m_comm->GetData(), QByteArray(1, '\0'));
    QCOMPARE(m_comm->GetData(), QByteArray(1, '\0'));
    openOnPort1();
    poll(0, "\x7f\x01");
    QCOMPARE(m_comm->DataLen(), 2);
    QCOMPARE(m_comm->GetData(), QByteArray("\x7f\x01"));
    QCOMPARE(m_comm->DataLen(), 0);
    // The store is not cleared: its first byte is handed out again.
    QCOMPARE(m_comm->GetData(), QByteArray("\x7f"));
    QCOMPARE(m_comm->GetData(), QByteArray("\x7f"));
    // A later, shorter reception overwrites from the start.
    poll(50, "Z");
    QCOMPARE(m_comm->GetData(), QByteArray("Z"));
}

void TestCComm::getDataLeavesADueOnCommDue()
{
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    poll(0, "abc");
    QCOMPARE(m_comm->GetData(), QByteArray("abc"));
    // The signal still comes although its bytes are gone. An owner that called GetData now would
    // get the old first byte again, so it has to look at DataLen first.
    poll(101);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->DataLen(), 0);
}

// Unlike GetData, nothing of a discarded take is reported; the next bytes
// start a take of their own.
void TestCComm::discardDataDropsTheTakeAndItsOnComm()
{
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    poll(0, "old");
    m_comm->DiscardData();
    QCOMPARE(m_comm->DataLen(), 0);
    // 101 ms after the bytes OnComm would be due; the discard has cancelled it.
    poll(101);
    QCOMPARE(spy.count(), 0);
    poll(150, "new");
    poll(251);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->GetData(), QByteArray("new"));
}

// A reply that came after the last poll waits in the port: it goes too, and
// only what arrives afterwards makes the next take.
void TestCComm::discardDataReadsAwayWhatThePortHolds()
{
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    poll(0, "first");
    m_fake->queueRx(1, "unpolled");
    m_fake->queueRx(1, "more");
    const quint32 before = m_comm->RxCount();
    m_comm->DiscardData();
    QCOMPARE(m_comm->DataLen(), 0);
    // 12 is the 8 bytes of "unpolled" plus the 4 of "more".
    QCOMPARE(m_comm->RxCount(), before + 12); // read, so counted: the line spoke
    poll(10, "second");
    poll(200);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->GetData(), QByteArray("second"));
}

// A line that never stops: the discard reads at most the store's worth and returns.
void TestCComm::discardDataOnABabblingLineStops()
{
    openOnPort1();
    // Five chunks more than the limit are queued and stay in the port. Without a limit the discard
    // would go on for as long as bytes keep coming.
    for (int i = 0; i < cComm::kMaxDiscardReads + 5; ++i)
        m_fake->queueRx(1, QByteArray(cComm::kReadChunkSize, 'x'));
    m_comm->DiscardData();
    QCOMPARE(m_comm->RxCount(), quint32(cComm::kMaxDiscardReads * cComm::kReadChunkSize));
    QCOMPARE(m_comm->DataLen(), 0);
}

void TestCComm::pollContinuesAfterCloseComm()
{
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    poll(0, "reply");
    m_comm->CloseComm();
    QVERIFY(!m_comm->PortOpen());
    QVERIFY(m_timer->isActive());
    QVERIFY(!m_fake->isOpen(1));
    // Closing keeps the store and the pending OnComm; the timer goes on so that a later poll, here
    // the one at 101, can still deliver it.
    QCOMPARE(m_comm->DataLen(), 5);
    // Bytes queued after the close are not read from the closed port.
    m_fake->queueRx(1, "late");
    poll(50);
    poll(101);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->GetData(), QByteArray("reply"));
    poll(10000);
    QCOMPARE(m_comm->DataLen(), 0);
}

void TestCComm::bytesKeptAcrossReopening()
{
    openOnPort1();
    poll(0, "old");
    m_comm->CloseComm();
    // Neither closing nor opening clears the store, so bytes from port 1 stand before those of
    // port 2. An owner that wants a fresh start has to discard them itself.
    QCOMPARE(m_comm->OpenComm(2, 9600, 0, 0), 0);
    poll(50, "new");
    QCOMPARE(m_comm->GetData(), QByteArray("oldnew"));
}

void TestCComm::storeFullDropsTheRest_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("kept");
    QTest::newRow("fills exactly") << 20480 << 0 << 20480;
    QTest::newRow("one byte over") << 20480 << 1 << 20480;
    QTest::newRow("a full chunk over") << 20480 << 1024 << 20480;
    QTest::newRow("chunk cut at the end") << 20000 << 1024 << 20480;
    QTest::newRow("fits") << 19456 << 1024 << 20480;
    QTest::newRow("far over") << 40960 << 5000 << 20480;
}

void TestCComm::storeFullDropsTheRest()
{
    QFETCH(int, first);
    QFETCH(int, extra);
    QFETCH(int, kept);
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    QByteArray all;
    // The pattern shifts by one every 256 bytes, so neighbouring blocks differ and a lost or moved
    // chunk shows up in the comparison.
    for (int i = 0; i < first + extra; ++i)
        all.append(char(i * 7 + i / 256));
    // Chunks of at most 1024, one per tick 10 ms apart: the line never goes quiet.
    quint32 t = 1000;
    // first and extra are joined and cut anew into chunks, so the store is full after 20 chunks of
    // 1024 however a row splits its total.
    for (qsizetype at = 0; at < all.size(); at += cComm::kReadChunkSize, t += 10)
        poll(t, all.mid(at, cComm::kReadChunkSize));
    // Dropped bytes still count as activity. In the last row the store fills with the 20th of 45
    // chunks; the 25 polls after it span 250 ms, and still no OnComm comes.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_comm->DataLen(), kept);
    poll(t + 100);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_comm->GetData(), all.left(kept));
}

void TestCComm::bytesDroppedWhileFullStillEndWithOnComm()
{
    openOnPort1();
    QSignalSpy spy(m_comm.get(), &cComm::OnComm);
    const QByteArray chunk(cComm::kReadChunkSize, 'f');
    for (int i = 0; i < cComm::kRxStoreSize / cComm::kReadChunkSize; ++i)
        poll(quint32(i), chunk);
    poll(1000);
    QCOMPARE(spy.count(), 1);
    // The owner has not taken the bytes yet; more arrive and find no room.
    poll(5000, "dropped");
    QCOMPARE(m_comm->DataLen(), cComm::kRxStoreSize);
    // The dropped bytes started a new quiet time at 5000: 5100 is exactly 100 ms later, 5101 is
    // past it. The second OnComm tells the owner of a store that is still full.
    poll(5100);
    QCOMPARE(spy.count(), 1);
    poll(5101);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_comm->GetData(), QByteArray(cComm::kRxStoreSize, 'f'));
}

void TestCComm::libraryOverclaimingARead()
{
    OverclaimingSio sio;
    sio.presentPorts = {1};
    quint32 now = 0;
    cComm comm(&sio, [&now] { return now; });
    QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
    sio.queueRx(1, "abc");
    comm.PollTick();
    // The claimed 5000 is cut to the size of one read. Taken at its word, it would bring in bytes
    // from beyond the buffer.
    QCOMPARE(comm.DataLen(), cComm::kReadChunkSize);
    // Only three bytes were really filled in, so the rest is not compared.
    QCOMPARE(comm.GetData().left(3), QByteArray("abc"));
}

void TestCComm::portList_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<int>("given"); // size of the caller's array before
    QTest::addColumn<QList<int>>("listed");
    QTest::newRow("no ports") << QList<int>{} << QList<int>{} << 0 << QList<int>{};
    QTest::newRow("no ports, array of junk") << QList<int>{} << QList<int>{} << 150 << QList<int>{};
    // Ports are listed in ascending order whatever order they are given in, and the caller's array
    // is brought to 100 entries, with zeros after the last port.
    QTest::newRow("three") << QList<int>{100, 1, 3} << QList<int>{} << 5 << QList<int>{1, 3, 100};
    QTest::newRow("held port left out") << QList<int>{2, 4} << QList<int>{2} << 0 << QList<int>{4};
    QTest::newRow("numbers outside 1..100 never tried")
        << QList<int>{0, 101, 7} << QList<int>{} << 0 << QList<int>{7};
}

void TestCComm::portList()
{
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, held);
    QFETCH(int, given);
    QFETCH(QList<int>, listed);
    m_fake->presentPorts = QSet<int>(present.begin(), present.end());
    m_fake->heldPorts = QSet<int>(held.begin(), held.end());
    // -9 is neither a port number nor the filler, so an entry left over from the caller's array
    // would show.
    QVector<int> list(given, -9);
    QCOMPARE(m_comm->GetComPortList(list), int(listed.size()));
    QCOMPARE(list.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(list.at(i), i < listed.size() ? listed.at(i) : 0);
    // Every number tried in order, and closed again whether it opened or not.
    QStringList expected;
    for (int port = 1; port <= 100; ++port)
        expected << QStringLiteral("sio_open %1").arg(port) << QStringLiteral("sio_close %1").arg(port);
    QCOMPARE(trace(*m_fake), expected);
    for (int port : present)
        QVERIFY(!m_fake->isOpen(port));
}

void TestCComm::destructionStopsTheTimerAndCloses()
{
    openOnPort1();
    QVERIFY(m_timer->isActive());
    // openOnPort1 has emptied the trace, so the single sio_close expected below can only come from
    // the destructor.
    m_comm.reset();
    QVERIFY(!m_timer->isActive());
    QVERIFY(!m_fake->isOpen(1));
    QCOMPARE(trace(*m_fake), QStringList{"sio_close 1"});
    // The timer outlives the object; its ticks reach nothing.
    QVERIFY(QMetaObject::invokeMethod(m_timer.get(), "timeout"));
}

QTEST_GUILESS_MAIN(TestCComm)
#include "test_ccomm.moc"
