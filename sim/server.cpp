/*
 * Runs the module model on a pty or a serial port in a single ppoll loop. Received bytes pass
 * through the frame reader; frames that are not ignored go to the fault gate, and the bursts it
 * yields join one queue, written out at the pace of the line. On a pty, an inotify watch counts
 * the clients, so that bytes sent to nobody are logged as lost. Open must succeed before Run is
 * called; the descriptors, the link and the log file are released by the destructor, also after a
 * failed Open.
 */
#include "sim/server.h"

#include "sim/runtime.h"

#include "modbus/frame.h"
#include "sim/ttyline.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Reads errno when called, so it has to come before any other call that may change errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

// The model's clock is a lambda over startUs_, which is therefore declared, and so initialised,
// before model_. It counts milliseconds from construction: 2500000 us after startUs_ the model
// reads 2500.
Server::Server(const ServerOptions &options)
    : options_(options),
      startUs_(nowUs()),
      model_(options.module, options.moreAddresses, [this] { return (nowUs() - startUs_) / 1000; }),
      gate_(options.faults, options.turnaroundMs),
      reader_(options.module.line.FrameGapUs()),
      uartLine_(options.module.line)
{
}

Server::~Server()
{
    // First, while the pty that the link points to still exists.
    removeLink();
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
    if (port_ >= 0)
        ::close(port_);
    if (signals_ >= 0)
        ::close(signals_);
    if (watch_ >= 0)
        ::close(watch_);
    // stderr is the default and belongs to the process, not to us.
    if (log_ && log_ != stderr)
        std::fclose(log_);
}

// Monotonic, so that setting the wall clock neither stalls nor rushes the pacing, the gaps and the
// ticks. 3 s and 4500 ns give 3000004 us.
qint64 Server::nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Each handle goes into its member as soon as it exists, so a failure further down just returns
// false and leaves the closing to the destructor. error must not be null.
bool Server::Open(QString *error)
{
    FILE *opened = OpenLog(options_.logFile, error);
    if (!opened)
        return false;
    log_ = opened;
    std::signal(SIGPIPE, SIG_IGN);
    signals_ = TakeSignals(error);
    if (signals_ < 0)
        return false;

    if (options_.device.isEmpty()) {
        pty_ = true;
        int master = -1, slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            *error = QStringLiteral("openpty: %1").arg(errnoText());
            return false;
        }
        port_ = master;
        // Kept for as long as the server lives: through it readPort sees the client's tty settings
        // and readWatch discards unread replies.
        slaveHold_ = slave;
        fcntl(port_, F_SETFL, fcntl(port_, F_GETFL) | O_NONBLOCK);
        fcntl(port_, F_SETFD, FD_CLOEXEC);
        fcntl(slaveHold_, F_SETFD, FD_CLOEXEC);
        path_ = QString::fromLocal8Bit(name);
        // Opens and closes of the client side, to know whether anyone listens.
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Added after openpty, so our own handle is not counted and clients_ can start at 0.
        if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
        if (watch_ < 0)
            clients_ = -1; // unknown: always send
        // Raw from the start, so that a client that sets nothing gets no echo;
        // no parity bits, which a pty does not carry and which a client that
        // only clears PARENB would inherit.
        LineSettings start = options_.module.line;
        start.parity = Parity::None;
        if (!ConfigureTty(slaveHold_, start, error))
            return false;
    } else {
        pty_ = false;
        path_ = options_.device;
        port_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (port_ < 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(path_, errnoText());
            return false;
        }
        if (!isatty(port_)) {
            *error = QStringLiteral("%1 is not a serial port").arg(path_);
            return false;
        }
        QString why;
        if (!ConfigureTty(port_, model_.ListeningLine(), &why)) {
            *error = QStringLiteral("cannot set %1 to %2: %3").arg(path_, model_.ListeningLine().Text(), why);
            return false;
        }
        // From here on uartLine_ mirrors what the port is really set to; applyLine compares
        // against it.
        uartLine_ = model_.ListeningLine();
        // Bytes that came in before the settings held may be garbled, so they are discarded.
        tcflush(port_, TCIOFLUSH);
    }

    if (!options_.link.isEmpty()) {
        const QByteArray link = QFile::encodeName(options_.link);
        const QFileInfo info(options_.link);
        // exists() follows the link, so a symlink whose target is gone counts as absent and is
        // replaced like a live one. Something real at that path, a file or a directory, stops
        // Open.
        if (info.exists() && !info.isSymLink()) {
            *error = QStringLiteral("%1 exists and is not a symlink; not replacing it").arg(options_.link);
            return false;
        }
        // Made under a temporary name and renamed into place: symlink refuses an existing name,
        // while rename replaces it in one step, so a client finds the old link or the new one. The
        // pid keeps two servers off the same temporary name.
        const QByteArray tmp = link + ".corvane-sim-" + QByteArray::number(getpid());
        ::unlink(tmp.constData());
        if (::symlink(QFile::encodeName(path_).constData(), tmp.constData()) != 0
            || ::rename(tmp.constData(), link.constData()) != 0) {
            *error = QStringLiteral("cannot make the link %1: %2").arg(options_.link, errnoText());
            ::unlink(tmp.constData());
            return false;
        }
        // Set only after the rename, so that removeLink leaves alone a link that this run did not
        // make.
        linkMade_ = true;
        linkTarget_ = path_;
    }

    log(QStringLiteral("module at %1, station %2, on %3%4")
            .arg(model_.ActiveLine().Text())
            .arg(model_.Stations())
            .arg(path_, options_.link.isEmpty() ? QString() : QStringLiteral(" (link %1)").arg(options_.link)));
    if (!options_.module.image.isEmpty())
        log(QStringLiteral("-- %1 registers from the image").arg(options_.module.image.size()));
    logEvents();
    return true;
}

