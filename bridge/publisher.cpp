#include "bridge/publisher.h"

#include "bridge/log.h"
#include "bridge/setrequest.h"

#include <mqtt/async_client.h>

#include <algorithm>

namespace bridge {

namespace {

constexpr auto kAckLimit = std::chrono::seconds(30);
constexpr auto kConnectLimit = std::chrono::seconds(15);
constexpr auto kMaxReconnect = std::chrono::seconds(5);
constexpr auto kFirstReconnect = std::chrono::milliseconds(250);
constexpr auto kIdleTick = std::chrono::milliseconds(500);
constexpr size_t kMaxResults = 256;
// Set messages posted to the owner and not yet run: more are answered "busy"
// unread, rather than held without bound while the owner is busy.
constexpr int kMaxSetsWaiting = 1024;
// Set messages waiting for their "busy": beyond these (or one whose result
// would take more than kMaxBusyBytes to keep), dropped, counted and said.
constexpr size_t kMaxSetsBusy = 4096;
constexpr int kMaxBusyBytes = 1024;
// A response topic longer than the bridge takes is kept just long enough to be refused.
constexpr int kMaxBusyResponseTopic = 1025;
constexpr auto kLeaveLimit = std::chrono::seconds(5);

std::string ClientUri(const QString &url)
{
    // Paho's own spelling of the schemes.
    if (url.startsWith(QLatin1String("mqtts://")))
        return "ssl://" + url.mid(8).toStdString();
    return "tcp://" + url.mid(7).toStdString();
}

// The client's user context carries the message's number; it is never dereferenced.
void *IdContext(quint64 id) { return reinterpret_cast<void *>(uintptr_t(id)); } // NOLINT(performance-no-int-to-ptr)
quint64 IdOf(const mqtt::token &t) { return quint64(reinterpret_cast<uintptr_t>(t.get_user_context())); }

} // namespace

// The client's callbacks for connecting and for each publish: they run on the
// client's threads, so they only post to the owner.
class Publisher::Listener : public mqtt::iaction_listener {
public:
    explicit Listener(Publisher *p) : m_p(p) { }
    void on_success(const mqtt::token &t) override { done(t, true); }
    void on_failure(const mqtt::token &t) override { done(t, false); }

private:
    void done(const mqtt::token &t, bool ok)
    {
        Publisher *p = m_p;
        if (t.get_type() == mqtt::token::Type::CONNECT) {
            const quint64 attempt = IdOf(t);
            const QString why = QStringLiteral("code %1").arg(t.get_return_code());
            // The most QoS 1 messages the broker takes unacknowledged (MQTT 5
            // receive maximum; 65535 when it names none).
            int receiveMaximum = 65535;
            if (ok) {
                const mqtt::properties &props = t.get_connect_response().get_properties();
                if (props.contains(mqtt::property::RECEIVE_MAXIMUM))
                    receiveMaximum = mqtt::get<int>(props, mqtt::property::RECEIVE_MAXIMUM);
            }
            p->post([p, attempt, ok, why, receiveMaximum] {
                if (ok)
                    p->onConnected(attempt, receiveMaximum);
                else
                    p->onConnectFailed(attempt, why);
            });
            return;
        }
        const quint64 id = IdOf(t);
        if (ok)
            return p->noteAck(id);
        const int reason = int(t.get_reason_code()), rc = t.get_return_code();
        p->post([p, id, ok, reason, rc] { p->onDelivered(id, ok, reason, rc); });
    }
    Publisher *m_p;
};

Publisher::Publisher(MqttConfig config, SampleQueue &queue, Metrics *metrics, OwnerLoop &loop,
                     std::function<void(const SetMessage &)> onSet)
    : m_config(std::move(config)),
      m_queue(queue),
      m_metrics(metrics),
      m_loop(loop),
      m_onSet(std::move(onSet)),
      m_listener(std::make_unique<Listener>(this))
{
    makeClient();
}

void Publisher::makeClient()
{
    if (m_client) {
        // The library keeps publish commands it has not sent across a lost
        // connection and sends them first on the next one, ahead of what went
        // back to the queue; they also count toward its limit of 100. Each
        // connection gets a client of its own, so the queue alone says what
        // goes and in which order.
        try {
            m_client->disable_callbacks();
            if (m_client->is_connected())
                m_client->disconnect(0);
        } catch (const mqtt::exception &) {
            // Gone already, or a connect still under way (the library keeps
            // its callbacks then): the client goes, and its callbacks with it.
        }
        m_client.reset();
    }
    // No offline buffer of the library's own: the bridge's queue holds what
    // waits, and the window keeps the library below its 100 unsent messages.
    m_client = std::make_unique<mqtt::async_client>(ClientUri(m_config.url), m_config.clientId.toStdString(),
                                                    mqtt::create_options(MQTTVERSION_5));
    m_client->set_connection_lost_handler([this](const std::string &cause) {
        const quint64 generation = m_generation;
        const QString why = cause.empty() ? QStringLiteral("connection lost") : QString::fromStdString(cause);
        post([this, generation, why] { onLost(generation, why); });
    });
    m_client->set_message_callback([this](const mqtt::const_message_ptr &msg) { onMessage(msg); });
}

Publisher::~Publisher()
{
    if (m_state != State::Stopped)
        stop();
}

void Publisher::post(std::function<void()> task)
{
    // The owner runs it only while this publisher is there.
    m_loop.post([alive = m_alive, task = std::move(task)] {
        if (*alive)
            task();
    });
}

QString Publisher::statusTopic() const
{
    return QStringLiteral("%1/bridge/%2/status").arg(m_config.baseTopic, m_config.clientId);
}

void Publisher::start()
{
    if (m_state == State::Idle)
        connectNow();
}

void Publisher::stop()
{
    if (m_state == State::Stopped)
        return;
    takeAcks();
    size_t left = m_queue.size();
    for (const auto &f : m_inFlight)
        left += f.second.kind == Kind::State ? 1 : 0;
    if (m_state == State::Connected) {
        try {
            m_client->publish(statusTopic().toStdString(), "offline", 1, true)->wait_for(kLeaveLimit);
            m_client->disconnect()->wait_for(kLeaveLimit);
        } catch (const mqtt::exception &e) {
            Log(QStringLiteral("mqtt: leaving %1: %2").arg(m_config.url, QString::fromStdString(e.what())));
        }
    }
    if (left > 0)
        Log(QStringLiteral("mqtt: stopping with %1 state messages not acknowledged by %2").arg(left).arg(m_config.url));
    size_t results = m_results.size();
    for (const auto &f : m_inFlight)
        results += f.second.kind == Kind::Result ? 1 : 0;
    if (results > 0)
        Log(QStringLiteral("mqtt: stopping with %1 results not sent to %2").arg(results).arg(m_config.url));
    // No callback may reach this object once it is gone.
    *m_alive = false;
    try {
        m_client->disable_callbacks();
    } catch (const mqtt::exception &) {
        // A connect still under way keeps its callbacks: the client goes now,
        // and its callbacks with it, before this object can.
        m_client.reset();
    }
    // What was in flight stays in the queue for whoever publishes next (a
    // reload that connects to another broker).
    m_state = State::Stopped;
    lost(QString());
    if (m_metrics)
        m_metrics->mqttConnected(false);
}

void Publisher::connectNow()
{
    mqtt::connect_options opts;
    opts.set_mqtt_version(MQTTVERSION_5);
    opts.set_clean_start(true);
    opts.set_keep_alive_interval(10);
    opts.set_connect_timeout(5);
    opts.set_automatic_reconnect(false);
    opts.set_will(mqtt::will_options(statusTopic().toStdString(), std::string("offline"), 1, true));
    if (!m_config.username.isEmpty())
        opts.set_user_name(m_config.username.toStdString());
    if (!m_config.password.isEmpty())
        opts.set_password(m_config.password.toStdString());
    if (m_config.url.startsWith(QLatin1String("mqtts://"))) {
        mqtt::ssl_options ssl;
        if (!m_config.caFile.isEmpty())
            ssl.set_trust_store(m_config.caFile.toStdString());
        opts.set_ssl(ssl);
    }
    if (m_generation > 0)
        makeClient(); // nothing of an earlier connection comes along
    const quint64 attempt = ++m_generation;
    m_state = State::Connecting;
    m_connectDeadline = Clock::now() + kConnectLimit;
    try {
        m_client->connect(opts, IdContext(attempt), *m_listener);
    } catch (const mqtt::exception &e) {
        onConnectFailed(attempt, QString::fromStdString(e.what()));
    }
}

void Publisher::onConnected(quint64 generation, int receiveMaximum)
{
    if (generation != m_generation || m_state != State::Connecting)
        return;
    // Never more in flight than the broker takes at once, less the status message.
    m_window = size_t(std::clamp<int>(receiveMaximum - 1, 1, int(kWindow)));
    try {
        m_client->publish(statusTopic().toStdString(), "online", 1, true);
        const std::string filter = m_config.baseTopic.toStdString() + "/+/set/+";
        // The retain flag as published, so that a retained set message is
        // known for one whoever forwards it.
        m_client->subscribe(filter, 1, mqtt::subscribe_options(true, true));
    } catch (const mqtt::exception &e) {
        onConnectFailed(generation, QString::fromStdString(e.what()));
        return;
    }
    m_state = State::Connected;
    m_backoff = std::chrono::milliseconds(0);
    m_loggedLost = false;
    if (m_metrics)
        m_metrics->mqttConnected(true);
    Log(QStringLiteral("mqtt: connected to %1 as %2 (%3 samples waiting, up to %4 in flight)")
            .arg(m_config.url, m_config.clientId)
            .arg(m_queue.size())
            .arg(m_window));
    m_retainedDue.clear();
    for (const auto &r : m_retained)
        m_retainedDue.insert(r.first);
    pump();
}

void Publisher::onConnectFailed(quint64 generation, const QString &why)
{
    if (generation != m_generation || m_state != State::Connecting)
        return;
    if (!m_loggedLost)
        Log(QStringLiteral("mqtt: cannot connect to %1: %2; trying again").arg(m_config.url, why));
    m_loggedLost = true;
    lost(why);
}

void Publisher::onLost(quint64 generation, const QString &why)
{
    if (generation != m_generation || m_state != State::Connected)
        return;
    takeAcks(); // what the broker acknowledged before it went does not go again
    logLost(why);
    lost(why);
}

void Publisher::logLost(const QString &why)
{
    Log(QStringLiteral("mqtt: lost %1 (%2); %3 samples wait in the buffer (%4 kept at most)")
            .arg(m_config.url, why)
            .arg(m_queue.size() + m_inFlight.size())
            .arg(m_config.buffer));
    m_loggedLost = true;
}

void Publisher::lost(const QString &)
{
    // In order: the oldest state in flight first, ahead of everything queued.
    std::vector<Outgoing> states;
    std::deque<Pending> results;
    for (auto &[id, p] : m_inFlight) {
        if (p.kind == Kind::State)
            states.push_back(std::move(p.state));
        else if (p.kind == Kind::Result)
            results.push_back(std::move(p));
    }
    m_inFlight.clear();
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        m_acked.clear(); // for messages given back: they go again
    }
    m_wantAcks = false;
    if (!states.empty())
        m_queue.giveBack(std::move(states));
    for (auto it = results.rbegin(); it != results.rend(); ++it)
        m_results.push_front(std::move(*it));
    if (m_state == State::Stopped)
        return;
    if (m_state == State::Connected && m_metrics)
        m_metrics->mqttConnected(false);
    ++m_generation; // what the old connection still reports is not for the next
    m_state = State::Waiting;
    m_backoff =
        m_backoff.count() == 0 ? kFirstReconnect : std::min<std::chrono::milliseconds>(m_backoff * 2, kMaxReconnect);
    m_retryAt = Clock::now() + m_backoff;
    updateMetrics();
}

