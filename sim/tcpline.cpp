/*
 * Answers Modbus TCP requests from Qt's event loop. accept gives a connection an id, readClient
 * cuts its bytes into frames and queues them, serveNext puts the front one to the fault gate, and
 * sendBurst writes the answer in timed bursts, then calls serveNext again. busy_ holds the queue
 * still from the arming of the first burst until the last is written. The queue, the timers and
 * the reply in progress refer to a client by id and look it up again, since it may be dropped
 * between two events.
 */
#include "sim/tcpline.h"

#include "sim/runtime.h"

#include "modbus/frame.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sim {

// Writes host and port only on success, and *error only on failure. "1502" and "localhost:1502"
// give the loopback address; "[::1]:1502" gives ::1 without its brackets.
bool ParseTcpListen(const QString &text, QHostAddress *host, quint16 *port, QString *error)
{
    // An IPv6 address needs its brackets: the plain alternative admits no colon, so ::1:1502 does
    // not match at all. Unlike $, \z also refuses a newline at the end.
    static const QRegularExpression form(QStringLiteral("^(?:(?:\\[([^\\]]+)\\]|([^:\\[\\]]*)):)?([0-9]{1,5})\\z"));
    const QRegularExpressionMatch m = form.match(text);
    const int p = m.hasMatch() ? m.captured(3).toInt() : -1;
    const QString name = m.hasCaptured(1) ? m.captured(1) : m.captured(2);
    QHostAddress a(QHostAddress::LocalHost);
    const bool named = !name.isEmpty() && name != QLatin1String("localhost");
    // Five digits can exceed a port: 70000 matches the form and fails here. A host other than
    // localhost has to parse as an address, as no name is looked up.
    if (p < 0 || p > 65535 || (named && !a.setAddress(name))) {
        *error =
            QStringLiteral("--tcp %1: expected HOST:PORT or PORT, HOST an IP address (loopback by default)").arg(text);
        return false;
    }
    *host = a;
    *port = quint16(p);
    return true;
}

TcpLine::TcpLine(const ServerOptions &options, const QHostAddress &host, quint16 port)
    : options_(options),
      host_(host),
      port_(port),
      line_(options.module, options.moreAddresses, [this] { return clock_.elapsed(); }),
      gate_(options.faults, options.turnaroundMs)
{
    clock_.start();
    // One shot for each burst, because each has its own delay; sendBurst arms the next.
    burstTimer_.setSingleShot(true);
    // A coarse timer may fire 5 % early; a delay must never be shorter than asked.
    burstTimer_.setTimerType(Qt::PreciseTimer);
    connect(&burstTimer_, &QTimer::timeout, this, &TcpLine::sendBurst);
}

// The sockets are children of server_, which is destroyed after clients_, so they outlive the
// entries that point to them. Their connections to this object are cut while those entries still
// exist.
TcpLine::~TcpLine()
{
    // Sockets closed while this object is half gone would still signal into it.
    for (auto &entry : clients_)
        disconnect(entry.second->socket, nullptr, this, nullptr);
    if (signals_ >= 0)
        ::close(signals_);
    if (log_ && log_ != stderr)
        std::fclose(log_);
}

QString TcpLine::Path() const
{
    // An IPv6 address is put in brackets, as in [::1]:1502, to keep its colons apart from the one
    // before the port. This is also a form that ParseTcpListen reads back.
    const QString host = server_.serverAddress().protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(server_.serverAddress().toString())
                             : server_.serverAddress().toString();
    return QStringLiteral("%1:%2").arg(host).arg(server_.serverPort());
}

bool TcpLine::Open(QString *error)
{
    FILE *opened = OpenLog(options_.logFile, error);
    if (!opened)
        return false;
    log_ = opened;
    QString ignored; // without the signals the line still serves; a kill still stops it
    signals_ = TakeSignals(&ignored);
    if (signals_ >= 0) {
        // Signals arrive as readable data on a descriptor, so onSignal runs as an ordinary event
        // and may log and change the models freely.
        signalNotifier_ = new QSocketNotifier(signals_, QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, &TcpLine::onSignal);
    }

    server_.setMaxPendingConnections(kMaxClients);
    if (!server_.listen(host_, port_)) {
        *error =
            QStringLiteral("cannot listen on %1:%2: %3").arg(host_.toString()).arg(port_).arg(server_.errorString());
        return false;
    }
    // Connecting after listen loses nothing: the server notices connections from the event loop,
    // which does not run during Open.
    connect(&server_, &QTcpServer::newConnection, this, &TcpLine::accept);
    connect(&tick_, &QTimer::timeout, this, [this] {
        line_.Tick();
        logEvents();
    });
    tick_.start(100);
    log(QStringLiteral("module%1 at station %2, Modbus TCP on %3")
            .arg(line_.Count() > 1 ? QStringLiteral("s") : QString(), line_.Stations(), Path()));
    if (!options_.module.image.isEmpty())
        log(QStringLiteral("-- %1 registers from the image").arg(options_.module.image.size()));
    logEvents();
    return true;
}

