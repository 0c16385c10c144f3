#include "bridge/linepoller.h"

#include "bridge/gateway/rules.h"
#include "bridge/log.h"
#include "bridge/outcome.h"
#include "items/reads.h"
#include "modbus/codes.h"
#include "modbus/linetime.h"
#include "module/registers.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>

#ifdef __linux__
#include <pthread.h>
#endif

namespace bridge {

using connection::Error;
using connection::Failure;

namespace {

constexpr std::chrono::milliseconds kFirstOpenBackoff{500};
constexpr size_t kMaxQueuedRequests = 64;
// The longest a poll's state waits on the line for the next polls' states,
// to go to the owner with them in one hand-over (a gateway's polls follow
// each other within a few milliseconds; a serial line's never do).
constexpr std::chrono::milliseconds kBatchWindow{20};
// Gateway requests waiting for the line, of all clients together.
constexpr size_t kMaxGatewayJobs = 1024;
// What the gateway's bound allows for the clients ahead of a request.
constexpr int kGatewayQueueMs = 1000;

// A gateway's exception 0A (no path to the unit) or 0B (the unit did not
// answer): no module answered at all, so the poll is missed.
bool IsGatewayException(const Error &e)
{
    return e.kind == Failure::Exception && (e.exceptionCode == 0x0A || e.exceptionCode == 0x0B);
}

// The reply timeout: the line time of the longest request and reply the line
// exchanges, plus the configured time beyond it.
int TimeoutFor(const LineConfig &l, int longestRun)
{
    if (!l.settings.tcpHost.isEmpty())
        return l.timeoutMs + 100; // a gateway's own round trip
    const modbus::Framing f = modbus::FramingOf(l.settings.parity, l.settings.stopBits);
    const int bytes = 8 + 5 + 2 * longestRun;
    return modbus::FrameMilliseconds(l.settings.baud, f, bytes) + l.timeoutMs;
}

QVector<items::Target> TargetsOf(const QStringList &names)
{
    QVector<items::Target> targets;
    for (const QString &name : names) {
        const items::Item *item = items::FindItem(name);
        if (!item)
            continue;
        for (int i = 0; i < items::IndexCount(*item); ++i)
            targets.append(items::Target{item, i});
    }
    return targets;
}

connection::Settings LineSettings(const LineConfig &l)
{
    int longest = module::kChannels; // the input types, a write's read-back
    for (const ModuleConfig &m : l.modules) {
        for (const items::Run &r : items::PlanRuns(items::RegistersFor(TargetsOf(m.items))))
            longest = std::max(longest, r.count);
    }
    connection::Settings s = l.settings;
    s.timeoutMs = TimeoutFor(l, longest);
    s.retries = 0; // the next poll is the retry: a dead module holds the line for one timeout
    s.notice = [name = l.name()](const QString &text) { Log(QStringLiteral("line %1: %2").arg(name, text)); };
    return s;
}

} // namespace

int GatewayExchangeMs(const LineConfig &l)
{
    const int longest = 125; // registers of a read; a write of 123 is as long on the line
    int requestMs = 0;
    if (l.settings.tcpHost.isEmpty())
        requestMs = modbus::FrameMilliseconds(
            l.settings.baud, modbus::FramingOf(l.settings.parity, l.settings.stopBits), 9 + 2 * longest);
    const int quietMs = std::max(l.timeoutMs, 20);
    return requestMs + TimeoutFor(l, longest) + quietMs + l.pauseMs;
}

int GatewayBoundMs(const LineConfig &l) { return 2 * GatewayExchangeMs(l) + kGatewayQueueMs; }

std::chrono::milliseconds PollDelay(double intervalSeconds, int misses)
{
    const auto interval = std::chrono::milliseconds(std::llround(intervalSeconds * 1000));
    if (misses < kMissesOffline)
        return interval;
    const int doublings = std::min(misses - kMissesOffline + 1, 16);
    const auto delay = interval * (qint64(1) << doublings);
    return std::min<std::chrono::milliseconds>(delay, kMaxBackoff);
}

LinePoller::LinePoller(LineConfig config, LineHooks hooks)
    : m_config(std::move(config)), m_name(m_config.name()), m_hooks(std::move(hooks)), m_conn(LineSettings(m_config))
{
    const Clock::time_point now = Clock::now();
    // On a line that serves a gateway the modules' polls spread over their
    // interval (at most a second): not all due at once, so a client's run of
    // requests meets one late poll at most, and a late poll waits for few
    // others. Elsewhere they go back to back, a round's states handed to the
    // owner together, with fewer wake-ups.
    const int n = int(m_config.modules.size());
    const bool spread = !m_config.gateway.host.isEmpty();
    for (int i = 0; i < n; ++i) {
        const ModuleConfig &mc = m_config.modules.at(i);
        ModuleState m;
        m.config = mc;
        m.due = now
                + (spread ? std::chrono::milliseconds(std::llround(std::min(mc.interval, 1.0) * 1000 * i / n))
                          : std::chrono::milliseconds(0));
        m.info.name = mc.name;
        m.info.units = mc.units;
        m.info.items = mc.items;
        m.info.inputTypes = QVector<int>(module::kChannels, -1);
        m_modules.append(m);
    }
}

LinePoller::~LinePoller() { stop(); }

void LinePoller::start()
{
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
#ifdef __linux__
        pthread_setname_np(m_thread.native_handle(), "bridge-line"); // for top -H and the benchmark
#endif
    }
}