void Publisher::retain(const QString &topic, const QByteArray &payload)
{
    const std::string t = topic.toStdString();
    if (payload.isEmpty())
        m_retained[t] = std::string(); // an empty retained message clears the broker's
    else
        m_retained[t] = payload.toStdString();
    if (m_state == State::Connected) {
        m_retainedDue.insert(t);
        pump();
    }
}

void Publisher::publish(const QString &topic, const QByteArray &payload, const std::string &correlation)
{
    Pending p;
    p.kind = Kind::Result;
    p.topic = topic.toStdString();
    p.payload = payload.toStdString();
    p.correlation = correlation;
    m_results.push_back(std::move(p));
    while (m_results.size() > kMaxResults) {
        m_results.pop_front();
        if (m_resultsDropped++ % 100 == 0)
            Log(QStringLiteral("mqtt: %1 is away; results dropped (%2 so far, the newest %3 kept)")
                    .arg(m_config.url)
                    .arg(m_resultsDropped)
                    .arg(kMaxResults));
    }
    pump();
}

bool Publisher::send(Pending p)
{
    const quint64 id = m_nextId++;
    try {
        mqtt::message_ptr msg;
        switch (p.kind) {
        case Kind::State:
            msg = mqtt::make_message(p.state.topic.toStdString(), p.state.payload.constData(),
                                     size_t(p.state.payload.size()), 1, false);
            break;
        case Kind::Retained:
            msg = mqtt::make_message(p.topic, m_retained[p.topic], 1, true);
            break;
        case Kind::Result:
            msg = mqtt::make_message(p.topic, p.payload, 1, false);
            if (!p.correlation.empty()) {
                mqtt::properties props;
                props.add(mqtt::property(mqtt::property::CORRELATION_DATA, p.correlation));
                msg->set_properties(props);
            }
            break;
        }
        p.sent = Clock::now();
        m_client->publish(msg, IdContext(id), *m_listener);
    } catch (const mqtt::exception &e) {
        // Never taken for an acknowledgement that did not come: said, and the
        // message goes again on a new connection.
        Log(QStringLiteral("mqtt: publish to %1 refused by the client library (code %2: %3); connecting again")
                .arg(m_config.url)
                .arg(e.get_return_code())
                .arg(QString::fromStdString(e.what())));
        m_inFlight.emplace(id, std::move(p));
        return false;
    }
    m_inFlight.emplace(id, std::move(p));
    return true;
}

