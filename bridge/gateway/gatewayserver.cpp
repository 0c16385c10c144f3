/*
 * Runs one thread that polls the listening socket, an eventfd and the client sockets. Bytes read
 * from a client are cut into frames; each frame gets a sequence number, is judged, and is either
 * answered at once or submitted to the line's poller as a job. The job's callback may run on
 * another thread and hands its reply to the client's outlet, which sends replies in request order.
 * The client map belongs to the server's thread; other threads meet it through the outlets, the
 * mailbox and the poller pointer under m_lineMutex. listen() has to succeed before start() does
 * anything.
 */
#include "bridge/gateway/gatewayserver.h"

#include "bridge/gateway/job.h"
#include "bridge/gateway/rules.h"
#include "bridge/linepoller.h"
#include "bridge/log.h"
#include "bridge/metrics.h"
#include "master/holder.h"
#include "modbus/codes.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bridge::gateway {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadChunk = 4096;
// Connections the system queues until accept() takes them; kMaxBacklog below counts reply bytes
// instead.
constexpr int kBacklog = 64;
// Reply bytes a client has not taken before its socket is not read any more.
constexpr int kMaxBacklog = 16 * 1024;

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// An IPv6 host is put in brackets so that the last colon stands before the port: ::1 with port 502
// gives [::1]:502. listen() relies on this to read its port back.
QString PeerText(const sockaddr_storage &a, bool *loopback)
{
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (a.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    const QString h = QString::fromLatin1(host);
    *loopback = IsLoopbackHost(h);
    return (a.ss_family == AF_INET6 ? QLatin1Char('[') + h + QLatin1Char(']') : h) + QLatin1Char(':')
           + QString::number(port);
}

} // namespace

// Wakes the server's thread from another (a reply the socket did not take
// at once, a client that may be read again).
struct GatewayServer::Mailbox {
    int wakeFd = -1;
    void wake() const
    {
        const uint64_t one = 1;
        // An eventfd adds up what is written, so several wakes before the next poll() count as
        // one. The result can be ignored: a write fails on a full counter, and then the descriptor
        // is readable already.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    // Closes with the last owner, so a callback that has just locked its weak pointer still writes
    // to a valid descriptor while the server goes away.
    ~Mailbox()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

// A client's way out, shared by the server's thread and the line's: the line
// sends a reply itself when it is the next one due (no hop through the
// server's thread), in the order of the client's requests.
struct Outlet {
    // Guards the descriptor, the send position and both reply buffers; waiting is atomic and is
    // used without it.
    std::mutex mutex;
    int fd = -1;         // -1 once the client is gone
    quint64 sendSeq = 0; // of the next reply to go out
    std::map<quint64, QByteArray> ready;
    QByteArray out;              // due, not yet taken by the socket
    std::atomic<int> waiting{0}; // requests with the line

    // True when bytes are left for the socket to take later.
    bool deliver(quint64 seq, QByteArray reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (fd < 0)
            return false; // its client left: only its own reply is lost
        ready.emplace(seq, std::move(reply));
        // Moves on only while the next number due is there. With sendSeq 4, reply 5 stays in
        // ready; when 4 comes, both go out and sendSeq becomes 6. Each number must therefore be
        // delivered exactly once: a missing one holds back all later replies of that client.
        for (auto it = ready.begin(); it != ready.end() && it->first == sendSeq; it = ready.erase(it)) {
            out += it->second;
            ++sendSeq;
        }
        return sendLocked();
    }
    bool flush()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sendLocked();
    }
    bool pending() { return backlog() > 0; }
    int backlog()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(out.size());
    }
    void close()
    {
        // Under the lock, no other thread can be sending on the descriptor while it closes, nor
        // use its number after the system has given it to a new connection.
        std::lock_guard<std::mutex> lock(mutex);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    bool sendLocked()
    {
        while (!out.isEmpty() && fd >= 0) {
            // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which by
            // default ends the process. MSG_DONTWAIT matters because the mutex is held and the
            // caller may be the line's thread.
            const ssize_t n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    out.clear(); // the read side will see the connection gone
                break;
            }
            // The socket may take only part: of 300 bytes with 200 taken, the last 100 stay for
            // the next flush().
            out.remove(0, int(n));
        }
        return !out.isEmpty();
    }
};

