/*
 * Runs the bridge between the module lines and the MQTT broker. Work reported by the line pollers
 * is posted to one owner loop, which numbers states, queues them for the publisher and remembers
 * availability and module descriptions. Set requests come the other way: checked here, handed to
 * the poller that has the module, and answered with a result or a refusal. Start, reload and stop
 * run their steps on the same loop, so the state needs no lock. Their order matters: old lines end
 * before new ones open, and gateways are attached once the list of lines is complete.
 */
#include "bridge/bridge.h"

#include "bridge/discovery.h"
#include "bridge/gateway/job.h"
#include "bridge/gateway/rules.h"
#include "bridge/log.h"
#include "bridge/names.h"
#include "modbus/codes.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace bridge {

namespace {

// The longest the bridge waits at a stop for the broker to take what waits.
constexpr auto kLeaveLimit = std::chrono::seconds(3);
// The longest response topic a result goes to (a topic may be 64 KB).
constexpr int kMaxResponseTopic = 1024;

// Both the reason sent to the requester and the value refuse() compares with to choose the
// throttled log line.
const char kBusy[] = "busy";

// These two fill m_busyReason; while it is not empty, onSet() refuses each set request that is not
// retained with that text.
QString Reloading() { return QStringLiteral("not written: the bridge is reloading"); }
QString Stopping() { return QStringLiteral("not written: the bridge is stopping"); }

} // namespace

// The boot id is taken once, at construction. Sequence numbers start again at 1 in a new process,
// so the two together tell a restart from a repeated message.
Bridge::Bridge() : m_boot(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)) { }

// The pollers' hooks capture this, so the lines have to end before the members they post to are
// destroyed.
Bridge::~Bridge() { stop(); }

// With base topic "plant", module "m1" and leaf "state" this gives "plant/m1/state". It reads
// m_config, so the configuration must be set before anything is published.
QString Bridge::topic(const QString &module, const char *leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_config.mqtt.baseTopic, module, QLatin1String(leaf));
}

void Bridge::startPublisher(const MqttConfig &m)
{
    // The queue and the metrics belong to the bridge and outlive the publisher, so states still
    // waiting pass on to the next publisher when the broker settings change.
    m_publisher =
        std::make_unique<Publisher>(m, m_queue, &m_metrics, m_loop, [this](const SetMessage &s) { onSet(s); });
    // A new connection carries what the broker should hold from before.
    for (const auto &[module, online] : m_availability)
        m_publisher->retain(topic(module, "availability"), online ? "online" : "offline");
    // The descriptions are sent from memory because a poller that keeps running through a reload
    // is not started again just to report them.
    for (const auto &[module, info] : m_described)
        publishDiscovery(info);
    // Started last, after the retained messages above have been handed over.
    m_publisher->start();
}

// Needs a publisher; callers make or check one first.
void Bridge::publishDiscovery(const ModuleInfo &info)
{
    // With Home Assistant off the list is empty, not skipped: update() then compares nothing with
    // what was announced before, and the old entities are cleared.
    const QVector<DiscoveryMessage> configs = m_config.mqtt.homeAssistant
                                                  ? DiscoveryMessages(m_config.mqtt, m_config.writes, info)
                                                  : QVector<DiscoveryMessage>();
    for (const DiscoveryMessage &d : m_discovery.update(info.name, configs))
        m_publisher->retain(d.topic, d.payload);
}

// Expects m_config to hold the new configuration already, since that decides which modules are
// gone.
void Bridge::clearGone()
{
    QSet<QString> names;
    for (const LineConfig &l : m_config.lines) {
        for (const ModuleConfig &m : l.modules)
            names.insert(m.name);
    }
    // The candidates are collected in a list of their own because the loop below erases from
    // m_availability. A module can stand in it twice; the second time erase() finds nothing, so
    // its availability is cleared once.
    QStringList gone = m_discovery.modules();
    for (const auto &[module, online] : m_availability)
        gone << module;
    for (const QString &module : gone) {
        if (names.contains(module))
            continue;
        // An empty retained payload makes an MQTT broker drop the message it holds on that topic.
        // m_seq is left alone, so a module that comes back later goes on counting where it
        // stopped.
        for (const DiscoveryMessage &d : m_discovery.remove(module))
            m_publisher->retain(d.topic, d.payload);
        if (m_availability.erase(module))
            m_publisher->retain(topic(module, "availability"), QByteArray());
        m_described.erase(module);
    }
    // The modules that stay: their entities follow the new [mqtt] and [writes].
    for (const auto &[module, info] : m_described)
        publishDiscovery(info);
}

QString Bridge::resultTopic(const SetRequest &r) const
{
    return r.responseTopic.isEmpty() ? topic(r.module, "result") : r.responseTopic;
}