void Publisher::reconnect()
{
    try {
        m_client->disconnect(0);
    } catch (const mqtt::exception &) {
        // Gone already.
    }
    lost(QString());
}

void Publisher::pump()
{
    takeAcks();
    while (m_state == State::Connected && m_inFlight.size() < m_window) {
        if (!m_results.empty()) {
            Pending p = std::move(m_results.front());
            m_results.pop_front();
            if (!send(std::move(p)))
                return reconnect();
            continue;
        }
        if (!m_retainedDue.empty()) {
            Pending p;
            p.kind = Kind::Retained;
            p.topic = *m_retainedDue.begin();
            m_retainedDue.erase(m_retainedDue.begin());
            if (!send(std::move(p)))
                return reconnect();
            continue;
        }
        std::vector<Outgoing> next = m_queue.take(m_window - m_inFlight.size(), std::chrono::milliseconds(0));
        if (next.empty())
            break;
        for (size_t i = 0; i < next.size(); ++i) {
            Pending p;
            p.kind = Kind::State;
            p.state = std::move(next[i]);
            if (!send(std::move(p))) {
                // The ones not sent go back first; those in flight go back
                // in front of them.
                m_queue.giveBack(std::vector<Outgoing>(std::make_move_iterator(next.begin() + long(i) + 1),
                                                       std::make_move_iterator(next.end())));
                return reconnect();
            }
        }
    }
    // Only a full window with more behind it needs the next acknowledgement at once.
    m_wantAcks = m_state == State::Connected && m_inFlight.size() >= m_window
                 && (m_queue.size() > 0 || !m_results.empty() || !m_retainedDue.empty());
    if (m_wantAcks) {
        // One noted before the flag was up woke nobody.
        bool noted = false;
        {
            std::lock_guard<std::mutex> lock(m_ackMutex);
            noted = !m_acked.empty();
        }
        if (noted)
            postTakeAcks();
    }
    updateMetrics();
}