struct GatewayServer::Client {
    quint64 id = 0;
    // A copy for poll() and recv(); the outlet owns the descriptor and closes it.
    int fd = -1;
    QString peer;
    bool local = false;
    MbapStream stream;
    Clock::time_point lastHeard;
    Clock::time_point partialSince; // the first byte of the unfinished frame
    quint64 nextSeq = 0;            // of the next request
    std::shared_ptr<Outlet> outlet = std::make_shared<Outlet>();
    // Whether the latest poll() asked for this client's input. Events are judged by this and not
    // by reading(), which can change while the thread waits.
    bool wasReading = true;
    // A client that does not take its replies is not read either: what it
    // sends waits in its own TCP buffers.
    bool reading() const { return outlet->waiting < kMaxWaitingPerClient && outlet->backlog() < kMaxBacklog; }
    // Closed here and not left to the last owner, since a callback may hold the outlet a little
    // longer; it then finds fd at -1 and discards its reply.
    ~Client() { outlet->close(); }
};

// Members are initialised in the order they are declared, so m_line has to stay ahead of the name
// and the two times, which are computed from it after the argument has been moved away.
GatewayServer::GatewayServer(LineConfig line, Metrics *metrics)
    : m_line(std::move(line)),
      m_name(m_line.name()),
      m_metrics(metrics),
      m_boundMs(GatewayBoundMs(m_line)),
      m_exchangeMs(GatewayExchangeMs(m_line)),
      m_mailbox(std::make_shared<Mailbox>())
{
}

GatewayServer::~GatewayServer()
{
    // The thread polls m_listenFd, so it must have ended before the descriptor is closed.
    stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool GatewayServer::listen(QString *error)
{
    const GatewayConfig &g = m_line.gateway;
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("line %1: cannot serve the gateway on %2: %3").arg(m_name, g.address(), why);
        return false;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray host = g.host.toLocal8Bit();
    const QByteArray port = QByteArray::number(g.port);
    if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found))
        return fail(QString::fromLocal8Bit(gai_strerror(rc)));
    int err = 0;
    // Stops at the first address that can be bound, so a host that resolves to several is served
    // on one of them.
    for (addrinfo *a = found; a && m_listenFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // Lets a restarted server bind while connections of the previous run are still in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
            // Copied before close(), which may change errno; if no address works, the last failure
            // is the one reported.
            err = errno;
            ::close(fd);
            continue;
        }
        m_listenFd = fd;
    }
    freeaddrinfo(found);
    if (m_listenFd < 0)
        return fail(ErrnoText(err));
    // With port 0 configured the system picks one, so the port is read back from the socket:
    // [::]:40123 gives 40123.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&bound), &len) == 0) {
        bool ignored = false;
        const QString text = PeerText(bound, &ignored);
        m_port = quint16(text.mid(text.lastIndexOf(QLatin1Char(':')) + 1).toInt());
    }
    m_mailbox->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_mailbox->wakeFd < 0)
        return fail(ErrnoText(errno));
    // Indexed by the enum's numeric value, so the order here must follow the enum's. publish()
    // holds the same table.
    static const char *const kWrites[] = {"local", "any", "none"};
    Log(QStringLiteral("line %1: gateway on %2:%3 (writes %4, %5 clients, replies within %6 ms)")
            .arg(m_name, g.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + g.host + QLatin1Char(']') : g.host)
            .arg(m_port)
            .arg(QLatin1String(kWrites[int(g.writes)]))
            .arg(g.clients)
            .arg(m_boundMs));
    return true;
}

// Does nothing unless a socket is bound, or while the thread has not been joined.
void GatewayServer::start()
{
    if (m_listenFd >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

// The flag is set before the wake, so the thread sees it as soon as poll() returns instead of
// after its timeout. It is not cleared again: a thread started later would leave its loop at once.
// Must not be called on the server's own thread, which would then join itself.
void GatewayServer::stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_mailbox->wake();
        m_thread.join();
    }
}

void GatewayServer::setLine(LinePoller *line)
{
    // Waits for a submit or forget call in progress. Once setLine(nullptr) has returned, this
    // server makes no further call on the old poller, and it can be replaced.
    std::lock_guard<std::mutex> lock(m_lineMutex);
    m_poller = line;
}

