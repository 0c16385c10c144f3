#include "bridge/bridge.h"

#include "bridge/discovery.h"
#include "bridge/log.h"
#include "bridge/names.h"

#include <QSet>

#include <algorithm>

namespace bridge {

namespace {
// The longest response topic a result goes to (a topic may be 64 KB).
constexpr int kMaxResponseTopic = 1024;
} // namespace

Bridge::Bridge() = default;

Bridge::~Bridge() { stop(); }

QString Bridge::topic(const QString &module, const char *leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_config.mqtt.baseTopic, module, QLatin1String(leaf));
}

void Bridge::startPublisher(const MqttConfig &m)
{
    m_publisher = std::make_unique<Publisher>(m, m_queue, &m_metrics, [this](const SetMessage &s) { onSet(s); });
    // A new connection carries what the broker should hold from before.
    for (const auto &[module, online] : m_availability)
        m_publisher->retain(topic(module, "availability"), online ? "online" : "offline");
    for (const auto &[module, info] : m_described)
        publishDiscovery(info);
    m_publisher->start();
}

void Bridge::publishDiscovery(const ModuleInfo &info)
{
    const QVector<DiscoveryMessage> configs = m_config.mqtt.homeAssistant
                                                  ? DiscoveryMessages(m_config.mqtt, m_config.writes, info)
                                                  : QVector<DiscoveryMessage>();
    for (const DiscoveryMessage &d : m_discovery.update(info.name, configs))
        m_publisher->retain(d.topic, d.payload);
}

void Bridge::clearGone()
{
    QSet<QString> names;
    for (const LineConfig &l : m_config.lines) {
        for (const ModuleConfig &m : l.modules)
            names.insert(m.name);
    }
    QStringList gone = m_discovery.modules();
    for (const auto &[module, online] : m_availability)
        gone << module;
    for (const QString &module : gone) {
        if (names.contains(module))
            continue;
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
    LineHooks hooks;
    hooks.metrics = &m_metrics;
    hooks.nextSeq = [this](const QString &module) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ++m_seq[module];
    };
    hooks.sample = [this](const Sample &s) { onSample(s); };
    hooks.availability = [this](const QString &module, bool online) { onAvailability(module, online); };
    hooks.described = [this](const ModuleInfo &info) { onDescribed(info); };
    hooks.result = [this](const SetRequest &r, const QByteArray &result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publisher)
            m_publisher->publish(resultTopic(r), result, r.correlation);
    };
    auto poller = std::make_unique<LinePoller>(l, std::move(hooks));
    poller->start();
    return poller;
}

bool Bridge::start(const Config &config, QString *error)
{
    if (!m_metrics.listen(config.metricsListen, error))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
    m_queue.setCapacity(size_t(config.mqtt.buffer));
    startPublisher(config.mqtt);
    for (const LineConfig &l : config.lines)
        m_lines.push_back(makePoller(l));
    Log(QStringLiteral("started: %1 lines, broker %2, metrics %3")
            .arg(config.lines.size())
            .arg(config.mqtt.url, config.metricsListen.isEmpty() ? QStringLiteral("off") : config.metricsListen));
    return true;
}

bool Bridge::reload(const Config &config, QString *error)
{
    if (!m_metrics.listen(config.metricsListen, error))
        return false;
    std::vector<std::unique_ptr<LinePoller>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_lines);
    }
    // Lines that stay as they were keep running; the others stop (outside the
    // lock: their last hooks take it).
    std::vector<std::unique_ptr<LinePoller>> kept;
    for (auto &p : old) {
        const bool same = std::any_of(config.lines.begin(), config.lines.end(),
                                      [&](const LineConfig &l) { return l == p->config(); });
        if (same)
            kept.push_back(std::move(p));
        else
            p->stop();
    }
    int started = 0;
    std::unique_ptr<Publisher> oldPublisher;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool newMqtt = config.mqtt != m_config.mqtt;
        if (newMqtt)
            oldPublisher = std::move(m_publisher);
        m_config = config;
        m_queue.setCapacity(size_t(config.mqtt.buffer));
        m_lines = std::move(kept);
        for (const LineConfig &l : config.lines) {
            const bool running = std::any_of(m_lines.begin(), m_lines.end(),
                                             [&](const std::unique_ptr<LinePoller> &p) { return p->config() == l; });
            if (!running) {
                m_lines.push_back(makePoller(l));
                ++started;
            }
        }
    }
    const bool reconnected = oldPublisher != nullptr;
    if (oldPublisher) {
        oldPublisher->stop();
        oldPublisher.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        startPublisher(config.mqtt);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publisher)
            clearGone();
    }
    Log(QStringLiteral("reloaded: %1 lines kept, %2 started%3")
            .arg(int(m_lines.size()) - started)
            .arg(started)
            .arg(reconnected ? QStringLiteral(", connecting to the broker again") : QString()));
    return true;
}

void Bridge::stop()
{
    std::vector<std::unique_ptr<LinePoller>> lines;
    std::unique_ptr<Publisher> publisher;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.swap(m_lines);
    }
    lines.clear(); // each stops and joins
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        publisher = std::move(m_publisher);
    }
    if (publisher)
        publisher->stop();
}

void Bridge::onSample(const Sample &s)
{
    Outgoing o;
    o.module = s.module;
    o.seq = s.seq;
    o.payload = StateMessage(s);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        o.topic = topic(s.module, "state");
    }
    m_queue.push(std::move(o));
}

void Bridge::onAvailability(const QString &module, bool online)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_availability[module] = online;
    if (m_publisher)
        m_publisher->retain(topic(module, "availability"), online ? "online" : "offline");
}

void Bridge::onDescribed(const ModuleInfo &info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_described[info.name] = info;
    if (m_publisher)
        publishDiscovery(info);
}

void Bridge::onSet(const SetMessage &m)
{
    if (m.retained) {
        Log(QStringLiteral("module %1: retained set message for %2 ignored")
                .arg(Quoted(Shortened(m.module)), Quoted(Shortened(m.selector))));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    SetRequest r;
    r.correlation = m.correlation;
    if (!m.responseTopic.empty()) {
        const QString response = QString::fromStdString(m.responseTopic);
        // Never into the bridge's own topics or Home Assistant's: a result
        // there would read as a state, an availability, a config, or as
        // another set request (and so on, without end).
        auto within = [&](const QString &root) {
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
    QString reason;
    LinePoller *line = nullptr;
    for (auto &p : m_lines) {
        if (p->hasModule(m.module))
            line = p.get();
    }
    if (!line)
        reason = QStringLiteral("no module %1 on this bridge").arg(Shortened(m.module));
    else if (CheckSet(m_config.writes, m.module, m.selector, m.payload, &r, &reason, m.payloadSize)) {
        if (line->submit(r))
            return;
        reason = QStringLiteral("too many set requests waiting for the line");
    }
    r.module = m.module;
    r.selector = m.selector;
    Log(QStringLiteral("module %1: set %2 refused: %3")
            .arg(Quoted(Shortened(m.module)), Quoted(Shortened(m.selector)), reason));
    m_metrics.write(m.module, false);
    // A module of no line has no result topic; a response topic still answers.
    if (m_publisher && (line || !r.responseTopic.isEmpty()))
        m_publisher->publish(resultTopic(r), ResultMessage(r, {}, reason), r.correlation);
}

} // namespace bridge