void Publisher::noteAck(quint64 id)
{
    if (!*m_alive)
        return; // nothing reaches this object after stop()
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        m_acked.push_back(id);
        updateDepth(); // the depth scraped follows each acknowledgement at once
    }
    // One task takes in what came meanwhile: a burst of acknowledgements
    // wakes the owner once, and none does while nothing waits for them.
    if (m_wantAcks)
        postTakeAcks();
}

void Publisher::postTakeAcks()
{
    if (m_acksPosted.exchange(true))
        return;
    post([this] {
        m_acksPosted = false;
        pump(); // takes them in first
    });
}

void Publisher::takeAcks()
{
    std::vector<quint64> acked;
    {
        std::lock_guard<std::mutex> lock(m_ackMutex);
        acked.swap(m_acked);
    }
    if (m_state != State::Connected)
        return; // what was in flight went back: it goes again
    for (const quint64 id : acked)
        m_inFlight.erase(id);
}

void Publisher::onDelivered(quint64 id, bool ok, int reasonCode, int returnCode)
{
    takeAcks(); // in the order they came: those before this one first
    auto it = m_inFlight.find(id);
    if (it == m_inFlight.end() || m_state != State::Connected)
        return; // given back already: it goes again
    if (ok) {
        m_inFlight.erase(it);
        pump();
        return;
    }
    if (reasonCode >= 0x80) {
        // The broker answered and will not take it (not authorised, quota, too
        // large): sending it again would hold the queue for good.
        const Pending p = std::move(it->second);
        m_inFlight.erase(it);
        if (p.kind == Kind::State) {
            m_queue.countDropped(1);
            ++m_refused;
        }
        if (m_refused <= 1 || p.kind != Kind::State)
            Log(QStringLiteral("mqtt: %1 refused the message on %2 (reason code 0x%3); dropped and counted")
                    .arg(m_config.url, p.kind == Kind::State ? p.state.topic : QString::fromStdString(p.topic))
                    .arg(reasonCode, 2, 16, QLatin1Char('0')));
        pump();
        return;
    }
    // The client gave up on it (the connection is going, the broker may be
    // stopped): it goes again on the next connection.
    logLost(QStringLiteral("a message was not delivered, code %1").arg(returnCode));
    reconnect();
}