// Runs once at most, as linkMade_ is cleared first; Run and the destructor may both call it. If a
// second server has since pointed the same link at its own pty, the target differs from
// linkTarget_ and the link stays.
void Server::removeLink()
{
    if (!linkMade_)
        return;
    linkMade_ = false;
    const QByteArray link = QFile::encodeName(options_.link);
    char target[4096];
    // readlink adds no terminating zero, so n gives the length to compare.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::encodeName(linkTarget_) == QByteArray(target, int(n)))
        ::unlink(link.constData());
}

void Server::log(const QString &what)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    std::fprintf(log_, "%s %s\n", qPrintable(stamp), what.toUtf8().constData());
}

void Server::logEvents()
{
    for (const QString &e : model_.TakeEvents())
        log(QStringLiteral("-- ") + e);
}

// Reads until the nonblocking port has nothing more. The chunks of one call share one time stamp,
// which tells the reader when the bytes came.
void Server::readPort(qint64 now)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(port_, buf, sizeof buf);
        if (n > 0) {
            // The settings the bytes were sent with. On a pty they are read from the client side's
            // tty for each chunk, since a client may change them at any time; on a real port they
            // are what the UART is set to.
            const std::optional<ObservedLine> seen =
                pty_ ? ReadTtyLine(slaveHold_, true) : std::optional<ObservedLine>(ObservedLine::Exactly(uartLine_));
            reader_.Feed(QByteArray(buf, int(n)), now, seen);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN, or EIO while no client is there
    }
}

// Keeps clients_ in step with the opens and closes. Two opens and one close leave 1; the second
// close brings it to 0 and discards what was never read.
void Server::readWatch()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(watch_, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            // Records vary in length: len bytes of name follow the header. The step comes before
            // the continue below, which would otherwise stay on the same record forever.
            at += ssize_t(sizeof(inotify_event) + e->len);
            // With the count unknown the events are still read off, or ppoll would wake for them
            // again and again.
            if (clients_ < 0)
                continue;
            if (e->mask & IN_Q_OVERFLOW) {
                clients_ = -1; // lost count: from now on always send
                log(QStringLiteral("-- lost track of the clients; replies always go out now"));
            } else if (e->mask & IN_OPEN) {
                ++clients_;
            } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                // Held at 0, because -1 means unknown.
                clients_ = std::max(0, clients_ - 1);
                if (clients_ == 0) {
                    // What the last client left unread would not wait on a real line.
                    int unread = 0;
                    if (ioctl(slaveHold_, FIONREAD, &unread) == 0 && unread > 0)
                        log(QStringLiteral("-- the port was closed with %1 reply bytes unread; they are lost")
                                .arg(unread));
                    tcflush(slaveHold_, TCIFLUSH);
                }
            }
        }
    }
}