void LinePoller::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_conn.close();
}

bool LinePoller::hasModule(const QString &name) const
{
    return std::any_of(m_config.modules.begin(), m_config.modules.end(),
                       [&](const ModuleConfig &m) { return m.name == name; });
}

bool LinePoller::submit(SetRequest request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_requests.size() >= kMaxQueuedRequests)
            return false;
        m_requests.push_back(std::move(request));
    }
    m_wake.notify_all();
    return true;
}

std::deque<SetRequest> LinePoller::takeRequests()
{
    std::deque<SetRequest> left;
    std::lock_guard<std::mutex> lock(m_mutex);
    left.swap(m_requests);
    return left;
}

bool LinePoller::waitUntil(Clock::time_point t)
{
    flushStates(); // nothing waits while the line does
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, t, [this] { return m_stop || !m_requests.empty() || !m_gatewayJobs.empty(); });
    return !m_stop;
}

void LinePoller::waitForClient(Clock::time_point t)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, t, [this] { return m_stop || !m_gatewayJobs.empty(); });
}

bool LinePoller::gatewayWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_gatewayJobs.empty();
}

bool LinePoller::submitGateway(gateway::Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_gatewayJobs.size() >= kMaxGatewayJobs)
            return false;
        m_gatewayJobs.push(std::move(job));
    }
    m_wake.notify_all();
    return true;
}

void LinePoller::forgetGatewayClient(quint64 client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gatewayJobs.drop(client);
}

std::deque<gateway::Job> LinePoller::takeGatewayJobs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gatewayJobs.takeAll();
}

void LinePoller::applyRereads()
{
    if (m_rereadStations.isEmpty())
        return;
    const Clock::time_point now = Clock::now();
    for (ModuleState &m : m_modules) {
        if (m_rereadStations.contains(m.config.station)) {
            m.due = now;
            m.described = false; // a write may have changed an input type
        }
    }
    m_rereadStations.clear();
}