std::unique_ptr<LinePoller> Bridge::makePoller(const LineConfig &l)
{
    // The line's thread only posts: everything it reports runs on the owner.
    LineHooks hooks;
    hooks.metrics = &m_metrics;
    // The batch is moved through the post, not copied; the inner lambda is mutable so that it can
    // move it on to onSamples().
    hooks.samples = [this](std::vector<Sample> batch) {
        m_loop.post([this, batch = std::move(batch)]() mutable { onSamples(std::move(batch)); });
    };
    // Captured by value, as the hook's arguments may be gone when the owner gets to the posted
    // call.
    hooks.availability = [this](const QString &module, bool online) {
        m_loop.post([this, module, online] { onAvailability(module, online); });
    };
    hooks.described = [this](const ModuleInfo &info) { m_loop.post([this, info] { onDescribed(info); }); };
    hooks.result = [this](const SetRequest &r, const QByteArray &result) {
        m_loop.post([this, r, result] { onResult(r, result); });
    };
    auto poller = std::make_unique<LinePoller>(l, std::move(hooks));
    poller->start();
    return poller;
}

// Takes ownership: the poller is destroyed on return, after its waiting work has been answered.
void Bridge::stopLine(std::unique_ptr<LinePoller> line, const QString &why)
{
    // The gateways let go of the poller first, so none of them hands a job to a line that is
    // stopping or keeps a pointer to it afterwards.
    for (auto &g : m_gateways) {
        if (g->lineName() == line->config().name())
            g->setLine(nullptr);
    }
    line->stop();
    // What the line had not yet written is answered, not forgotten.
    for (const SetRequest &r : line->takeRequests())
        refuse(r, why, true);
    // Gateway clients get the Modbus exception "server device busy", which tells them to try again
    // later. A request with function 03 is answered with 83 06.
    for (const gateway::Job &j : line->takeGatewayJobs()) {
        j.answer(gateway::ReplyFrame(
            j.frame, gateway::ExceptionPdu(j.request.function, modbus::code(modbus::Exception::ServerDeviceBusy))));
        m_metrics.gatewayRequest(line->config().name(), "busy", 0);
    }
}

LinePoller *Bridge::lineNamed(const QString &name) const
{
    for (const auto &p : m_lines) {
        if (p->config().name() == name)
            return p.get();
    }
    return nullptr;
}

// Runs after m_lines has its new content. A gateway that cannot listen does not keep the others
// from starting.
bool Bridge::applyGateways(const Config &config, QString *error)
{
    std::vector<std::unique_ptr<gateway::GatewayServer>> kept;
    for (auto &g : m_gateways) {
        // The time bound is compared as well as the gateway's own settings, since it is worked out
        // from the line: a new line timing can restart the gateway even if its address stays the
        // same.
        const bool same = std::any_of(config.lines.begin(), config.lines.end(), [&](const LineConfig &l) {
            return l.name() == g->lineName() && l.gateway == g->config() && GatewayBoundMs(l) == g->boundMs();
        });
        if (same) {
            kept.push_back(std::move(g)); // its clients stay connected
        } else {
            Log(QStringLiteral("line %1: gateway on %2 stopped").arg(g->lineName(), g->config().address()));
            // Stopped before the new gateways listen below, so a changed one can take the same
            // address again.
            g->stop();
        }
    }
    m_gateways = std::move(kept);
    bool ok = true;
    for (const LineConfig &l : config.lines) {
        if (!l.gateway.enabled())
            continue;
        const bool running =
            std::any_of(m_gateways.begin(), m_gateways.end(), [&](const auto &g) { return g->lineName() == l.name(); });
        if (running)
            continue;
        auto g = std::make_unique<gateway::GatewayServer>(l, &m_metrics);
        QString why;
        if (!g->listen(&why)) {
            Log(why);
            // *error keeps the first failure; the later ones are only in the log.
            if (ok && error)
                *error = why;
            ok = false;
            continue;
        }
        g->start();
        m_gateways.push_back(std::move(g));
    }
    // Kept gateways are attached again too: their line may have a new poller under the same name,
    // for example after a change of baud rate.
    for (auto &g : m_gateways)
        g->setLine(lineNamed(g->lineName()));
    return ok;
}