Publisher::Clock::time_point Publisher::tick(Clock::time_point now)
{
    switch (m_state) {
    case State::Idle:
    case State::Stopped:
        return now + kIdleTick;
    case State::Waiting:
        if (now >= m_retryAt) {
            updateMetrics();
            connectNow();
            return std::min(m_connectDeadline, now + kIdleTick);
        }
        return m_retryAt;
    case State::Connecting:
        if (now >= m_connectDeadline) {
            try {
                m_client->disconnect(0);
            } catch (const mqtt::exception &) {
            }
            onConnectFailed(m_generation, QStringLiteral("no answer from the broker"));
            return m_retryAt;
        }
        return std::min(m_connectDeadline, now + kIdleTick);
    case State::Connected:
        break;
    }
    pump();
    if (!m_inFlight.empty() && now - m_inFlight.begin()->second.sent > kAckLimit) {
        Log(QStringLiteral("mqtt: %1 did not acknowledge a message in %2 s; connecting again")
                .arg(m_config.url)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(kAckLimit).count()));
        reconnect();
        return m_retryAt;
    }
    const quint64 setsDropped = m_setsDropped;
    if (setsDropped != m_setsDroppedLogged) {
        Log(QStringLiteral("mqtt: %1 set messages dropped unanswered while the bridge was busy (%2 so far)")
                .arg(setsDropped - m_setsDroppedLogged)
                .arg(setsDropped));
        if (m_metrics)
            m_metrics->setsDropped(setsDropped - m_setsDroppedLogged);
        m_setsDroppedLogged = setsDropped;
    }
    updateMetrics();
    return now + kIdleTick;
}