bool LinePoller::serveGateway(bool insidePoll)
{
    gateway::Job job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_gatewayJobs.pop(&job))
            return false;
    }
    using modbus::Exception;
    const connection::Request &req = job.request;
    const Clock::time_point start = Clock::now();
    const double waited = std::chrono::duration<double>(start - job.arrived).count();
    auto reply = [&](const QByteArray &pdu, const char *outcome) {
        job.answer(gateway::ReplyFrame(job.frame, pdu));
        m_turn.clientServed(Clock::now());
        if (m_hooks.metrics)
            m_hooks.metrics->gatewayRequest(m_config.name(), outcome, waited);
    };
    if (start > job.startBy) {
        reply(gateway::ExceptionPdu(req.function, modbus::code(Exception::ServerDeviceBusy)), "busy");
        return true;
    }
    if (!m_conn.isOpen()) {
        reply(gateway::ExceptionPdu(req.function, modbus::code(Exception::GatewayPathUnavailable)), "line_down");
        return true;
    }
    const int station = m_conn.settings().station;
    const int timeout = m_conn.settings().timeoutMs;
    m_conn.setStation(req.station);
    m_conn.setTimeoutMs(TimeoutFor(m_config, req.count));
    pauseBeforeRequest();
    Error e;
    QVector<quint16> values;
    bool ok = false;
    if (req.function == modbus::code(modbus::Function::ReadHoldingRegisters))
        ok = m_conn.readBlock(req.address, req.count, &values, &e);
    else if (req.function == modbus::code(modbus::Function::WriteSingleRegister))
        ok = m_conn.write(req.address, req.values.value(0), &e);
    else
        ok = m_conn.writeMany(req.address, req.values, &e);
    m_conn.setTimeoutMs(timeout);
    m_conn.setStation(station);

    if (ok)
        reply(gateway::AnswerPdu(req, values), "ok");
    else if (e.kind == Failure::Exception)
        reply(gateway::ExceptionPdu(req.function, quint8(e.exceptionCode)), "exception");
    else
        reply(gateway::ExceptionPdu(req.function, modbus::code(Exception::GatewayTargetFailedToRespond)),
              connection::LineDown(e.kind) ? "line_down" : "no_reply");
    if (job.write) {
        QStringList v;
        for (quint16 x : req.values)
            v << QString::number(x);
        Log(QStringLiteral("line %1: gateway client %2 wrote station %3 register 0x%4 = %5: %6")
                .arg(m_config.name(), job.peer)
                .arg(req.station)
                .arg(req.address, 4, 16, QLatin1Char('0'))
                .arg(v.join(QLatin1Char(' ')), ok ? QStringLiteral("done") : e.message));
        // What it changed is published at the module's next poll, at once.
        m_rereadStations.append(req.station);
        if (!insidePoll)
            applyRereads();
    }
    if (connection::LineDown(e.kind)) {
        if (insidePoll)
            m_conn.close();
        else
            lineLost(e.message);
    } else if (!ok && connection::Unanswered(e.kind) && !m_config.settings.tcpHost.isEmpty()) {
        m_conn.close(); // as after a poll: a late answer never meets a later request
    }
    return true;
}

void LinePoller::lineLost(const QString &why)
{
    m_conn.close();
    m_openBackoff = m_openBackoff.count() == 0 ? kFirstOpenBackoff
                                               : std::min<std::chrono::milliseconds>(m_openBackoff * 2, kMaxBackoff);
    m_retryAt = Clock::now() + m_openBackoff;
    if (!m_lost)
        Log(QStringLiteral("line %1: %2; trying again with back-off up to %3 s")
                .arg(m_config.name(), why)
                .arg(kMaxBackoff.count()));
    m_lost = true;
}

bool LinePoller::ensureOpen()
{
    if (m_conn.isOpen())
        return true;
    Error e;
    if (!m_conn.open(&e)) {
        lineLost(e.message);
        return false;
    }
    if (m_lost)
        Log(QStringLiteral("line %1: open again").arg(m_config.name()));
    m_lost = false;
    m_openBackoff = std::chrono::milliseconds(0);
    m_requestedBefore = false;
    if (m_config.pauseAfterConnectMs > 0)
        waitUntil(Clock::now() + std::chrono::milliseconds(m_config.pauseAfterConnectMs));
    return true;
}

void LinePoller::pauseBeforeRequest()
{
    if (m_requestedBefore && m_config.pauseMs > 0) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(m_config.pauseMs);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, until, [this] { return m_stop; });
    }
    m_requestedBefore = true;
}

void LinePoller::clientsFirst()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return; // the poll ends, then the line
        }
        const gateway::TurnRule::Turn t = m_turn.next(Clock::now(), m_pollDue, m_pollMayWait, gatewayWaiting());
        if (t.next == gateway::TurnRule::Next::Poll)
            return;
        if (m_polling)
            m_polling->heldBack = true;
        if (t.next == gateway::TurnRule::Next::Client)
            serveGateway(true);
        else
            waitForClient(t.until);
    }
}

