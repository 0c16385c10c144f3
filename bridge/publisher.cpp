#include "bridge/publisher.h"

#include "bridge/log.h"
#include "bridge/setrequest.h"

#include <mqtt/async_client.h>

#include <algorithm>
#include <chrono>

namespace bridge {

namespace {

constexpr size_t kBatch = 64;
constexpr auto kAckLimit = std::chrono::seconds(10);
constexpr auto kMaxReconnect = std::chrono::seconds(5);
constexpr auto kFirstReconnect = std::chrono::milliseconds(250);

std::string ClientUri(const QString &url)
{
    // Paho's own spelling of the schemes.
    if (url.startsWith(QLatin1String("mqtts://")))
        return "ssl://" + url.mid(8).toStdString();
    return "tcp://" + url.mid(7).toStdString();
}

} // namespace

Publisher::Publisher(MqttConfig config, SampleQueue &queue, Metrics *metrics,
                     std::function<void(const SetMessage &)> onSet)
    : m_config(std::move(config)), m_queue(queue), m_metrics(metrics), m_onSet(std::move(onSet))
{
    // No offline buffer of the library's own: the bridge's queue holds what waits.
    m_client = std::make_unique<mqtt::async_client>(ClientUri(m_config.url), m_config.clientId.toStdString(),
                                                    mqtt::create_options(MQTTVERSION_5));
    m_client->set_connection_lost_handler([this](const std::string &) {
        m_connected = false;
        m_lost = true;
        m_queue.wake();
    });
    m_client->set_message_callback([this](const mqtt::const_message_ptr &msg) { onMessage(msg); });
}

Publisher::~Publisher() { stop(); }

QString Publisher::statusTopic() const
{
    return QStringLiteral("%1/bridge/%2/status").arg(m_config.baseTopic, m_config.clientId);
}

void Publisher::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void Publisher::stop()
{
    m_stop = true;
    m_queue.wake();
    if (m_thread.joinable())
        m_thread.join();
    if (!m_client)
        return;
    try {
        if (m_client->is_connected()) {
            m_client->publish(statusTopic().toStdString(), "offline", 1, true)->wait_for(std::chrono::seconds(5));
            m_client->disconnect()->wait_for(std::chrono::seconds(5));
        }
    } catch (const mqtt::exception &e) {
        Log(QStringLiteral("mqtt: leaving %1: %2").arg(m_config.url, QString::fromStdString(e.what())));
    }
    // No callback may reach this object once it is gone.
    m_client->disable_callbacks();
    m_connected = false;
    if (m_metrics)
        m_metrics->mqttConnected(false);
}

bool Publisher::connect()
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
    try {
        mqtt::token_ptr tok = m_client->connect(opts);
        if (!tok->wait_for(std::chrono::seconds(10)))
            throw mqtt::exception(-1, "no answer from the broker");
        m_client->publish(statusTopic().toStdString(), "online", 1, true);
        const std::string filter = m_config.baseTopic.toStdString() + "/+/set/+";
        // The retain flag as published, so that a retained set message is
        // known for one whoever forwards it.
        m_client->subscribe(filter, 1, mqtt::subscribe_options(true, true));
    } catch (const mqtt::exception &e) {
        if (!m_lost)
            Log(QStringLiteral("mqtt: cannot connect to %1: %2; trying again")
                    .arg(m_config.url, QString::fromStdString(e.what())));
        m_lost = true;
        return false;
    }
    m_lost = false;
    m_connected = true;
    if (m_metrics)
        m_metrics->mqttConnected(true);
    Log(QStringLiteral("mqtt: connected to %1 as %2 (%3 samples waiting)")
            .arg(m_config.url, m_config.clientId)
            .arg(m_queue.size()));
    sendRetained();
    return true;
}

void Publisher::retain(const QString &topic, const QByteArray &payload)
{
    const std::string t = topic.toStdString(), p = payload.toStdString();
    {
        // A clear is kept too: a broker that was away when it was made still
        // gets it at the next connection.
        std::lock_guard<std::mutex> lock(m_retainedMutex);
        m_retained[t] = p;
    }
    if (!m_connected)
        return;
    try {
        m_client->publish(t, p, 1, true);
    } catch (const mqtt::exception &) {
        // Sent again at the next connection.
    }
}

