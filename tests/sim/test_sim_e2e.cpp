// corvane-sim as a separate process on a pty, driven by mbpoll and by the
// project's own frame code (mbpoll cannot address station 00).
#include "casebuilders.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "support/mbpoll.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using e2e::MbpollRun;
using e2e::MbpollValues;
using simtest::Frame;

namespace {

// mbpoll with a wait for the answer that a loaded machine meets.
MbpollRun Mbpoll(const QString &device, const QStringList &args, int baud = 9600, const QStringList &values = {})
{
    // With values the call writes instead of reading: one value goes out as function 06, several
    // as function 16, as the log checks below show.
    return e2e::Mbpoll(device, args, baud, values, QStringLiteral("3"));
}

// For a request that the module leaves unanswered, a short wait does.
MbpollRun Unanswered(const QString &device, const QStringList &args, int baud = 9600)
{
    return e2e::Mbpoll(device, args, baud, {}, QStringLiteral("0.5"));
}

// One corvane-sim process; killed when the test ends, whatever happens.
class Sim {
public:
    explicit Sim(const QStringList &args)
    {
        logPath_ = dir_.filePath(QStringLiteral("sim.log"));
        p_.setProgram(QStringLiteral(CORVANE_SIM_PATH));
        // The test's own options follow --log, so each test can read a log that belongs to its
        // process alone.
        p_.setArguments(QStringList{QStringLiteral("--log"), logPath_} + args);
        p_.start();
        // An early return leaves path_ empty, which the tests take as "no port is being served".
        if (!p_.waitForStarted(10000))
            return;
        QElapsedTimer t;
        t.start();
        // The first line on standard output is the path of the port. The loop also ends when the
        // process exits, so a run that refuses its options does not cost the full 10 seconds.
        while (!p_.canReadLine() && t.elapsed() < 10000 && p_.state() == QProcess::Running)
            p_.waitForReadyRead(100);
        if (p_.canReadLine())
            path_ = QString::fromLocal8Bit(p_.readLine()).trimmed();
    }
    ~Sim()
    {
        if (p_.state() != QProcess::NotRunning) {
            // kill() is SIGKILL, which gives the simulator no chance to tidy up. A test that
            // checks the cleanup has to send SIGTERM itself and wait before this runs.
            p_.kill();
            p_.waitForFinished(2000);
        }
    }
    QString path() const { return path_; }
    QString log() const
    {
        QFile f(logPath_);
        // Opens the file anew on each call, so a repeated check sees lines added since the last
        // one. A log that cannot be opened reads as empty text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString dir() const { return dir_.path(); }
    // Use it for signals only while the process runs: QProcess gives 0 afterwards, and kill() with
    // pid 0 signals the caller's whole process group.
    qint64 pid() const { return p_.processId(); }
    QProcess &process() { return p_; }
    // Waits for the process to end (it may have ended already).
    bool finished(int ms)
    {
        // waitForFinished() returns false for a process that is no longer running, so the state
        // has to be asked first.
        return p_.state() == QProcess::NotRunning || p_.waitForFinished(ms);
    }

private:
    // Declared before p_ and so destroyed after it: the directory with the log is removed once the
    // process is gone.
    QTemporaryDir dir_;
    QString logPath_;
    QProcess p_;
    QString path_;
};

// A client of our own on the pty: its own line settings, whole frames out,
// bursts in with their arrival times.
class Client {
public:
    // What one read returned, with the milliseconds since the request was written. Bytes that
    // arrive close together can share a piece, so the tests check times as lower bounds and do not
    // count pieces.
    struct Piece {
        qint64 ms;
        QByteArray bytes;
    };

    // The master side of a pty whose far end the simulator serves as its port.
    explicit Client(int masterFd) : fd_(masterFd) {}