void TcpLine::log(const QString &what)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    std::fprintf(log_, "%s %s\n", qPrintable(stamp), what.toUtf8().constData());
}

void TcpLine::logEvents()
{
    for (const QString &e : line_.TakeEvents())
        log(QStringLiteral("-- ") + e);
}

// Reads until no whole record is left, which relies on signals_ being nonblocking. A power cycle
// restarts the models only; connections and queued requests stay.
void TcpLine::onSignal()
{
    signalfd_siginfo si;
    while (::read(signals_, &si, sizeof si) == ssize_t(sizeof si)) {
        if (si.ssi_signo == SIGHUP) {
            log(QStringLiteral("-- SIGHUP: power cycle"));
            line_.PowerCycle();
            logEvents();
        } else {
            log(QStringLiteral("-- stopped by signal %1").arg(si.ssi_signo));
            // Only asks the event loop to end; exec then returns 0 in RunTcpLine, and the
            // destructor does the closing.
            QCoreApplication::exit(0);
        }
    }
}

// Null once the client is forgotten. The pointer holds only until the next forget or drop of that
// id, so it must not be kept across events.
TcpLine::Client *TcpLine::find(quint64 id)
{
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void TcpLine::accept()
{
    // One signal may stand for several connections, so all that are pending are taken.
    while (server_.hasPendingConnections()) {
        QTcpSocket *socket = server_.nextPendingConnection();
        const QString peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (clients_.size() >= size_t(kMaxClients)) {
            log(QStringLiteral("-- client %1 turned away: %2 clients are connected").arg(peer).arg(clients_.size()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ids count up and are not reused, so a late timer or a queued request cannot hit a newer
        // client.
        const quint64 id = nextClient_++;
        auto c = std::make_unique<Client>();
        c->socket = socket;
        c->name = QStringLiteral("client %1").arg(id);
        c->halfFrame = new QTimer(this);
        c->halfFrame->setSingleShot(true);
        c->halfFrame->setInterval(kHalfFrameMs);
        connect(c->halfFrame, &QTimer::timeout, this, [this, id] {
            if (Client *cl = find(id))
                drop(id, QStringLiteral("%1 bytes of an unfinished frame for %2 ms")
                             .arg(cl->reader.Buffered())
                             .arg(kHalfFrameMs));
        });
        c->idle = new QTimer(this);
        c->idle->setSingleShot(true);
        // With idleTimeoutS 0 the interval is 0 too, but then the timer is not started at all.
        c->idle->setInterval(options_.idleTimeoutS * 1000);
        connect(c->idle, &QTimer::timeout, this, [this, id] {
            Client *cl = find(id);
            if (cl && cl->waiting > 0)
                cl->idle->start(); // waiting for its turn is not idling
            else if (cl)
                drop(id, QStringLiteral("idle for %1 s").arg(options_.idleTimeoutS));
        });
        // Frames are taken from the socket as they come; a flood stays in the kernel.
        socket->setReadBufferSize(4096);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { readClient(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] {
            if (Client *cl = find(id)) {
                log(QStringLiteral("-- %1 left").arg(cl->name));
                forget(id);
            }
        });
        log(QStringLiteral("-- %1 (%2) connected").arg(c->name, peer));
        if (options_.idleTimeoutS > 0)
            c->idle->start();
        // Stored before readClient, which finds the client by id. c is empty from here on.
        clients_[id] = std::move(c);
        readClient(id); // what came with the connection
    }
}

// Takes a client out entirely: its socket, timers, entry and queued requests. If its reply is
// going out, busy_ stays set and sendBurst finds the client gone.
void TcpLine::forget(quint64 id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client &c = *it->second;
    // Before abort, which emits disconnected; the handler in accept would otherwise log the client
    // as having left and call forget again from within.
    disconnect(c.socket, nullptr, this, nullptr);
    c.socket->abort();
    // Later: this may run inside one of their own signals.
    c.socket->deleteLater();
    c.halfFrame->stop();
    c.halfFrame->deleteLater();
    c.idle->stop();
    c.idle->deleteLater();
    // Ends the life of c, so the socket and the timers are dealt with above.
    clients_.erase(it);
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [id](const Request &r) { return r.client == id; }),
                   waiting_.end());
}

void TcpLine::drop(quint64 id, const QString &why)
{
    if (Client *c = find(id)) {
        log(QStringLiteral("-- %1 dropped: %2").arg(c->name, why));
        forget(id);
    }
}

// Queues each complete frame and leaves a partial one in the client's reader for the next
// readyRead. Does nothing for an id that is gone or a socket without data.
void TcpLine::readClient(quint64 id)
{
    Client *c = find(id);
    if (!c)
        return;
    const QByteArray got = c->socket->readAll();
    if (got.isEmpty())
        return;
    c->reader.Feed(got);
    if (options_.idleTimeoutS > 0)
        c->idle->start();
    QByteArray frame;
    QString why;
    for (;;) {
        const MbapReader::Step step = c->reader.Next(&frame, &why);
        if (step == MbapReader::Step::NeedMore)
            break;
        log(QStringLiteral("RX %1  (%2)").arg(BytesToHexText(frame), c->name));
        if (step == MbapReader::Step::Broken) {
            // drop destroys the Client, so c and its reader must not be touched afterwards; hence
            // the return.
            drop(id, why);
            return;
        }
        // waiting also counts the request in service: with 16 open, the 17th drops the client.
        if (c->waiting >= kMaxWaiting) {
            drop(id, QStringLiteral("more than %1 requests waiting for the line").arg(kMaxWaiting));
            return;
        }
        // Matched by one decrement when the request is done, in serveNext if it gets no answer or
        // in sendBurst after the last burst.
        ++c->waiting;
        waiting_.push_back(Request{id, frame});
    }
    // Nothing buffered means that the input ended on a frame boundary.
    if (c->reader.Buffered() == 0)
        c->halfFrame->stop();
    else if (!c->halfFrame->isActive())
        c->halfFrame->start(); // from the first byte of the frame: trickling does not restart it
    serveNext();
}

// Passes over requests that get no answer and stops at the first that does, whose bursts then run
// on the timer. Calling it while busy_ is set does nothing.
void TcpLine::serveNext()
{
    while (!busy_ && !waiting_.empty()) {
        const Request r = waiting_.front();
        waiting_.pop_front();
        Client *c = find(r.client);
        if (!c)
            continue;
        // The models take serial frames, so the MBAP frame is converted first. There are no line
        // settings to compare on TCP, hence nullopt.
        const FaultGate::Answer a = gate_.Handle(line_, LineFrameOf(r.mbap), std::nullopt);
        if (!a.note.isEmpty())
            log(QStringLiteral("-- ") + a.note);
        logEvents();
        const GatewayReply reply = GatewayAnswer(r.mbap, a, gate_.Options());
        if (!reply.note.isEmpty())
            log(QStringLiteral("-- ") + reply.note);
        // GatewayAnswer may supply bytes of its own where no module replied, so the request is
        // dropped in silence only when both are missing.
        if (!a.replied && reply.bytes.isEmpty()) {
            --c->waiting; // heard, and silent
            continue;
        }
        bursts_ = gate_.Bursts(reply.bytes, reply.faulted);
        if (bursts_.isEmpty()) {
            log(QStringLiteral("-- fault: no reply"));
            --c->waiting;
            continue;
        }
        busy_ = true;
        servedClient_ = r.client;
        burstTimer_.start(bursts_.front().delayMs);
    }
}

// Expects at least one burst in bursts_, which serveNext and the re-arming below both ensure.
void TcpLine::sendBurst()
{
    const Burst b = bursts_.takeFirst();
    const quint64 id = servedClient_;
    Client *c = find(id);
    if (!c) {
        log(QStringLiteral("TX %1  (lost: the client left)").arg(BytesToHexText(b.bytes)));
    } else {
        log(QStringLiteral("TX %1  (%2)").arg(BytesToHexText(b.bytes), c->name));
        c->socket->write(b.bytes);
        // Counts what the socket has not yet passed to the system. Above 65536 bytes the client
        // goes, and c is cleared so that the code below treats it as gone.
        if (c->socket->bytesToWrite() > kMaxUnread) {
            drop(id, QStringLiteral("more than %1 KiB of replies unread").arg(kMaxUnread / 1024));
            c = nullptr;
        }
    }
    // busy_ stays set between bursts, so another request cannot cut into a split reply.
    if (c && !bursts_.isEmpty()) {
        burstTimer_.start(bursts_.front().delayMs);
        return;
    }
    // The idle time starts afresh once the reply is out, so the wait for it is not held against
    // the client.
    if (c) {
        --c->waiting;
        if (options_.idleTimeoutS > 0)
            c->idle->start();
    }
    bursts_.clear();
    // Cleared before serveNext, which would otherwise return at once and leave the queue standing.
    busy_ = false;
    serveNext();
}

// Needs an existing QCoreApplication. Returns 2 for a bad listen text, 1 if Open fails, and
// otherwise the result of the event loop.
int RunTcpLine(const ServerOptions &options, const QString &listen)
{
    QHostAddress host;
    quint16 port = 0;
    QString error;
    if (!ParseTcpListen(listen, &host, &port, &error)) {
        std::fprintf(stderr, "corvane-sim: %s\n(see --help)\n", qPrintable(error));
        return 2;
    }
    TcpLine line(options, host, port);
    if (!line.Open(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(line.Path()));
    // stdout is buffered when it goes to a pipe; without the flush a script waiting for the
    // address would not see it while the server runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace sim