bool Bridge::start(const Config &config, QString *error)
{
    // Done before the loop starts, so an address that cannot be served ends the start with nothing
    // running.
    if (!m_metrics.listen(config.metricsListen, error))
        return false;
    // The callback returns when it wants to be called next; without a publisher that is every 500
    // ms.
    m_loop.start([this](OwnerLoop::Clock::time_point now) {
        return m_publisher ? m_publisher->tick(now) : now + std::chrono::milliseconds(500);
    });
    m_loop.call([&] {
        m_config = config;
        m_queue.setCapacity(size_t(config.mqtt.buffer));
        startPublisher(config.mqtt);
        for (const LineConfig &l : config.lines)
            m_lines.push_back(makePoller(l));
        // On failure m_running stays false and start() returns false; the lines made above run
        // until stop().
        if (!applyGateways(config, error))
            return;
        m_running = true;
        Log(QStringLiteral("started: %1 lines, broker %2, metrics %3")
                .arg(config.lines.size())
                .arg(config.mqtt.url, config.metricsListen.isEmpty() ? QStringLiteral("off") : config.metricsListen));
    });
    return m_running;
}

bool Bridge::reload(const Config &config, QString *error)
{
    // Comes first, so that a failure here leaves lines, publisher and configuration as they were.
    if (!m_metrics.listen(config.metricsListen, error))
        return false;
    m_loop.call([&] {
        m_busyReason = Reloading();
        // Lines that stay as they were keep running; the others stop.
        std::vector<std::unique_ptr<LinePoller>> kept;
        for (auto &p : m_lines) {
            const bool same = std::any_of(config.lines.begin(), config.lines.end(),
                                          [&](const LineConfig &l) { return l == p->config(); });
            // LineConfig's comparison leaves the gateway out, so a line whose gateway alone
            // changed keeps polling.
            if (same)
                kept.push_back(std::move(p));
            else
                stopLine(std::move(p), m_busyReason);
        }
        m_lines = std::move(kept);
        // Compared before m_config is overwritten. The stopped lines' refusals above have by then
        // gone out through the old publisher, under the old base topic.
        const bool reconnect = config.mqtt != m_config.mqtt;
        if (reconnect && m_publisher) {
            // What it had in flight goes back to the queue for the new one.
            m_publisher->stop();
            m_publisher.reset();
        }
        m_config = config;
        m_queue.setCapacity(size_t(config.mqtt.buffer));
        int started = 0;
        // New pollers start only after the changed ones have stopped: a line with another baud
        // rate needs the same serial port, which the old poller has to give up first.
        for (const LineConfig &l : config.lines) {
            const bool running = std::any_of(m_lines.begin(), m_lines.end(),
                                             [&](const std::unique_ptr<LinePoller> &p) { return p->config() == l; });
            if (!running) {
                m_lines.push_back(makePoller(l));
                ++started;
            }
        }
        applyGateways(config, nullptr); // one that cannot listen is logged; the rest run
        if (reconnect)
            startPublisher(config.mqtt);
        if (m_publisher)
            clearGone();
        m_busyReason.clear();
        Log(QStringLiteral("reloaded: %1 lines kept, %2 started%3")
                .arg(int(m_lines.size()) - started)
                .arg(started)
                .arg(reconnect ? QStringLiteral(", connecting to the broker again") : QString()));
    });
    return true;
}