    Client(const QString &path, speed_t speed, bool twoStop = false)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK lets a
        // read with nothing to fetch return at once instead of hanging ask().
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return;
        termios t;
        tcgetattr(fd_, &t);
        // Raw mode passes all byte values through. With the usual terminal processing, 03, which
        // is the function code in most requests here, would count as the interrupt character, and
        // carriage returns could be translated.
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        t.c_cflag |= CLOCAL | CREAD;
        if (twoStop)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~tcflag_t(CSTOPB);
        // A pty keeps the speed and stop bits as settings without enforcing them. The simulator
        // compares them with its own, so they decide whether it answers this client.
        tcsetattr(fd_, TCSANOW, &t);
        // Drops what is still queued in either direction, so that the client starts with empty
        // queues.
        tcflush(fd_, TCIOFLUSH);
    }
    ~Client()
    {
        // Closes a descriptor handed in through the master constructor too, so the caller must not
        // close that one itself.
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends the request and gathers the reply until want bytes came (untilMs
    // is a limit that only a missing reply meets), then briefly more, to see
    // bytes beyond it.
    QVector<Piece> ask(const QByteArray &frame, int want, int untilMs = 10000)
    {
        QVector<Piece> pieces;
        // A short or failed write gives an empty list at once, which the callers' comparisons then
        // report as a missing reply.
        if (::write(fd_, frame.constData(), size_t(frame.size())) != frame.size())
            return pieces;
        QElapsedTimer t;
        t.start();
        int got = 0;
        // The limit moves once, from untilMs to 50 ms after the wanted count is reached. If 7
        // wanted bytes are complete at 40 ms, reading goes on until 90 ms; extra bytes are kept
        // but do not extend it again.
        qint64 end = untilMs;
        while (t.elapsed() < end) {
            pollfd p{fd_, POLLIN, 0};
            // The lower bound of 1 matters because the clock may pass end after the loop test, and
            // a negative timeout would make poll() wait without limit. A timeout or an interrupted
            // call just goes back to the loop condition.
            if (::poll(&p, 1, int(std::max<qint64>(1, end - t.elapsed()))) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                // Stamped after the read, so the bytes arrived no later than this time.
                pieces << Piece{t.elapsed(), QByteArray(buf, int(n))};
                got += int(n);
                if (got >= want && end == untilMs)
                    end = t.elapsed() + 50;
            }
        }
        return pieces;
    }
    // Reply bytes that arrived and wait unread.
    int unread() const
    {
        int n = 0;
        // FIONREAD counts the bytes without taking them out of the queue. A failure gives -1,
        // which cannot equal an expected count.
        return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
    }
    static QByteArray joined(const QVector<Piece> &pieces)
    {
        QByteArray all;
        for (const Piece &p : pieces)
            all += p.bytes;
        return all;
    }

private:
    int fd_ = -1;
};

} // namespace

// Drives the simulator from outside and checks it twice over, by what the client receives and by
// what the log records. Each test starts its own Sim, so registers, settings and faults do not
// carry over from one test or data row to the next.
class TestSimE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip all the other tests, so a missing tool
        // shows up as one clear message.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty(),
                 "mbpoll is not installed (scripts/test installs it from scripts/packages.txt)");
    }

    void readTwelveTemperatures()
    {
        Sim sim({});
        QVERIFY(!sim.path().isEmpty());
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "1", "-r", "40", "-c", "12"});
        QCOMPARE(r.exitCode, 0);
        const QMap<int, int> v = MbpollValues(r.out);
        QCOMPARE(v.size(), 12);
        QSet<int> distinct;
        for (int reg = 40; reg < 52; ++reg) {
            // mbpoll's values are taken as unsigned 16 bits; the cast restores the sign, so 65486
            // becomes -50.
            const qint16 t = qint16(v.value(reg));
            if (reg == 46) {
                QCOMPARE(t, module::kFailureMarker); // CH7 has no sensor
                continue;
            }
            QVERIFY2(t > -500 && t < 5000, qPrintable(QString::number(t)));
            distinct << t;
        }
        // Twelve channels less the one with the failure marker. A channel that repeated another's
        // value would make the set smaller.
        QCOMPARE(distinct.size(), 11);
        // Register numbers are the addresses in the frame, without an offset: 40 is 00 28 and the
        // count 12 is 00 0C. The reply announces 18 hex, which is 24 bytes, two for each register.
        QVERIFY(sim.log().contains(QLatin1String("RX 01 03 00 28 00 0C")));
        QVERIFY(sim.log().contains(QLatin1String("TX 01 03 18")));
    }

    void writeOneAndReadBack()
    {
        Sim sim({});
        const MbpollRun w = Mbpoll(sim.path(), {"-a", "1", "-r", "60"}, 9600, {"65486"}); // -5.0
        QCOMPARE(w.exitCode, 0);
        // -50 as 16 bits is 65486, or FF CE. The reply to function 06 repeats the request, so the
        // RX and TX lines carry the same bytes.
        QVERIFY(sim.log().contains(QLatin1String("RX 01 06 00 3C FF CE")));
        QVERIFY(sim.log().contains(QLatin1String("TX 01 06 00 3C FF CE")));
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "1", "-r", "60"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(MbpollValues(r.out).value(60), 65486);
    }

    void writeTwelveWithFunction16()
    {
        Sim sim({});
        QStringList values;
        for (int i = 1; i <= 12; ++i)
            values << QString::number(1000 * i);
        const MbpollRun w = Mbpoll(sim.path(), {"-a", "1", "-r", QString::number(module::reg::KValue)}, 9600, values);
        QCOMPARE(w.exitCode, 0);
        // Function 10 hex, start address 06 04, 12 registers, 24 data bytes, then 1000 and 2000 as
        // the first values. The literal address also pins module::reg::KValue to 0x0604.
        QVERIFY(sim.log().contains(QLatin1String("RX 01 10 06 04 00 0C 18 03 E8 07 D0")));
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "1", "-r", QString::number(module::reg::KValue), "-c", "12"});
        QCOMPARE(r.exitCode, 0);
        const QMap<int, int> v = MbpollValues(r.out);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(v.value(module::reg::KValue + i), 1000 * (i + 1));
    }

    void wrongBaudRateIgnored()
    {
        Sim sim({});
        const MbpollRun r = Unanswered(sim.path(), {"-a", "1", "-r", "40"}, 19200);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QLatin1String("timed out")), qPrintable(r.err));
        // The log gives the reason for the silence, and the missing TX line shows that no reply
        // was sent at all, as opposed to one sent and not understood.
        QVERIFY(sim.log().contains(QLatin1String("ignored: sent at 19200")));
        QVERIFY(!sim.log().contains(QLatin1String("TX ")));
        // The same process answers at the right rate, so an ignored request leaves nothing behind
        // that blocks the next one.
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "40"}).exitCode, 0);
    }

    void registerOutsideTheMap()
    {
        Sim sim({});
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "1", "-r", "36"});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(QLatin1String("Illegal data address")), qPrintable(r.err));
        Client c(sim.path(), B9600);
        QVERIFY(c.ok());
        // An exception reply is 5 bytes: station, function with the top bit set (03 becomes 83),
        // code and two CRC bytes. Code 02 is the "Illegal data address" that mbpoll reports.
        QCOMPARE(Client::joined(c.ask(Frame(QStringLiteral("01 03 00 24 00 01")), 5)), Frame(QStringLiteral("01 83 02")));
    }

    void otherStationIgnored()
    {
        Sim sim({"--address", "3"});
        QVERIFY(Unanswered(sim.path(), {"-a", "1", "-r", "40"}).exitCode != 0);
        QCOMPARE(Mbpoll(sim.path(), {"-a", "3", "-r", "40"}).exitCode, 0);
    }

    // Station 00: the scan probe and the offset write.
    void station00()
    {
        Sim sim({"--address", "7"});
        Client c(sim.path(), B9600);
        QVERIFY(c.ok());
        const QByteArray probe = Frame(QStringLiteral("00 03 00 00 00 05"));
        // Checks the test's own frame builder against fixed bytes, CRC included, before anything
        // is concluded from the module's answer.
        QCOMPARE(probe.toHex(' '), QByteArray("00 03 00 00 00 05 84 18"));
        // Five registers make 10 data bytes; with 3 bytes ahead of them and 2 of CRC the reply has
        // 15.
        const QByteArray reply = Client::joined(c.ask(probe, 15));
        QCOMPARE(reply.size(), 15);
        QVERIFY(CheckFrameCRC(reply, 15));
        // The request went to 00 but the reply names station 7, which is how a scan learns the
        // address. 0A is the count of 10 data bytes.
        QCOMPARE(reply.left(3), QByteArray::fromHex("07030A"));

        const QByteArray offset = Frame(QStringLiteral("00 06 03 00 00 0F")); // CH9 +1.5
        // A write to station 00 is answered as well, with the request repeated under the module's
        // own address. The read that follows shows that the value was stored.
        QCOMPARE(Client::joined(c.ask(offset, 8)), Frame(QStringLiteral("07 06 03 00 00 0F")));
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "7", "-r", QString::number(0x0300)});
        QCOMPARE(MbpollValues(r.out).value(0x0300), 15);
    }

    // A new address and rate take effect at the restart command.
    void restartAppliesSettings()
    {
        Sim sim({});
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "30"}, 9600, {"5"}).exitCode, 0);
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "31"}, 9600, {"6"}).exitCode, 0); // 19200
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "40"}).exitCode, 0);    // not yet
        // The restart command itself still goes out with the old address and rate, and has to be
        // acknowledged there.
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "37"}, 9600, {QString::number(module::kRestartCode)}).exitCode, 0);
        // The next two requests each get one half right, the new rate with the old address and
        // then the reverse. Both must fail, which shows that the two settings changed together.
        QVERIFY(Unanswered(sim.path(), {"-a", "1", "-r", "40"}, 19200).exitCode != 0);
        QVERIFY(Unanswered(sim.path(), {"-a", "5", "-r", "40"}, 9600).exitCode != 0);
        QCOMPARE(Mbpoll(sim.path(), {"-a", "5", "-r", "40"}, 19200).exitCode, 0);
    }

    // SIGHUP is a power cycle: the communication reset, sent at 9600 8N1,
    // brings a module at 19200 back to 9600 and station 1.
    void commResetAfterPowerCycle()
    {
        Sim sim({"--baud", "19200", "--address", "7"});
        // Shows that the module is out of reach at station 1 and 9600 beforehand, so the later
        // success there must come from the reset.
        QVERIFY(Unanswered(sim.path(), {"-a", "1", "-r", "40"}, 9600).exitCode != 0);
        ::kill(pid_t(sim.pid()), SIGHUP);
        // The signal is handled at some later moment. A reset sent before the log confirms the
        // power cycle could reach the module while it still runs at 19200.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("power cycle")), 10000);
        Client c(sim.path(), B9600);
        const QByteArray reset = Frame(QStringLiteral("00 06 01 09 %1").arg(module::ValuePieces(module::kCommResetCode)));
        const QByteArray echo = Client::joined(c.ask(reset, 8));
        // The echo still carries station 07: the reset is acknowledged under the old address, and
        // station 1 applies from the next request on.
        QCOMPARE(echo, Frame(QStringLiteral("07 06 01 09 %1").arg(module::ValuePieces(module::kCommResetCode))));
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "31"}, 9600).exitCode, 0);
        // Register 30 holds the address and 31 the code of the rate, where 5 is 9600. The
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(MbpollValues(Mbpoll(sim.path(), {"-a", "1", "-r", "30", "-c", "2"}, 9600).out), (QMap<int, int>{{30, 1}, {31, 5}}));
    }

    void commResetRefusedLater()
    {
        Sim sim({});
        // The reset code is accepted only for a limited time after power-up; the extra 200 ms put
        // the request clearly beyond it.
        QTest::qWait(module::kCommResetWindowMs + 200);
        Client c(sim.path(), B9600);
        const QByteArray reset = Frame(QStringLiteral("01 06 01 09 %1").arg(module::ValuePieces(module::kCommResetCode)));
        // 86 is function 06 with the top bit set, and the refusal carries code 04.
        QCOMPARE(Client::joined(c.ask(reset, 5)), Frame(QStringLiteral("01 86 04")));
    }

    // The fault options, seen from a client.
    void faults_data()
    {
        QTest::addColumn<QStringList>("args");
        // The key picks both the expected reply length and the branch of checks in faults(), so a
        // new row needs an entry in each.
        QTest::addColumn<QString>("check");
        QTest::newRow("bad crc") << QStringList{"--bad-crc"} << "badcrc";
        QTest::newRow("other station") << QStringList{"--reply-station", "9"} << "station9";
        QTest::newRow("exception") << QStringList{"--exception", "4"} << "exception4";
        QTest::newRow("no reply") << QStringList{"--no-reply"} << "silent";
        QTest::newRow("garbage") << QStringList{"--garbage", "3"} << "garbage3";
        QTest::newRow("bursts") << QStringList{"--bursts", "2", "--burst-gap", "150"} << "bursts";
        QTest::newRow("delay") << QStringList{"--delay", "300"} << "delay";
        // The count limits the fault to the first reply, while --fault-after in the next row
        // spares the first reply and spoils those after it.
        QTest::newRow("first reply only") << QStringList{"--bad-crc", "--fault-count", "1"} << "once";
        QTest::newRow("after the first reply") << QStringList{"--bad-crc", "--fault-after", "1"} << "after";
    }
    void faults()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, check);
        Sim sim(args);
        Client c(sim.path(), B9600);
        QVERIFY(c.ok());
        const QByteArray request = Frame(QStringLiteral("01 03 00 1F 00 01"));
        // Register 1F hex is 31, the rate code, which is 5 in a module started with defaults. This
        // makes the sound reply known in advance, to the byte.
        const QByteArray good = Frame(QStringLiteral("01 03 02 00 05"));
        // Bytes to expect with the fault applied, such as 3 + 7 = 10 for the garbage row. ask()
        // stops shortly after this count; a count set too high would make it run into its 10
        // second limit.
        static const QMap<QString, int> length = {{"badcrc", 7}, {"station9", 7}, {"exception4", 5}, {"silent", 0},
                                                  {"garbage3", 10}, {"bursts", 7}, {"delay", 7}, {"once", 7}, {"after", 7}};
        // Handled without ask(), which would sit out its whole limit when nothing arrives. The log
        // line marks the moment when the reply has been withheld, and only then does an empty
        // queue mean something.
        if (check == "silent") {
            QVERIFY(::write(c.fd(), request.constData(), size_t(request.size())) == request.size());
            QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("fault: no reply")), 10000);
            QCOMPARE(c.unread(), 0);
            return;
        }
        const QVector<Client::Piece> pieces = c.ask(request, length.value(check));
        const QByteArray all = Client::joined(pieces);
        if (check == "badcrc") {
            QCOMPARE(all.size(), good.size());
            // Station, function, count and data stay intact; the damage is confined to the two CRC
            // bytes.
            QCOMPARE(all.left(5), good.left(5));
            QVERIFY(!CheckFrameCRC(all, int(all.size())));
        } else if (check == "station9") {
            QCOMPARE(all, Frame(QStringLiteral("09 03 02 00 05")));
        } else if (check == "exception4") {
            QCOMPARE(all, Frame(QStringLiteral("01 83 04")));
        } else if (check == "garbage3") {
            QCOMPARE(all.size(), 3 + good.size());
            // The stray bytes come ahead of a complete, unchanged reply. Their values are left
            // open.
            QCOMPARE(all.right(good.size()), good);
        } else if (check == "bursts") {
            // Two bursts with 150 ms of silence between them: the last byte comes no sooner than that.
            QCOMPARE(all, good);
            QVERIFY2(pieces.last().ms >= 150, qPrintable(QString::number(pieces.last().ms)));
            // Each burst has its own TX line. The log is polled because the bytes can reach the
            // client before the line can be read from the file.
            QTRY_COMPARE_WITH_TIMEOUT(sim.log().count(QLatin1String("TX ")), 2, 10000);
        } else if (check == "delay") {
            QCOMPARE(all, good);
            QVERIFY2(pieces.first().ms >= 300, qPrintable(QString::number(pieces.first().ms)));
        } else if (check == "once") {
            QVERIFY(!CheckFrameCRC(all, int(all.size())));
            // The same request to the same process now gets a sound reply, so the fault was used
            // up by the first one.
            QCOMPARE(Client::joined(c.ask(request, 7)), good);
        } else if (check == "after") {
            QCOMPARE(all, good);
            // Two more replies, both spoiled, show that without --fault-count the fault goes on
            // once it has begun.
            for (int i = 0; i < 2; ++i) {
                const QByteArray bad = Client::joined(c.ask(request, 7));
                QVERIFY2(bad.size() == 7 && !CheckFrameCRC(bad, 7), bad.toHex().constData());
            }
        }
    }

    // A reply that comes when no client has the port open, or that the last
    // client left unread, is gone for the next client, as on a real line.
    void repliesNobodyReadsAreLost()
    {
        // The delay keeps each reply back long after its client closed or stopped reading.
        Sim sim({"--delay", "1000", "--fault-count", "2"});
        const QByteArray request = Frame(QStringLiteral("01 03 00 1F 00 01"));
        const QByteArray good = Frame(QStringLiteral("01 03 02 00 05"));
        {
            Client gone(sim.path(), B9600);
            QVERIFY(::write(gone.fd(), request.constData(), size_t(request.size())) == request.size());
        } // closed at once
        // This wait has to come before the next client opens the port. Otherwise that client would
        // be there when the delayed reply is sent, and the reply would not be lost.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("lost: no client has the port open")), 10000);
        {
            Client idle(sim.path(), B9600);
            QVERIFY(::write(idle.fd(), request.constData(), size_t(request.size())) == request.size());
            QTRY_COMPARE_WITH_TIMEOUT(idle.unread(), int(good.size()), 10000); // the reply lands, unread
        }
        // The second loss is logged after the idle client has closed with the 7 bytes still
        // queued. Waiting for it keeps the next client from opening the port too early.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("7 reply bytes unread")), 10000);
        Client next(sim.path(), B9600);
        QCOMPARE(next.unread(), 0);
        // The delay applied to two replies and both are spent, so this third one comes without it
        // and must be the answer to this request.
        QCOMPARE(Client::joined(next.ask(request, 7)), good);
    }

    // A client that sends requests faster than the replies can go out: the
    // replies queued for the line stay bounded, the rest are dropped and logged.
    void repliesQueuedAreBounded()
    {
        Sim sim({});
        Client c(sim.path(), B9600);
        QVERIFY(c.ok());
        // 125 registers: 255 bytes, 266 ms on the line; a request every few ms.
        const QByteArray request = Frame(QStringLiteral("01 03 00 1E 00 7D"));
        // One ordinary exchange first, so that a simulator that does not answer at all fails here
        // and not in the flood.
        QVERIFY(Client::joined(c.ask(Frame(QStringLiteral("01 03 00 1F 00 01")), 7)).size() == 7);
        bool dropped = false;
        // With a pause of 5 ms, some 50 requests go out in the time one reply needs, so the queue
        // grows quickly. The 4000 rounds, at least 20 seconds, are just an upper limit.
        for (int i = 0; i < 4000 && !dropped; ++i) {
            QVERIFY(::write(c.fd(), request.constData(), size_t(request.size())) == request.size());
            ::usleep(5000); // more than the frame gap, so that most requests stand alone
            // log() reads the whole file each time, so it is consulted only once in 50 requests.
            if (i % 50 == 49)
                dropped = sim.log().contains(QLatin1String("reply dropped: 256 bursts are still waiting"));
        }
        // Gives the simulator time for requests that were written but not yet handled when the
        // loop ended.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("reply dropped: 256 bursts are still waiting")),
                                 10000);
    }

    // At 300 baud a 7-byte reply takes about 230 ms to arrive, byte by byte.
    void pacedAtTheLineRate()
    {
        Sim sim({"--baud", "300"});
        Client c(sim.path(), B300);
        const QVector<Client::Piece> pieces = c.ask(Frame(QStringLiteral("01 03 00 28 00 01")), 7);
        QCOMPARE(Client::joined(pieces).size(), 7);
        // Unpaced, the reply would follow the frame gap (130 ms) and the turnaround at once.
        QVERIFY2(pieces.last().ms >= 300, qPrintable(QString::number(pieces.last().ms)));
    }

    void twoStopBitsMustMatch()
    {
        Sim sim({"--stop", "2"});
        const QByteArray request = Frame(QStringLiteral("01 03 00 22 00 01"));
        {
            Client one(sim.path(), B9600, false);
            QVERIFY(::write(one.fd(), request.constData(), size_t(request.size())) == request.size());
            // The question mark stands in the place of the parity, which a pty does not carry. The
            // stop bits do come through and can be compared.
            QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QLatin1String("ignored: sent at 9600 8?1")), 10000);
            QCOMPARE(one.unread(), 0);
        }
        // Opened after the first client is gone, because all who have a pty open share one set of
        // line settings.
        Client two(sim.path(), B9600, true);
        QCOMPARE(Client::joined(two.ask(request, 7)), Frame(QStringLiteral("01 03 02 00 02")));
    }

    // --device: the simulator sets the port itself, to 9600 8N1 for the
    // power-up window and to its own settings after it.
    void servesOnAnExistingPort()
    {
        int master = -1, slave = -1;
        char name[256] = {};
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        // Declared before the Sim and so destroyed after it: the master stays open as long as the
        // simulator uses the other end.
        Client c(master); // closes master at the end
        Sim sim({"--device", QString::fromLocal8Bit(name), "--baud", "19200", "--parity", "even"});
        QCOMPARE(sim.path(), QString::fromLocal8Bit(name));
        termios t;
        // On Linux, tcgetattr() on the master gives the settings of the far end, which are the
        // ones the simulator has made.
        QCOMPARE(tcgetattr(master, &t), 0);
        // Has to be checked right after the start, while the power-up window still lasts;
        // afterwards the rate is 19200.
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        QTRY_VERIFY_WITH_TIMEOUT(tcgetattr(master, &t) == 0 && cfgetospeed(&t) == B19200, 10000);
        QVERIFY(!(t.c_cflag & PARODD)); // even parity: PARENB itself does not survive a pty
        QCOMPARE(Client::joined(c.ask(Frame(QStringLiteral("01 03 00 1F 00 01")), 7)), Frame(QStringLiteral("01 03 02 00 06")));
        // The log stands in for the parity check that the pty's flags cannot give. The reply above
        // shows rate code 6, which is 19200.
        QVERIFY(sim.log().contains(QLatin1String("port now at 19200 8E1")));
    }

    // A pty does not carry the parity: a module at odd or even answers a
    // client at none (a real port would not).
    void parityNotComparedOnAPty_data()
    {
        QTest::addColumn<QString>("parity");
        QTest::newRow("odd") << "odd";
        QTest::newRow("even") << "even";
    }
    void parityNotComparedOnAPty()
    {
        QFETCH(QString, parity);
        Sim sim({"--parity", parity});
        QCOMPARE(Mbpoll(sim.path(), {"-a", "1", "-r", "35"}).exitCode, 0);
        // Register 35 holds the parity setting, 1 for odd and 2 for even, so the option did reach
        // the module although the client at none is answered.
        QCOMPARE(MbpollValues(Mbpoll(sim.path(), {"-a", "1", "-r", "35"}).out).value(35), parity == "odd" ? 1 : 2);
    }

    void linkMadeAndRemoved()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("vcom1"));
        // The target does not exist, so the link dangles. The simulator must replace such a link
        // and not stop because the name is taken.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/stale"), link)); // left by a crashed run
        Sim sim({"--link", link});
        QVERIFY(!sim.path().isEmpty());
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path());
        QCOMPARE(Mbpoll(link, {"-a", "1", "-r", "33"}).exitCode, 0);
        ::kill(pid_t(sim.pid()), SIGTERM);
        QVERIFY(sim.finished(3000));
        // A normal exit means that SIGTERM was handled and the simulator ended by itself; death by
        // the signal would count as a crash exit.
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        // Asks for the link itself. exists() follows links and would also be false for one left
        // behind whose pty has gone.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void refusesToReplaceAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        Sim sim({"--link", file});
        QVERIFY(sim.finished(3000));
        // The simulator gives up with code 1 rather than replace something that is not a link; a
        // refused image gives 2.
        QCOMPARE(sim.process().exitCode(), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    // --image: the module starts with the file's raw values, also ones a write would be refused for.
    void startsFromAnImage()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("m.img")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each line holds an address and a value, in hex or decimal, and # starts a comment.
        // 0x001E is register 30 and 0x0021 is 33.
        f.write("# a module as found in the field\n0x001E 0x012C\n0x0021 777\n0x05F0 0\n0x00DC 0x00FF\n");
        f.close();
        Sim sim({"--image", f.fileName()});
        QVERIFY(!sim.path().isEmpty());
        // The module is asked at station 1 although the image puts 300 into register 30, and it
        // has to answer there.
        const MbpollRun r = Mbpoll(sim.path(), {"-a", "1", "-r", "30", "-c", "4"});
        QCOMPARE(r.exitCode, 0);
        const QMap<int, int> v = MbpollValues(r.out);
        QCOMPARE(v.value(30), 0x012C);
        QCOMPARE(v.value(31), 5); // not in the image: the default
        QCOMPARE(v.value(33), 777);
        QCOMPARE(MbpollValues(Mbpoll(sim.path(), {"-a", "1", "-r", QString::number(module::reg::BValue)}).out)
                     .value(module::reg::BValue),
                 0);
        QCOMPARE(MbpollValues(Mbpoll(sim.path(), {"-a", "1", "-r", QString::number(module::reg::InputType)}).out)
                     .value(module::reg::InputType),
                 0xFF);
        // Four value lines were given; the comment line does not count.
        QVERIFY(sim.log().contains(QLatin1String("4 registers from the image")));
    }

    void badImageRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // 0x0034 is 52, the address just after the twelve temperatures at 40 to 51.
        QTest::newRow("outside the map") << QByteArray("0x0034 1\n") << "line 1: 0x0034 is not a register";
        QTest::newRow("above 16 bits") << QByteArray("0x001E 70000\n") << "not a 16-bit value";
        QTest::newRow("twice") << QByteArray("0x001E 1\n0x001E 2\n") << "given twice";
        // The text is a single long comment, so its size is the only thing that can be refused.
        QTest::newRow("too large") << QByteArray(100000, '#') << "larger than 64 KiB";
    }
    void badImageRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("bad.img")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        Sim sim({"--image", f.fileName()});
        QVERIFY(sim.finished(5000));
        // No path was printed, so the image was refused before a port was offered.
        QVERIFY(sim.path().isEmpty());
        QCOMPARE(sim.process().exitCode(), 2);
        const QString err = QString::fromLocal8Bit(sim.process().readAllStandardError());
        // The message has to name the option and the file besides the reason.
        QVERIFY2(err.contains(QStringLiteral("--image %1").arg(f.fileName())) && err.contains(message), qPrintable(err));
    }

    void badOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rate the module lacks") << QStringList{"--baud", "14400"};
        // 0 and 255 lie at the ends of the byte range. Station 00 is the address that modules
        // answer whatever their own is, so it cannot be given to one.
        QTest::newRow("address 0") << QStringList{"--address", "0"};
        QTest::newRow("address 255") << QStringList{"--address", "255"};
        QTest::newRow("parity mark") << QStringList{"--parity", "mark"};
        QTest::newRow("stop 3") << QStringList{"--stop", "3"};
        QTest::newRow("link with device") << QStringList{"--device", "/dev/null", "--link", "/tmp/x"};
        QTest::newRow("device that is no tty") << QStringList{"--device", "/dev/null"};
        QTest::newRow("exception 0") << QStringList{"--exception", "0"};
    }
    void badOptions()
    {
        QFETCH(QStringList, args);
        Sim sim(args);
        QVERIFY(sim.path().isEmpty());
        QVERIFY(sim.finished(3000));
        QVERIFY(sim.process().exitCode() != 0);
        // The Sim constructor reads only standard output, so the whole error text is still waiting
        // here.
        QVERIFY(!sim.process().readAllStandardError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSimE2e)
#include "test_sim_e2e.moc"