bool LinePoller::readRun(quint16 address, int count, QVector<quint16> *values, Error *error)
{
    clientsFirst();
    if (!m_conn.isOpen() && !ensureOpen()) {
        *error = Error{Failure::Closed, 0, QStringLiteral("line %1 is not open").arg(m_config.name())};
        return false;
    }
    pauseBeforeRequest();
    const Clock::time_point start = Clock::now();
    const int staleBefore = m_conn.counts().staleReplies;
    const bool ok = m_conn.read(address, count, values, error);
    m_turn.ownServed();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (m_hooks.metrics)
        m_hooks.metrics->request(
            m_name, ok ? Outcome::Ok : OutcomeOf(error->kind, m_conn.counts().staleReplies - staleBefore), seconds);
    // A gateway may still answer a request given up on; on a new connection
    // that answer can never be read as the reply to a later request.
    if (!ok && connection::Unanswered(error->kind) && !m_config.settings.tcpHost.isEmpty())
        m_conn.close();
    return ok;
}

void LinePoller::missed(ModuleState &m, const QString &why)
{
    ++m.misses;
    if (m.misses >= kMissesOffline && m.online != 0) {
        m.online = 0;
        Log(QStringLiteral("module %1 (station %2 on %3): offline after %4 missed polls: %5")
                .arg(m.config.name)
                .arg(m.config.station)
                .arg(m_config.name())
                .arg(m.misses)
                .arg(why));
        if (m_hooks.metrics)
            m_hooks.metrics->online(m.config.name, false);
        flushStates(); // what the owner hears keeps the line's order
        if (m_hooks.availability)
            m_hooks.availability(m.config.name, false);
        m.described = false; // it may come back as another module
    }
}

void LinePoller::answered(ModuleState &m)
{
    m.misses = 0;
    if (m.online == 1)
        return;
    m.online = 1;
    Log(QStringLiteral("module %1 (station %2 on %3): online")
            .arg(m.config.name)
            .arg(m.config.station)
            .arg(m_config.name()));
    if (m_hooks.metrics)
        m_hooks.metrics->online(m.config.name, true);
    flushStates();
    if (m_hooks.availability)
        m_hooks.availability(m.config.name, true);
}

bool LinePoller::describe(ModuleState &m, Error *error)
{
    QVector<quint16> id, types;
    Error e;
    if (!readRun(module::reg::HardwareId, 1, &id, &e)) {
        if (e.kind != Failure::Exception || IsGatewayException(e)) {
            *error = e;
            return false;
        }
    } else {
        m.info.hardwareId = id.at(0);
    }
    QVector<int> positions(module::kChannels, -1);
    if (readRun(module::reg::InputType, module::kChannels, &types, &e)) {
        for (int ch = 0; ch < module::kChannels; ++ch)
            positions[ch] = module::InputTypePosition(quint8(types.at(ch) & 0xFF));
    } else if (e.kind != Failure::Exception || IsGatewayException(e)) {
        *error = e;
        return false;
    }
    m.info.inputTypes = positions;
    m.described = true;
    m.typesStale = false;
    flushStates();
    if (m_hooks.described)
        m_hooks.described(m.info);
    return true;
}

bool LinePoller::readTypes(ModuleState &m, Error *error)
{
    QVector<quint16> types;
    Error e;
    QVector<int> positions(module::kChannels, -1);
    if (readRun(module::reg::InputType, module::kChannels, &types, &e)) {
        for (int ch = 0; ch < module::kChannels; ++ch)
            positions[ch] = module::InputTypePosition(quint8(types.at(ch) & 0xFF));
    } else if (e.kind != Failure::Exception || IsGatewayException(e)) {
        *error = e;
        return false;
    }
    m.typesStale = false;
    if (positions != m.info.inputTypes) {
        Log(QStringLiteral("module %1 (station %2 on %3): input types changed")
                .arg(m.config.name)
                .arg(m.config.station)
                .arg(m_config.name()));
        m.info.inputTypes = positions;
        flushStates();
        if (m_hooks.described)
            m_hooks.described(m.info);
    }
    return true;
}

