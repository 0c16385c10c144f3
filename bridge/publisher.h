// The MQTT side: one client connection to the broker with the bridge's
// retained status and its last will, the state messages from the bridge's own
// queue in order (each acknowledged before it leaves the queue; what was in
// flight when the connection dropped goes again), the retained availability
// and discovery messages, and the set messages the broker forwards.
#pragma once

#include "bridge/config.h"
#include "bridge/metrics.h"
#include "bridge/samplequeue.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mqtt {
class async_client;
class message;
} // namespace mqtt

namespace bridge {

struct SetMessage {
    QString module;
    QString selector;
    QByteArray payload;        // at most kMaxSetPayload + 1 bytes of it
    size_t payloadSize = 0;    // the whole payload's length
    std::string correlation;   // MQTT 5 correlation data, empty if none
    std::string responseTopic; // MQTT 5 response topic, empty if none
    bool retained = false;
};

class Publisher {
public:
    Publisher(MqttConfig config, SampleQueue &queue, Metrics *metrics, std::function<void(const SetMessage &)> onSet);
    ~Publisher(); // stops
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    void start();
    // Publishes the bridge's status offline, then disconnects.
    void stop();
    const MqttConfig &config() const { return m_config; }

    // A retained message the broker should hold (availability, discovery):
    // kept and published again at every connection; an empty payload clears
    // it (and is sent again at every connection too).
    void retain(const QString &topic, const QByteArray &payload);
    // A result message (QoS 1, not retained); dropped with a log line while
    // the broker is away.
    void publish(const QString &topic, const QByteArray &payload, const std::string &correlation);

    QString statusTopic() const;
    bool connected() const { return m_connected; }

private:
    void run();
    bool connect();
    void sendRetained();
    void onMessage(const std::shared_ptr<const mqtt::message> &msg);

    MqttConfig m_config;
    SampleQueue &m_queue;
    Metrics *m_metrics;
    std::function<void(const SetMessage &)> m_onSet;
    std::unique_ptr<mqtt::async_client> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::mutex m_retainedMutex;
    std::map<std::string, std::string> m_retained;
};

} // namespace bridge