// May be called more than once: a later call finds m_running false and no lines, and skips the
// wait for the broker.
void Bridge::stop()
{
    bool running = false;
    m_loop.call([&] {
        running = m_running;
        m_running = false;
        // Never cleared here, so set requests that arrive while the broker is awaited below are
        // refused with this reason.
        m_busyReason = Stopping();
        for (auto &g : m_gateways)
            g->stop();
        m_gateways.clear();
        std::vector<std::unique_ptr<LinePoller>> lines;
        lines.swap(m_lines);
        for (auto &l : lines)
            stopLine(std::move(l), m_busyReason);
    });
    if (!running) {
        m_loop.stop();
        return;
    }
    // The lines' last results and states run on the owner before this looks.
    const auto until = OwnerLoop::Clock::now() + kLeaveLimit;
    // The wait sleeps on the caller's thread and only looks in on the owner, which stays free to
    // send. A broker that is not connected is not waited for.
    for (;;) {
        bool done = true;
        m_loop.call([&] { done = !m_publisher || !m_publisher->connected() || m_publisher->idle(); });
        if (done || OwnerLoop::Clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_loop.call([&] {
        if (m_publisher) {
            m_publisher->stop();
            m_publisher.reset();
        }
    });
    m_loop.stop();
}

void Bridge::onSamples(std::vector<Sample> batch)
{
    for (Sample &s : batch) {
        // A missing entry starts at 0, so a module's first state has seq 1.
        s.seq = ++m_seq[s.module];
        s.boot = m_boot;
        Outgoing o;
        o.module = s.module;
        o.seq = s.seq;
        o.topic = topic(s.module, "state");
        o.payload = StateMessage(s);
        // Queued even without a publisher; the states wait there for the next one.
        m_queue.push(std::move(o));
    }
    if (m_publisher)
        m_publisher->pump();
}

void Bridge::onAvailability(const QString &module, bool online)
{
    // Remembered whether or not it can be sent, because startPublisher() repeats it on a new
    // connection.
    m_availability[module] = online;
    if (m_publisher)
        m_publisher->retain(topic(module, "availability"), online ? "online" : "offline");
}

void Bridge::onDescribed(const ModuleInfo &info)
{
    m_described[info.name] = info;
    if (m_publisher)
        publishDiscovery(info);
}

void Bridge::onResult(const SetRequest &r, const QByteArray &result)
{
    if (m_publisher)
        m_publisher->publish(resultTopic(r), result, r.correlation);
    else
        Log(QStringLiteral("module %1: the result of set %2 not sent: no broker")
                .arg(Quoted(Shortened(r.module)), Quoted(Shortened(r.selector))));
}

void Bridge::refuse(const SetRequest &r, const QString &reason, bool answer)
{
    if (reason == QLatin1String(kBusy)) {
        // A flood is said once a second, not once a message.
        ++m_busySinceLog;
        // If 200 refusals come in the second after a log line, none is logged; the next one after
        // that second logs 201. The count covers all modules, while the line names the module of
        // the last request.
        const auto now = OwnerLoop::Clock::now();
        if (now - m_lastBusyLog >= std::chrono::seconds(1)) {
            Log(QStringLiteral("module %1: %2 set requests refused: the line is busy")
                    .arg(Quoted(Shortened(r.module)))
                    .arg(m_busySinceLog));
            m_busySinceLog = 0;
            m_lastBusyLog = now;
        }
    } else {
        Log(QStringLiteral("module %1: set %2 refused: %3")
                .arg(Quoted(Shortened(r.module)), Quoted(Shortened(r.selector)), reason));
    }
    m_metrics.write(r.module, false);
    if (answer)
        onResult(r, ResultMessage(r, {}, reason));
}

void Bridge::onSet(const SetMessage &m)
{
    // A broker delivers a retained message again at each new subscription, so obeying it would
    // repeat an old write after every reconnect.
    if (m.retained) {
        Log(QStringLiteral("module %1: retained set message for %2 ignored")
                .arg(Quoted(Shortened(m.module)), Quoted(Shortened(m.selector))));
        return;
    }
    SetRequest r;
    r.module = m.module;
    r.selector = m.selector;
    r.correlation = m.correlation;
    if (!m.responseTopic.empty()) {
        const QString response = QString::fromStdString(m.responseTopic);
        // Never into the bridge's own topics or Home Assistant's: a result
        // there would read as a state, an availability, a config, or as
        // another set request (and so on, without end).
        auto within = [&](const QString &root) {
            // The slash keeps whole levels apart: with root "plant", both "plant" and
            // "plant/m1/set" are within, "plant2/results" is not.
            return response == root || response.startsWith(root + QLatin1Char('/'));
        };
        if (IsPublishTopic(response) && response.size() <= kMaxResponseTopic && !within(m_config.mqtt.baseTopic)
            && !within(m_config.mqtt.discoveryPrefix))
            r.responseTopic = response;
        else
            Log(QStringLiteral("module %1: set %2: response topic %3 is not a topic a result can go to; "
                               "the result goes to the module's result topic")
                    .arg(Quoted(Shortened(m.module)), Quoted(Shortened(m.selector)), Quoted(Shortened(response))));
    }
    if (!m_busyReason.isEmpty())
        return refuse(r, m_busyReason, true);
    LinePoller *line = nullptr;
    if (m.busy) { // came while this thread was behind: not read, not written
        for (auto &p : m_lines) {
            if (p->hasModule(m.module))
                line = p.get();
        }
        // An unknown module gets an answer only if the request named a response topic; otherwise
        // anyone's made-up name would become a result topic.
        return refuse(r, QLatin1String(kBusy), line || !r.responseTopic.isEmpty());
    }
    for (auto &p : m_lines) {
        if (p->hasModule(m.module))
            line = p.get();
    }
    QString reason;
    if (!line) // a module of no line has no result topic; a response topic still answers
        return refuse(r, QStringLiteral("no module %1 on this bridge").arg(Shortened(m.module)),
                      !r.responseTopic.isEmpty());
    // Also fills r with what the line needs for the write, so it has to come before submit().
    if (!CheckSet(m_config.writes, m.module, m.selector, m.payload, &r, &reason, m.payloadSize))
        return refuse(r, reason, true);
    // The line's queue is bounded: beyond it, refused at once, and polls go on.
    if (!line->submit(r))
        return refuse(r, QLatin1String(kBusy), true);
}

} // namespace bridge