void GatewayServer::logLimited(const QString &what)
{
    // A client's flood of refused requests is said a few times a second, not each time.
    const Clock::time_point now = Clock::now();
    if (now - m_logSecond >= std::chrono::seconds(1)) {
        if (m_logsHeld > 0)
            Log(QStringLiteral("line %1: gateway: %2 more refusals not logged").arg(m_name).arg(m_logsHeld));
        m_logSecond = now;
        m_logsThisSecond = 0;
        m_logsHeld = 0;
    }
    // Of 12 refusals within a second, five are logged and seven counted; the first refusal after
    // that second reports the seven.
    if (++m_logsThisSecond > 5) {
        ++m_logsHeld;
        return;
    }
    Log(QStringLiteral("line %1: gateway: %2").arg(m_name, what));
}

// m_metrics may be null, here and in take().
void GatewayServer::clientsChanged()
{
    if (m_metrics)
        m_metrics->gatewayClients(m_name, int(m_clients.size()));
}

void GatewayServer::accept()
{
    // The listening socket does not block, so all connections waiting are taken in one go until
    // accept4() fails.
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // EAGAIN, or a connection that went before it was taken
        bool local = false;
        const QString text = PeerText(peer, &local);
        if (int(m_clients.size()) >= m_line.gateway.clients) {
            ::close(fd);
            ++m_turnedAway;
            const Clock::time_point now = Clock::now();
            // Counted each time but logged at most once a second; the number covers all since the
            // last such line.
            if (now - m_lastTurnedAway >= std::chrono::seconds(1)) {
                Log(QStringLiteral("line %1: gateway: %2 connections turned away (%3 clients connected, the most "
                                   "gateway_clients allows)")
                        .arg(m_name)
                        .arg(m_turnedAway)
                        .arg(m_clients.size()));
                m_turnedAway = 0;
                m_lastTurnedAway = now;
            }
            continue;
        }
        // Replies are small, and without this the system could hold one back until earlier data is
        // acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Client>();
        // Ids count up and are not reused, unlike descriptors, so an id held by a job or a poll
        // round cannot come to mean a newer client.
        c->id = m_nextClient++;
        c->fd = fd;
        c->outlet->fd = fd; // closed with the outlet, under its lock
        c->peer = text;
        c->local = local;
        c->lastHeard = Clock::now();
        Log(QStringLiteral("line %1: gateway client %2 connected (%3 connected)")
                .arg(m_name, text)
                .arg(m_clients.size() + 1));
        m_clients[c->id] = std::move(c);
        clientsChanged();
    }
}

// Erasing destroys the Client: a caller holding a reference to it must not touch it afterwards. An
// unknown id is ignored.
void GatewayServer::drop(quint64 id, const QString &why)
{
    const auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    Log(QStringLiteral("line %1: gateway client %2 %3").arg(m_name, it->second->peer, why));
    {
        // Its requests not yet on the line go; the one on the line finishes
        // and its reply is dropped here. Nobody else's is touched.
        std::lock_guard<std::mutex> lock(m_lineMutex);
        if (m_poller)
            m_poller->forgetGatewayClient(id);
    }
    m_clients.erase(it);
    clientsChanged();
}

// What deliver() returns can be dropped here: this is the server's thread, and its next round asks
// for POLLOUT if bytes are left.
void GatewayServer::ready(Client &c, quint64 seq, QByteArray reply) { c.outlet->deliver(seq, std::move(reply)); }

void GatewayServer::take(Client &c, const QByteArray &frame)
{
    // Numbered before it is judged, so refused, busy and completed requests are all answered in
    // the order they came.
    const quint64 seq = c.nextSeq++;
    // The function code follows the MBAP header, whose last byte, at index 6, is the unit. The
    // frame must be longer than the header.
    const auto function = quint8(frame.at(kMbapHead));
    const Judged j = Judge(frame, m_line.gateway.writes, c.local);
    if (j.kind == Judged::Refuse) {
        if (!j.why.isEmpty())
            logLimited(QStringLiteral("client %1, unit %2: %3").arg(c.peer).arg(quint8(frame.at(6))).arg(j.why));
        if (m_metrics)
            m_metrics->gatewayRequest(m_name, "refused", 0);
        ready(c, seq, ReplyFrame(frame, ExceptionPdu(function, j.exception)));
        return;
    }
    Job job;
    job.client = c.id;
    job.peer = c.peer;
    job.frame = frame;
    job.request = j.request;
    job.write = j.write;
    job.arrived = Clock::now();
    // The latest start that still leaves time for one exchange within the bound: with a bound of
    // 3000 ms and an exchange of 500 ms, 2500 ms after arrival.
    job.startBy = job.arrived + std::chrono::milliseconds(m_boundMs - m_exchangeMs);
    // The job may outlive both the client and the server, so its callback captures weak pointers
    // and the number, not this or c.
    std::weak_ptr<Mailbox> box = m_mailbox;
    std::weak_ptr<Outlet> outlet = c.outlet;
    job.answer = [box, outlet, seq](const QByteArray &reply) {
        const std::shared_ptr<Outlet> o = outlet.lock();
        if (!o)
            return;
        const bool left = o->deliver(seq, reply);
        // The server's thread looks again only when it has something to do:
        // bytes the socket did not take, or a client it may read again.
        if (o->waiting-- == kMaxWaitingPerClient || left) {
            if (const std::shared_ptr<Mailbox> b = box.lock())
                b->wake();
        }
    };
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_lineMutex);
        queued = m_poller && m_poller->submitGateway(job);
    }
    // Either there is no poller just now or it did not take the job. The busy reply goes through
    // the outlet too, as the number is already used and later replies wait for it.
    if (!queued) {
        if (m_metrics)
            m_metrics->gatewayRequest(m_name, "busy", 0);
        ready(c, seq, ReplyFrame(frame, ExceptionPdu(function, modbus::code(modbus::Exception::ServerDeviceBusy))));
        return;
    }
    ++c.outlet->waiting;
}

