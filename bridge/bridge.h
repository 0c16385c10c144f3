// The running bridge: a poller per line, the publisher, the metrics, and the
// reload that keeps what did not change.
//
// Its state (the configuration, the lines, seq, what is known of each module)
// and the publisher belong to one owner thread: the line pollers and the MQTT
// client post what happened to it, start, reload and stop run on it, and no
// lock is held across a call into the MQTT client.
#pragma once

#include "bridge/config.h"
#include "bridge/gateway/gatewayserver.h"
#include "bridge/discoverytopics.h"
#include "bridge/linepoller.h"
#include "bridge/metrics.h"
#include "bridge/ownerloop.h"
#include "bridge/publisher.h"
#include "bridge/samplequeue.h"

#include <map>
#include <memory>
#include <vector>

namespace bridge {

class Bridge {
public:
    Bridge();
    ~Bridge();

    // Starts with the configuration: false with *error when the metrics
    // address cannot be served.
    bool start(const Config &config, QString *error);
    // Applies a new configuration: lines that did not change keep running, a
    // changed [mqtt] connects again; seq goes on per module name.
    bool reload(const Config &config, QString *error);
    // Stops the lines, gives the broker a moment for what waits, and leaves.
    void stop();

    // This run's id in every state message: the start in UTC, to the millisecond.
    const QString &boot() const { return m_boot; }

private:
    // All of these run on the owner thread.
    void startPublisher(const MqttConfig &m);
    std::unique_ptr<LinePoller> makePoller(const LineConfig &l);
    void stopLine(std::unique_ptr<LinePoller> line, const QString &why);
    // Serves, keeps or stops each line's gateway as config says, each on
    // its line's poller. False with *error for a gateway that cannot listen.
    bool applyGateways(const Config &config, QString *error);
    LinePoller *lineNamed(const QString &name) const;
    // States in the order polled: queued, then the publisher sends what it can.
    void onSamples(std::vector<Sample> batch);
    void onAvailability(const QString &module, bool online);
    void onDescribed(const ModuleInfo &info);
    void onResult(const SetRequest &r, const QByteArray &result);
    void onSet(const SetMessage &m);
    void refuse(const SetRequest &r, const QString &reason, bool answer);
    QString topic(const QString &module, const char *leaf) const;
    // Retains the module's discovery configs (none with discovery off) and
    // clears those it no longer has.
    void publishDiscovery(const ModuleInfo &info);
    // Clears what the broker holds for modules the configuration no longer has.
    void clearGone();
    // Where a set request's result goes: its response topic, or the module's.
    QString resultTopic(const SetRequest &r) const;

    const QString m_boot;
    Metrics m_metrics;
    SampleQueue m_queue{10000};
    OwnerLoop m_loop;
    std::unique_ptr<Publisher> m_publisher;

    Config m_config;
    bool m_running = false;
    QString m_busyReason; // while reloading or stopping: why a set is not written
    int m_busySinceLog = 0;
    OwnerLoop::Clock::time_point m_lastBusyLog;
    std::vector<std::unique_ptr<LinePoller>> m_lines;
    std::vector<std::unique_ptr<gateway::GatewayServer>> m_gateways;
    std::map<QString, quint64> m_seq;
    std::map<QString, ModuleInfo> m_described;
    std::map<QString, bool> m_availability;
    DiscoveryTopics m_discovery;
};

} // namespace bridge