void LinePoller::poll(ModuleState &m)
{
    m_conn.setStation(m.config.station);
    Error fatal;
    // A value scaled or labelled by a channel's input type goes out only with
    // the type known to be current: on a gateway, whose other clients may
    // write, the types are read in every poll; on a serial line the bridge
    // owns, after its own write of a type and when the module comes back.
    if (!m.described)
        describe(m, &fatal);
    else if (m.typesStale || !m_config.settings.tcpHost.isEmpty())
        readTypes(m, &fatal);
    Sample s;
    s.module = m.config.name;
    s.inputTypes = m.info.inputTypes;
    QHash<quint16, quint16> values;
    QHash<quint16, QString> failed;
    if (fatal.kind == Failure::None) {
        for (const items::Run &run : items::PlanRuns(items::RegistersFor(TargetsOf(m.config.items)))) {
            QVector<quint16> v;
            Error e;
            if (readRun(run.address, run.count, &v, &e)) {
                for (int i = 0; i < run.count; ++i)
                    values.insert(quint16(run.address + i), v.at(i));
            } else if (e.kind == Failure::Exception && !IsGatewayException(e)) {
                for (int i = 0; i < run.count; ++i)
                    failed.insert(quint16(run.address + i), e.message);
            } else {
                fatal = e;
                break;
            }
        }
    }
    if (connection::LineDown(fatal.kind)) {
        missed(m, fatal.message);
        lineLost(fatal.message);
        return;
    }
    if (fatal.kind != Failure::None) {
        missed(m, fatal.message);
        return;
    }
    s.time = QDateTime::currentDateTimeUtc();
    answered(m);

    for (const QString &name : m.config.items) {
        const items::Item *item = items::FindItem(name);
        ItemReading r;
        r.item = item;
        for (int i = 0; i < items::IndexCount(*item); ++i) {
            const quint16 a = items::RegisterOf(*item, i);
            r.raw.append(values.value(a));
            r.error.append(values.contains(a) ? QString() : failed.value(a, QStringLiteral("not read")));
        }
        s.items.append(r);
        if (!m_hooks.metrics)
            continue;
        for (int i = 0; i < r.raw.size(); ++i) {
            QString status = r.error.at(i);
            std::optional<double> v;
            if (status.isEmpty()) {
                const QJsonValue j = ValueOf(*item, r.raw.at(i), s.inputTypes.value(i, -1), &status);
                if (j.isDouble())
                    v = j.toDouble();
            }
            if (item->form == items::Form::Temperature && item->scope == items::Scope::Channel) {
                static const QStringList types = module::InputTypeEntries();
                const int type = s.inputTypes.value(i, -1);
                const QString typeName = type >= 0 && type < types.size() ? types.at(type) : QString();
                m_hooks.metrics->channel(m.config.name, i + 1, typeName, v);
            } else if (item->base == module::reg::ModuleTemperature) {
                m_hooks.metrics->deviceTemperature(m.config.name, v);
            }
        }
    }
    s.seq = m_hooks.nextSeq ? m_hooks.nextSeq(m.config.name) : 0;
    handOver(std::move(s));
}

void LinePoller::handOver(Sample s)
{
    if (m_batch.empty())
        m_batchSince = Clock::now();
    m_batch.push_back(std::move(s));
}

void LinePoller::flushStates()
{
    if (m_batch.empty())
        return;
    std::vector<Sample> batch;
    batch.swap(m_batch);
    if (m_hooks.samples) {
        m_hooks.samples(std::move(batch));
        return;
    }
    for (const Sample &s : batch)
        if (m_hooks.sample)
            m_hooks.sample(s);
}

void LinePoller::runSet(const SetRequest &r)
{
    auto it = std::find_if(m_modules.begin(), m_modules.end(),
                           [&](const ModuleState &m) { return m.config.name == r.module; });
    QVector<items::WriteRow> rows;
    QString reason;
    if (it == m_modules.end())
        reason = QStringLiteral("no module %1 on this line").arg(r.module);
    else if (!ensureOpen())
        reason = QStringLiteral("line %1 is not open").arg(m_config.name());
    else {
        m_conn.setStation(it->config.station);
        pauseBeforeRequest();
        rows = items::RunWrite(m_conn, r.plan, true);
        m_turn.ownServed();
        const Error e = items::FirstError(rows);
        if (connection::LineDown(e.kind))
            lineLost(e.message);
        // Whatever came of it, a type may have changed: read them again.
        for (const items::Target &t : r.plan.targets)
            it->typesStale = it->typesStale || t.item->base == module::reg::InputType;
        Log(QStringLiteral("module %1: set %2 to %3: %4")
                .arg(r.module, Quoted(Shortened(r.selector)), Quoted(Shortened(r.value)),
                     e.kind == Failure::None ? QStringLiteral("done") : e.message));
    }
    if (m_hooks.metrics)
        m_hooks.metrics->write(r.module, reason.isEmpty() && items::FirstError(rows).kind == Failure::None);
    flushStates();
    if (m_hooks.result)
        m_hooks.result(r, ResultMessage(r, rows, reason));
}