void Publisher::sendRetained()
{
    std::map<std::string, std::string> copy;
    {
        std::lock_guard<std::mutex> lock(m_retainedMutex);
        copy = m_retained;
    }
    try {
        for (const auto &[topic, payload] : copy)
            m_client->publish(topic, payload, 1, true);
    } catch (const mqtt::exception &) {
        // The connection went again; so will these, at the next one.
    }
}

void Publisher::publish(const QString &topic, const QByteArray &payload, const std::string &correlation)
{
    try {
        mqtt::message_ptr msg = mqtt::make_message(topic.toStdString(), payload.toStdString(), 1, false);
        if (!correlation.empty()) {
            mqtt::properties props;
            props.add(mqtt::property(mqtt::property::CORRELATION_DATA, correlation));
            msg->set_properties(props);
        }
        m_client->publish(msg);
    } catch (const mqtt::exception &e) {
        Log(QStringLiteral("mqtt: result on %1 not sent: %2").arg(topic, QString::fromStdString(e.what())));
    }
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
    m_onSet(m);
}

void Publisher::run()
{
    auto backoff = std::chrono::milliseconds(0);
    while (!m_stop) {
        if (!m_connected) {
            if (backoff.count() > 0) {
                const auto until = std::chrono::steady_clock::now() + backoff;
                while (!m_stop && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (m_stop)
                    break;
            }
            if (m_metrics)
                m_metrics->buffer(m_queue.size(), m_queue.dropped());
            if (!connect()) {
                backoff = backoff.count() == 0 ? kFirstReconnect
                                               : std::min<std::chrono::milliseconds>(backoff * 2, kMaxReconnect);
                continue;
            }
            backoff = std::chrono::milliseconds(0);
        }

        std::vector<Outgoing> batch = m_queue.take(kBatch, std::chrono::milliseconds(500));
        if (batch.empty()) {
            if (m_metrics)
                m_metrics->buffer(m_queue.size(), m_queue.dropped());
            if (!m_connected && m_lost)
                Log(QStringLiteral("mqtt: lost %1; samples wait in the buffer (%2 kept at most)")
                        .arg(m_config.url)
                        .arg(m_config.buffer));
            continue;
        }
        // Sent in order; each leaves the queue only once the broker has it.
        std::vector<mqtt::delivery_token_ptr> tokens;
        try {
            for (const Outgoing &o : batch)
                tokens.push_back(m_client->publish(o.topic.toStdString(), o.payload.toStdString(), 1, false));
        } catch (const mqtt::exception &) {
        }
        size_t done = 0;
        for (; done < tokens.size(); ++done) {
            const auto limit = std::chrono::steady_clock::now() + kAckLimit;
            bool acked = false;
            try {
                while (!acked && !m_lost && std::chrono::steady_clock::now() < limit)
                    acked = tokens[done]->wait_for(std::chrono::milliseconds(50));
                acked = acked && tokens[done]->get_return_code() == 0;
            } catch (const mqtt::exception &) {
                acked = false;
            }
            if (!acked)
                break;
        }
        if (done < batch.size()) {
            m_queue.giveBack(std::vector<Outgoing>(std::make_move_iterator(batch.begin() + long(done)),
                                                   std::make_move_iterator(batch.end())));
            if (m_connected) {
                Log(QStringLiteral("mqtt: %1 did not acknowledge a state message; connecting again").arg(m_config.url));
                try {
                    m_client->disconnect()->wait_for(std::chrono::seconds(2));
                } catch (const mqtt::exception &) {
                }
            } else {
                Log(QStringLiteral("mqtt: lost %1; samples wait in the buffer (%2 kept at most)")
                        .arg(m_config.url)
                        .arg(m_config.buffer));
            }
            m_connected = false;
            if (m_metrics)
                m_metrics->mqttConnected(false);
        }
        if (m_metrics)
            m_metrics->buffer(m_queue.size(), m_queue.dropped());
    }
}

} // namespace bridge
