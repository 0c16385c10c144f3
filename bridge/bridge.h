// The running bridge: a poller per line, the publisher, the metrics, and the
// reload that keeps what did not change.
#pragma once

#include "bridge/config.h"
#include "bridge/discoverytopics.h"
#include "bridge/linepoller.h"
#include "bridge/metrics.h"
#include "bridge/publisher.h"
#include "bridge/samplequeue.h"

#include <QHash>

#include <map>
#include <memory>
#include <mutex>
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
    void stop();

private:
    void startPublisher(const MqttConfig &m);
    std::unique_ptr<LinePoller> makePoller(const LineConfig &l);
    void onSample(const Sample &s);
    void onAvailability(const QString &module, bool online);
    void onDescribed(const ModuleInfo &info);
    void onSet(const SetMessage &m);
    QString topic(const QString &module, const char *leaf) const;
    // Retains the module's discovery configs (none with discovery off) and
    // clears those it no longer has.
    void publishDiscovery(const ModuleInfo &info);
    // Clears what the broker holds for modules the configuration no longer has.
    void clearGone();
    // Where a set request's result goes: its response topic, or the module's.
    QString resultTopic(const SetRequest &r) const;

    Metrics m_metrics;
    SampleQueue m_queue{10000};
    std::unique_ptr<Publisher> m_publisher;

    std::mutex m_mutex; // the configuration and the pollers
    Config m_config;
    std::vector<std::unique_ptr<LinePoller>> m_lines;
    std::map<QString, quint64> m_seq;
    std::map<QString, ModuleInfo> m_described;
    std::map<QString, bool> m_availability;
    DiscoveryTopics m_discovery;
};

} // namespace bridge