bool Publisher::answerBusy(SetMessage m)
{
    if (m.module.size() > kMaxBusyBytes || m.selector.size() > kMaxBusyBytes
        || m.correlation.size() > size_t(kMaxBusyBytes))
        return false;
    m.busy = true;
    m.payload.clear();
    if (m.responseTopic.size() > size_t(kMaxBusyResponseTopic))
        m.responseTopic.resize(size_t(kMaxBusyResponseTopic));
    BusySets &b = *m_busySets;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (b.sets.size() >= kMaxSetsBusy)
            return false;
        b.sets.push_back(std::move(m));
        if (b.posted)
            return true;
        b.posted = true;
    }
    // Answered even when this publisher is gone by the time it runs.
    m_loop.post([onSet = m_onSet, busy = m_busySets] {
        std::deque<SetMessage> sets;
        {
            std::lock_guard<std::mutex> lock(busy->mutex);
            sets.swap(busy->sets);
            busy->posted = false;
        }
        for (const SetMessage &m : sets)
            onSet(m);
    });
    return true;
}

void Publisher::updateMetrics()
{
    m_inFlightCount = m_inFlight.size();
    std::lock_guard<std::mutex> lock(m_ackMutex);
    updateDepth();
}

void Publisher::updateDepth()
{
    // What waits: the queue, and what is in flight less what the broker has
    // acknowledged already (noted, not yet taken in).
    const size_t inFlight = m_inFlightCount;
    if (m_metrics)
        m_metrics->buffer(m_queue.size() + inFlight - std::min(inFlight, m_acked.size()), m_queue.dropped());
}

void Publisher::onMessage(const std::shared_ptr<const mqtt::message> &msg)
{
    if (!msg || !m_onSet)
        return;
    const QString topic = QString::fromStdString(msg->get_topic());
    const QString prefix = m_config.baseTopic + QLatin1Char('/');
    if (!topic.startsWith(prefix))
        return;
    const QStringList levels = topic.mid(prefix.size()).split(QLatin1Char('/'));
    if (levels.size() != 3 || levels.at(1) != QLatin1String("set"))
        return;
    SetMessage m;
    m.module = levels.at(0);
    m.selector = levels.at(2);
    // No more of a long payload is copied than it takes to refuse it.
    const mqtt::binary &payload = msg->get_payload();
    m.payloadSize = payload.size();
    m.payload = QByteArray(payload.data(), int(std::min(payload.size(), kMaxSetPayload + 1)));
    m.retained = msg->is_retained();
    const mqtt::properties &props = msg->get_properties();
    if (props.contains(mqtt::property::CORRELATION_DATA))
        m.correlation = mqtt::get<std::string>(props, mqtt::property::CORRELATION_DATA);
    if (props.contains(mqtt::property::RESPONSE_TOPIC))
        m.responseTopic = mqtt::get<std::string>(props, mqtt::property::RESPONSE_TOPIC);
    if (++*m_setsWaiting > kMaxSetsWaiting) {
        // The owner is behind (a reload in progress): "busy", from a bounded
        // backlog; beyond it counted and said, not held.
        --*m_setsWaiting;
        if (!answerBusy(std::move(m)))
            ++m_setsDropped;
        return;
    }
    // Answered even when this publisher is gone by the time it runs (a reload
    // that connects again): the bridge outlives it.
    m_loop.post([onSet = m_onSet, waiting = m_setsWaiting, m = std::move(m)] {
        --*waiting;
        onSet(m);
    });
}

} // namespace bridge