void LinePoller::run()
{
    for (;;) {
        // One set request at a time, a due poll between two: a stream of set
        // requests never stops the polls. It runs whole, no client between
        // its exchanges.
        std::optional<SetRequest> request;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            if (!m_requests.empty()) {
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
        }
        if (request)
            runSet(*request);

        if (!m_conn.isOpen()) {
            // A line that went away answers its clients at once; before it
            // was first opened, a client's request waits for it.
            if (m_lost && serveGateway(false))
                continue;
            if (Clock::now() < m_retryAt) {
                if (!waitUntil(m_retryAt))
                    break;
                continue;
            }
            if (!ensureOpen()) {
                // Every module of a line that cannot be opened misses its poll.
                for (ModuleState &m : m_modules)
                    missed(m, QStringLiteral("line %1 is not open").arg(m_config.name()));
                continue;
            }
        }

        auto next = std::min_element(m_modules.begin(), m_modules.end(),
                                     [](const ModuleState &a, const ModuleState &b) { return a.due < b.due; });
        std::optional<Clock::time_point> due;
        Clock::duration mayWait{};
        if (next != m_modules.end()) {
            due = next->due;
            mayWait = gateway::PollMayWait(next->config.interval);
        }
        const Clock::time_point now = Clock::now();
        const gateway::TurnRule::Turn turn = m_turn.next(now, due, mayWait, gatewayWaiting());
        if (turn.next != gateway::TurnRule::Next::Poll && due && now >= *due)
            next->heldBack = true;
        if (turn.next == gateway::TurnRule::Next::Client) {
            flushStates(); // a client's run may hold the line for long
            serveGateway(false);
            continue;
        }
        if (turn.next == gateway::TurnRule::Next::Wait) {
            const Clock::time_point until =
                turn.until == Clock::time_point::max() ? now + std::chrono::seconds(1) : turn.until;
            // A client's next request of a run comes within the line's
            // silence after its reply. Sleeping the silence out first, not
            // woken by the arrival, finds it waiting: one wake-up where the
            // arrival and then the silence took two.
            if (m_turn.afterClient()) {
                const std::optional<Clock::time_point> quiet = m_conn.quietAt();
                if (quiet && *quiet > now && *quiet < until) {
                    flushStates();
                    std::this_thread::sleep_until(*quiet);
                    continue;
                }
            }
            if (!waitUntil(until))
                break;
            continue; // a request may have come in
        }
        // The states of polls that follow each other closely go to the owner
        // together, as long as the first waits no longer than kBatchWindow.
        const Clock::time_point start = Clock::now();
        if (!m_batch.empty() && start - m_batchSince + m_lastPoll > kBatchWindow)
            flushStates();
        m_polling = &*next;
        m_pollDue = next->due;
        m_pollMayWait = mayWait;
        poll(*next);
        m_polling = nullptr;
        // Drift-free while on time; a poll that overran starts afresh, and
        // one that gave way to gateway clients is next due an interval after
        // it went: under a steady load of clients the polls come about an
        // interval and a half apart, and the clients keep the rest.
        const Clock::time_point after = Clock::now();
        m_lastPoll = after - start;
        if (m_lastPoll > kBatchWindow) // the next will not come soon enough to wait for
            flushStates();
        const std::chrono::milliseconds delay = PollDelay(next->config.interval, next->misses);
        if (next->heldBack)
            next->due = now + delay;
        else
            next->due += delay;
        next->heldBack = false;
        if (next->due < after)
            next->due = after + (next->misses ? delay : std::chrono::milliseconds(0));
        applyRereads();
        if (!m_config.settings.tcpHost.isEmpty() && !m_config.keepOpen)
            m_conn.close();
    }
    flushStates();
}

} // namespace bridge