// Turns one received frame into queued bursts; the writing is left to sendDue.
void Server::onFrame(const ReceivedFrame &frame, qint64 now)
{
    // With ECHO left on by a client, our own reply comes back to us.
    if (options_.ignoreOwnEcho && !lastSent_.isEmpty() && frame.bytes == lastSent_ && now - lastSentUs_ < 1000000) {
        log(QStringLiteral("RX %1").arg(BytesToHexText(frame.bytes)));
        log(QStringLiteral("-- ignored: the echo of our own reply (the client's tty echoes)"));
        return;
    }
    log(QStringLiteral("RX %1%2").arg(BytesToHexText(frame.bytes),
                                      frame.seen ? QStringLiteral("  [%1]").arg(frame.seen->Text()) : QString()));
    if (frame.overflow) {
        log(QStringLiteral("-- ignored: longer than %1 bytes").arg(FrameReader::kMaxFrame));
        return;
    }
    // Copied before the gate runs, so that a change of settings made while handling the request
    // does not alter the pace of its own reply.
    const LineSettings before = model_.ActiveLine();
    // Queued ahead of the reply. A character time of 0 makes the whole echo due at once.
    if (options_.echoRequests && !frame.bytes.isEmpty())
        schedule({Burst{0, frame.bytes}}, now, 0);
    const bool atOwnLine = !frame.seen || Hears(before, *frame.seen);
    // A pty has no speed of its own, so the pace is chosen here: a frame that came at settings the
    // module does not hear at is answered at the pace of ResetLine.
    const LineSettings paceLine = pty_ ? (atOwnLine ? before : ResetLine()) : uartLine_;
    const FaultGate::Answer answer = gate_.Handle(model_, frame.bytes, frame.seen);
    if (!answer.note.isEmpty())
        log(QStringLiteral("-- ") + answer.note);
    logEvents();
    if (!answer.replied)
        return;
    const QVector<Burst> bursts = gate_.Bursts(answer.shaped.noise + answer.shaped.frame, answer.faulted);
    if (bursts.isEmpty()) {
        log(QStringLiteral("-- fault: no reply"));
        return;
    }
    // A client that sends faster than the replies go out must not queue them without end.
    if (tx_.size() >= size_t(kMaxPendingBursts)) {
        log(QStringLiteral("-- reply dropped: %1 bursts are still waiting to go out").arg(tx_.size()));
        return;
    }
    schedule(bursts, now, paceLine.CharTimeUs());
    // The repeat goes out whole, without passing through Bursts. Its delay counts from the end of
    // the queue: with 50 it starts 50 ms after the reply's last character.
    if (options_.twiceAfterMs >= 0)
        schedule({Burst{options_.twiceAfterMs, answer.shaped.noise + answer.shaped.frame}}, now, paceLine.CharTimeUs());
}

// Lays the bursts end to end: each delay counts from the end of the burst before it, the first
// from frameEndUs or the end of the queue, whichever is later. With charUs 1000 and both at 0, a
// burst of 8 bytes with delay 5 covers 5000 to 13000, and a next one with delay 2 starts at 15000.
void Server::schedule(const QVector<Burst> &bursts, qint64 frameEndUs, qint64 charUs)
{
    qint64 t = frameEndUs;
    if (!tx_.empty()) {
        const Pending &last = tx_.back();
        t = std::max(t, last.startUs + last.charUs * last.bytes.size());
    }
    for (const Burst &b : bursts) {
        Pending p;
        p.startUs = t + qint64(b.delayMs) * 1000;
        p.charUs = charUs;
        p.bytes = b.bytes;
        t = p.startUs + charUs * b.bytes.size();
        tx_.push_back(p);
    }
}

// Writes the characters that should have left by now and returns at the first unfinished burst, so
// that bursts go out strictly in order. What is due is worked out from the time, so a late wake is
// caught up in one write.
void Server::sendDue(qint64 now)
{
    while (!tx_.empty()) {
        Pending &p = tx_.front();
        // With charUs 1000, 3500 us after startUs, 3 bytes are due. Before startUs the quotient is
        // zero or negative, so nothing goes out.
        const int due =
            int(std::min<qint64>(p.bytes.size(), p.charUs > 0 ? (now - p.startUs) / p.charUs : p.bytes.size()));
        if (due > p.sent && pty_ && clients_ == 0) {
            // Nobody has the port open: on a real line these bytes are lost.
            p.lost += due - p.sent;
            // Counted as sent, so that the burst keeps its timing and a client that opens midway
            // gets only the rest.
            p.sent = due;
        } else if (due > p.sent) {
            if (p.sent == 0)
                log(QStringLiteral("TX %1").arg(BytesToHexText(p.bytes)));
            // A short write advances sent by what was taken, and EINTR leaves it unchanged; the
            // next call goes on from there.
            const ssize_t n = ::write(port_, p.bytes.constData() + p.sent, size_t(due - p.sent));
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                log(QStringLiteral("-- write failed: %1").arg(errnoText()));
                // Gives up the rest of the burst, which would otherwise block the queue.
                p.sent = int(p.bytes.size());
            } else if (n < 0 && errno == EAGAIN) {
                log(QStringLiteral("-- %1 bytes dropped: nobody reads the line").arg(due - p.sent));
                p.sent = due;
            } else if (n > 0) {
                p.sent += int(n);
            }
        }
        if (p.sent < p.bytes.size())
            return;
        // Said once the burst is over, so that whoever reads the log knows the line is quiet again.
        if (p.lost == p.bytes.size())
            log(QStringLiteral("TX %1  (lost: no client has the port open)").arg(BytesToHexText(p.bytes)));
        else if (p.lost > 0)
            log(QStringLiteral("-- %1 of the %2 bytes of %3 lost: no client had the port open")
                    .arg(p.lost)
                    .arg(p.bytes.size())
                    .arg(BytesToHexText(p.bytes)));
        // Recorded when the burst is complete; onFrame compares later frames with it to spot an
        // echo.
        lastSent_ = p.bytes;
        lastSentUs_ = now;
        tx_.pop_front();
    }
}