// One recv() a round, at most kReadChunk bytes, so a busy client cannot keep the others waiting;
// poll() reports the rest again. The client may be gone when this returns.
void GatewayServer::readClient(Client &c)
{
    char buffer[kReadChunk];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0)
        return drop(c.id, QStringLiteral("left"));
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        return drop(c.id, QStringLiteral("lost: %1").arg(ErrnoText(errno)));
    }
    const Clock::time_point now = Clock::now();
    c.lastHeard = now;
    // With nothing buffered, these bytes begin a new frame and its time starts now. Otherwise the
    // old start stays, so a frame sent byte by byte cannot extend its limit.
    if (c.stream.buffered() == 0)
        c.partialSince = now;
    c.stream.feed(QByteArray(buffer, int(n)));
    const quint64 id = c.id;
    // A read can end anywhere in a frame: of two and a half frames, two are taken and the half
    // waits in the stream for the next read.
    for (;;) {
        QByteArray frame;
        QString why;
        const MbapStream::Step step = c.stream.next(&frame, &why);
        if (step == MbapStream::Step::NeedMore)
            break;
        if (step == MbapStream::Step::Broken)
            return drop(id, QStringLiteral("dropped: %1").arg(why));
        take(c, frame);
        c.partialSince = now; // what is left began with this read at the earliest
    }
}

// Reading sets the eventfd's counter back to zero; otherwise poll() would return at once every
// round. The replies are already in their outlets, and the wake only makes run() work out its
// events anew.
void GatewayServer::takeReplies()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_mailbox->wakeFd, &count, sizeof count);
}

void GatewayServer::publish()
{
    // A line reached over TCP has no serial port under which to publish the gateway.
    if (!m_line.settings.tcpHost.isEmpty())
        return;
    const Clock::time_point now = Clock::now();
    // Once published, looked at again every 5 seconds at most; until then, tried on every round of
    // run().
    if (!m_published.isEmpty() && now - m_publishedAt < std::chrono::seconds(5))
        return;
    connection::HolderGateway h;
    h.pid = ::getpid();
    h.host = connection::ReachableHost(m_line.gateway.host);
    h.port = m_port;
    h.boundMs = m_boundMs;
    h.baud = m_line.settings.baud;
    h.parity = m_line.settings.parity;
    h.stopBits = m_line.settings.stopBits;
    static const char *const kWrites[] = {"local", "any", "none"};
    h.writes = QLatin1String(kWrites[int(m_line.gateway.writes)]);
    h.device = m_line.settings.port;
    // The device number may change (a USB adapter plugged in again): written afresh now and then.
    const QString name = connection::HolderFileName(m_line.settings.port);
    // Same name as before: the file is left as it is and only the 5 seconds start again. The slash
    // keeps a longer name with the same ending from matching.
    if (!m_published.isEmpty() && m_published.endsWith(QLatin1Char('/') + name)) {
        m_publishedAt = now;
        return;
    }
    QString file, error;
    if (connection::PublishHolder(m_line.settings.port, h, &file, &error)) {
        // The old file goes only after the new one is written, so a changed name leaves no moment
        // without either.
        if (!m_published.isEmpty() && m_published != file)
            QFile::remove(m_published);
        Log(QStringLiteral("line %1: gateway published in %2").arg(m_name, file));
        m_published = file;
        m_publishedAt = now;
        m_publishError.clear();
    } else if (error != m_publishError) {
        Log(QStringLiteral("line %1: the tools cannot find this gateway: %2").arg(m_name, error));
        // Remembered so that the same failure, met again round after round, is logged once.
        m_publishError = error;
    }
}