// Brings the reader, and a real port, in line with the model. Run calls it only with the queue
// empty, so a reply still waiting goes out at the old settings.
void Server::applyLine()
{
    if (pty_) {
        reader_.SetGap(model_.ActiveLine().FrameGapUs());
        return;
    }
    const LineSettings want = model_.ListeningLine();
    // With a deadline set, a frame is still coming in; a change now would garble the rest of it.
    if (want == uartLine_ || reader_.Deadline())
        return;
    // write only hands the bytes to the driver; tcdrain waits until they have been transmitted.
    if (tcdrain(port_) != 0 && errno != EINTR)
        log(QStringLiteral("-- tcdrain: %1").arg(errnoText()));
    QString why;
    // uartLine_ follows only on success, so it still describes the port after a failure, and a
    // later pass tries again.
    if (ConfigureTty(port_, want, &why)) {
        uartLine_ = want;
        reader_.SetGap(want.FrameGapUs());
        log(QStringLiteral("-- port now at %1").arg(want.Text()));
    } else {
        log(QStringLiteral("-- cannot set the port to %1: %2").arg(want.Text(), why));
    }
}

int Server::Run()
{
    constexpr qint64 kTickUs = 100000;
    qint64 nextTick = nowUs() + kTickUs;
    for (;;) {
        qint64 now = nowUs();
        sendDue(now);
        for (const ReceivedFrame &f : reader_.Take(now))
            onFrame(f, now);
        // Once more for what onFrame just queued, so that a burst already due does not wait for
        // the next sleep.
        sendDue(now);
        if (tx_.empty())
            applyLine();
        if (now >= nextTick) {
            model_.Tick();
            logEvents();
            // Counted from now, so a long stall is followed by one tick and not by a row of them.
            nextTick = now + kTickUs;
        }

        qint64 wake = nextTick;
        if (const std::optional<qint64> d = reader_.Deadline())
            wake = std::min(wake, *d);
        if (!tx_.empty()) {
            const Pending &p = tx_.front();
            // When the next character falls due: with startUs 0, charUs 1000 and 3 sent, that is
            // 4000. It has to match the division in sendDue, or the loop would wake with nothing
            // to send.
            wake = std::min(wake, p.startUs + (p.sent + 1) * p.charUs);
        }
        const qint64 waitUs = std::max<qint64>(0, wake - nowUs());
        timespec ts{time_t(waitUs / 1000000), long((waitUs % 1000000) * 1000)};
        pollfd fds[3] = {{port_, POLLIN, 0}, {signals_, POLLIN, 0}, {watch_, POLLIN, 0}};
        // Without a watch only the first two entries are polled. revents start at 0, so after
        // EINTR the checks below find nothing and the loop goes round again.
        const int r = ppoll(fds, watch_ >= 0 ? 3 : 2, &ts, nullptr);
        if (r < 0 && errno != EINTR) {
            log(QStringLiteral("poll: %1").arg(errnoText()));
            return 1;
        }
        now = nowUs();
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo si;
            while (::read(signals_, &si, sizeof si) == ssize_t(sizeof si)) {
                if (si.ssi_signo == SIGHUP) {
                    log(QStringLiteral("-- SIGHUP: power cycle"));
                    // Replies still queued are dropped too: a module without power sends nothing.
                    tx_.clear();
                    reader_.Take(now + reader_.Gap()); // a frame cut by the power loss is lost
                    model_.PowerCycle();
                    logEvents();
                } else {
                    log(QStringLiteral("-- stopped by signal %1").arg(si.ssi_signo));
                    removeLink();
                    return 0;
                }
            }
        }
        // Opens and closes first: bytes from a client come after its open.
        if (watch_ >= 0 && (fds[2].revents & POLLIN))
            readWatch();
        if (fds[0].revents & POLLIN)
            readPort(now);
        if (pty_ && (fds[0].revents & (POLLHUP | POLLERR)))
            usleep(10000); // our own handle keeps the client side open; never spin
        // An unplugged adapter ends up here. The result 1 sets it apart from a stop by signal,
        // which gives 0.
        if (!pty_ && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            log(QStringLiteral("-- the port %1 went away").arg(path_));
            removeLink();
            return 1;
        }
    }
}

} // namespace sim