void GatewayServer::run()
{
    std::vector<pollfd> fds;
    std::vector<quint64> ids;
    publish();
    while (!m_stop) {
        fds.clear();
        ids.clear();
        // The first two entries are fixed and the clients follow, so ids[i] belongs to fds[i + 2].
        fds.push_back(pollfd{m_listenFd, POLLIN, 0});
        fds.push_back(pollfd{m_mailbox->wakeFd, POLLIN, 0});
        const Clock::time_point before = Clock::now();
        for (const auto &[id, c] : m_clients) {
            short events = POLLRDHUP; // a client that left is seen even while it is not read
            const bool reading = c->reading();
            if (reading && !c->wasReading)
                c->partialSince = before; // read again from now: the wait was the line's, not the client's
            c->wasReading = reading;
            if (reading)
                events |= POLLIN;
            // Asked for only while bytes wait; an idle socket is nearly always writable and would
            // keep poll() from sleeping.
            if (c->outlet->pending())
                events |= POLLOUT;
            fds.push_back(pollfd{c->fd, events, 0});
            ids.push_back(id);
        }
        // The timeout also sets how often the time limits and publish() are looked at when nothing
        // happens. After EINTR the revents are zero, so the round passes without events.
        if (::poll(fds.data(), nfds_t(fds.size()), 200) < 0 && errno != EINTR) {
            Log(QStringLiteral("line %1: gateway stopped: %2").arg(m_name, ErrnoText(errno)));
            break;
        }
        if (m_stop)
            break;
        if (fds[1].revents & POLLIN)
            takeReplies();
        for (size_t i = 0; i < ids.size(); ++i) {
            const short ev = fds[i + 2].revents;
            const auto it = m_clients.find(ids[i]);
            if (!ev || it == m_clients.end())
                continue;
            Client &c = *it->second;
            if (ev & POLLOUT)
                c.outlet->flush();
            if (!c.wasReading && (ev & (POLLRDHUP | POLLHUP | POLLERR))) {
                drop(c.id, QStringLiteral("left")); // what it sent and has not had its turn goes with it
                continue;
            }
            // Read as polled for, and the end of its stream after its last bytes.
            if ((c.wasReading && (ev & (POLLIN | POLLRDHUP))) || (ev & (POLLHUP | POLLERR)))
                readClient(c);
        }
        // After the clients, so that one that left in this round has freed its place before the
        // limit is checked.
        if (fds[0].revents & POLLIN)
            accept();

        const Clock::time_point now = Clock::now();
        // Collected first, because drop() erases from the map this loop walks.
        std::vector<std::pair<quint64, QString>> stale;
        for (const auto &[id, c] : m_clients) {
            // Time counts only while the client is being read: one paused for its waiting requests
            // cannot finish its frame. The idle limit likewise spares a client silent for 61
            // seconds whose request is still with the line.
            if (c->wasReading && c->stream.buffered() > 0 && now - c->partialSince > kHalfFrameLimit)
                stale.emplace_back(id, QStringLiteral("dropped: %1 bytes of an unfinished frame for %2 ms")
                                           .arg(c->stream.buffered())
                                           .arg(kHalfFrameLimit.count()));
            else if (c->outlet->waiting == 0 && !c->outlet->pending() && now - c->lastHeard > kIdleLimit)
                stale.emplace_back(id, QStringLiteral("dropped: idle for %1 s").arg(kIdleLimit.count()));
        }
        for (const auto &[id, why] : stale)
            drop(id, why);
        publish();
    }
    // Removed on the way out so that the tools are not sent to a gateway that no longer answers.
    if (!m_published.isEmpty() && !QFile::remove(m_published))
        Log(QStringLiteral("line %1: cannot remove %2").arg(m_name, m_published));
    std::vector<quint64> all;
    for (const auto &[id, c] : m_clients)
        all.push_back(id);
    // Goes through drop() so that the poller also forgets the requests still queued for each
    // client.
    for (quint64 id : all)
        drop(id, QStringLiteral("closed: the gateway stops"));
}

} // namespace bridge::gateway
