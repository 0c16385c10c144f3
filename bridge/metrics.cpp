/*
 * Keeps the bridge's counters, gauges and histograms in one Prometheus registry and gives them out
 * over HTTP or as text. The reporting methods find or create a series by its labels and remember
 * pointers to the ones used often. m_mutex guards those pointers: request, channel and
 * deviceTemperature update an existing series under the shared lock, while adding or removing one
 * needs the lock exclusively. A module that goes offline loses its value series, so its last
 * readings are not scraped as if current. Collecting goes through the registry's own locking and
 * does not take m_mutex.
 */
#include "bridge/metrics.h"

#include "bridge/log.h"

#include "module/registers.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <map>
#include <sstream>

namespace bridge {

using namespace prometheus;

namespace {
constexpr int kMetricsThreads = 8;
constexpr int kMetricsRequestTimeoutMs = 2000;
} // namespace

const char *OutcomeName(Outcome o)
{
    // Without a default case, a compiler that warns about unhandled enumerators points out an
    // Outcome added without a name here; its requests would be counted under "unknown".
    switch (o) {
    case Outcome::Ok:
        return "ok";
    case Outcome::NoReply:
        return "no_reply";
    case Outcome::Crc:
        return "crc";
    case Outcome::Exception:
        return "exception";
    case Outcome::LateReply:
        return "late_reply_discarded";
    case Outcome::LineLost:
        return "line_lost";
    case Outcome::InvalidReply:
        return "invalid_reply";
    case Outcome::TwoAnswers:
        return "two_answers";
    }
    return "unknown";
}

// Registers its families once, at construction, and holds references and pointers to metrics the
// registry owns, so it must not be used after the registry is gone.
struct Metrics::Series {
    explicit Series(Registry &r)
        : channelValue(BuildGauge()
                           .Name("corvane_channel_value")
                           .Help("Channel value in the module's own units (°C for temperature inputs)")
                           .Register(r)),
          deviceTemp(
              BuildGauge().Name("corvane_device_temperature_celsius").Help("The module's own temperature").Register(r)),
          online(BuildGauge().Name("corvane_module_online").Help("1 while the module answers").Register(r)),
          requests(
              BuildCounter().Name("corvane_requests_total").Help("Modbus requests by line and outcome").Register(r)),
          latency(BuildHistogram()
                      .Name("corvane_reply_latency_seconds")
                      .Help("Time from a request to its reply")
                      .Register(r)),
          bufferDepth(BuildGauge()
                          .Name("corvane_mqtt_buffer_depth")
                          .Help("State messages waiting for the broker")
                          .Register(r)
                          .Add({})),
          bufferDrops(BuildCounter()
                          .Name("corvane_mqtt_buffer_dropped_total")
                          .Help("State messages dropped because the buffer was full")
                          .Register(r)
                          .Add({})),
          connected(BuildGauge()
                        .Name("corvane_mqtt_connected")
                        .Help("1 while the bridge is connected to its broker")
                        .Register(r)
                        .Add({})),
          writes(BuildCounter().Name("corvane_writes_total").Help("Set requests by module and result").Register(r)),
          setsDropped(BuildCounter()
                          .Name("corvane_set_messages_dropped_total")
                          .Help("Set messages dropped unanswered while the bridge was too busy to refuse them")
                          .Register(r)
                          .Add({}))
    {
    }

    Family<Gauge> &channelValue;
    Family<Gauge> &deviceTemp;
    Family<Gauge> &online;
    Family<Counter> &requests;
    Family<Histogram> &latency;
    // Members of type Gauge & or Counter & have no labels and exist from construction on, so they
    // are exported as 0 before the first event.
    Gauge &bufferDepth;
    Counter &bufferDrops;
    uint64_t dropsSeen = 0; // the buffer's count at the last update
    Gauge &connected;
    Family<Counter> &writes;
    Counter &setsDropped;

    // The QString in the value is the input_type label the gauge was created with; channel
    // compares it to notice a changed type.
    std::map<std::pair<QString, int>, std::pair<QString, Gauge *>> channels; // (module, ch) -> type, series
    std::map<std::string, Gauge *> deviceTemps;
    // A line's series, found once: each request only counts.
    struct LineSeries {
        std::string name;
        std::map<Outcome, Counter *> requests;
        Histogram *latency = nullptr;
    };
    // Nothing removes a line's series, so the pointers in an entry stay valid once set.
    std::map<QString, LineSeries> lines;
};

// Created by the first gateway report, gatewayRequest or gatewayClients, so a bridge that makes
// neither never registers these families.
struct Metrics::GatewaySeries {
    explicit GatewaySeries(Registry &r)
        : requests(BuildCounter()
                       .Name("corvane_gateway_requests_total")
                       .Help("Requests of gateway clients by line and outcome")
                       .Register(r)),
          clients(BuildGauge().Name("corvane_gateway_clients").Help("Gateway clients connected").Register(r)),
          wait(BuildHistogram()
                   .Name("corvane_gateway_wait_seconds")
                   .Help("Time a gateway request waited for the line")
                   .Register(r))
    {
    }
    Family<Counter> &requests;
    Family<Gauge> &clients;
    Family<Histogram> &wait;
    std::map<std::string, Histogram *> waits;
};

// m_series is built from *m_registry, so the class must declare m_registry first: members are
// initialised in the order of declaration.
Metrics::Metrics() : m_registry(std::make_shared<Registry>()), m_series(std::make_unique<Series>(*m_registry)) { }

Metrics::~Metrics() = default;

// Makes the server match address: an unchanged address keeps the running one, an empty address
// stops it, another address replaces it. Returns false, with *error set if given, when the new
// server cannot start.
bool Metrics::listen(const QString &address, QString *error)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (address == m_address && (m_exposer || address.isEmpty()))
        return true;
    // The old server goes before the new one is built, as both may need the same port. If the new
    // one then fails, nothing is served and m_address stays empty, so a later call with the same
    // address tries again instead of returning early.
    m_exposer.reset();
    m_address.clear();
    if (address.isEmpty())
        return true;
    try {
        // Every connection holds one of the server's threads until its request
        // is in: an idle or slow client gives its thread back after the
        // request timeout, so a few of them never stop the scrapes.
        m_exposer = std::make_unique<Exposer>(std::vector<std::string>{
            "listening_ports", address.toStdString(), "num_threads", std::to_string(kMetricsThreads),
            "request_timeout_ms", std::to_string(kMetricsRequestTimeoutMs), "keep_alive_timeout_ms", "0"});
        // The exposer keeps only a weak pointer to the registry; m_registry is what keeps it
        // alive.
        m_exposer->RegisterCollectable(m_registry);
        // Where it listens, as the system gave it for a port 0.
        const std::vector<int> ports = m_exposer->GetListeningPorts();
        // Cut at the last colon, so a bracketed IPv6 host keeps its own. With "host:0" and 40123
        // given by the system, the log says "host:40123".
        const QString host = address.left(address.lastIndexOf(QLatin1Char(':')));
        Log(QStringLiteral("metrics on %1:%2").arg(host).arg(ports.empty() ? -1 : ports.front()));
    } catch (const std::exception &e) {
        m_exposer.reset();
        if (error)
            *error = QStringLiteral("cannot serve metrics on %1: %2").arg(address, QString::fromLocal8Bit(e.what()));
        return false;
    }
    m_address = address;
    return true;
}

// Counts one request and, for Ok alone, records its reply time. Usually the series exist and are
// updated under the shared lock, so lines do not hold each other up. The first request of a line
// or outcome falls through and looks everything up again under the exclusive lock, because another
// thread may have added it between the two.
void Metrics::request(const QString &line, Outcome outcome, double seconds)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const auto it = m_series->lines.find(line);
        if (it != m_series->lines.end()) {
            const Series::LineSeries &l = it->second;
            const auto c = l.requests.find(outcome);
            // An Ok request needs its histogram as well as its counter here; with either missing,
            // nothing has been counted yet and the slower path does both, so no request counts
            // twice.
            if (c != l.requests.end() && c->second && (outcome != Outcome::Ok || l.latency)) {
                c->second->Increment();
                if (outcome == Outcome::Ok)
                    l.latency->Observe(seconds);
                return;
            }
        }
    }
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    Series::LineSeries &l = m_series->lines[line];
    if (l.name.empty())
        l.name = line.toStdString();
    Counter *&c = l.requests[outcome];
    if (!c)
        c = &m_series->requests.Add({{"line", l.name}, {"outcome", OutcomeName(outcome)}});
    c->Increment();
    if (outcome != Outcome::Ok)
        return;
    if (!l.latency) {
        // Upper bounds in seconds: a reply after 0.03 s falls in the bucket up to 0.05, one after
        // 3 s only in the unbounded last one.
        static const Histogram::BucketBoundaries buckets{0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2};
        l.latency = &m_series->latency.Add({{"line", l.name}}, buckets);
    }
    l.latency->Observe(seconds);
}

// Sets a channel's gauge, or removes its series when value is empty. The input type is a label, so
// a new type means a new series.
void Metrics::channel(const QString &module, int channel, const QString &inputType, std::optional<double> value)
{
    const auto key = std::make_pair(module, channel);
    if (value) {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const auto it = m_series->channels.find(key);
        if (it != m_series->channels.end() && it->second.first == inputType) {
            it->second.second->Set(*value);
            return;
        }
    }
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    auto it = m_series->channels.find(key);
    // A channel that changes from type A to type B loses the A series here and gets a B series
    // below, so it is never exported under both. Remove destroys the gauge, so its map entry must
    // go under the same lock.
    if (it != m_series->channels.end() && (!value || it->second.first != inputType)) {
        m_series->channelValue.Remove(it->second.second);
        m_series->channels.erase(it);
        it = m_series->channels.end();
    }
    if (!value)
        return;
    if (it == m_series->channels.end()) {
        Gauge *g = &m_series->channelValue.Add({{"module", module.toStdString()},
                                                {"channel", std::to_string(channel)},
                                                {"input_type", inputType.toStdString()}});
        it = m_series->channels.emplace(key, std::make_pair(inputType, g)).first;
    }
    it->second.second->Set(*value);
}

// Works like channel, without the type: a known module is updated under the shared lock, and an
// empty value removes the series, or does nothing if there is none.
void Metrics::deviceTemperature(const QString &module, std::optional<double> celsius)
{
    const std::string m = module.toStdString();
    if (celsius) {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const auto it = m_series->deviceTemps.find(m);
        if (it != m_series->deviceTemps.end()) {
            it->second->Set(*celsius);
            return;
        }
    }
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    auto it = m_series->deviceTemps.find(m);
    if (!celsius) {
        if (it != m_series->deviceTemps.end()) {
            m_series->deviceTemp.Remove(it->second);
            m_series->deviceTemps.erase(it);
        }
        return;
    }
    if (it == m_series->deviceTemps.end())
        it = m_series->deviceTemps.emplace(m, &m_series->deviceTemp.Add({{"module", m}})).first;
    it->second->Set(*celsius);
}

void Metrics::online(const QString &module, bool online)
{
    {
        // Released before the calls below, which lock m_mutex themselves; a thread that locks a
        // std::shared_mutex it already holds can deadlock.
        std::lock_guard<std::shared_mutex> lock(m_mutex);
        // Add returns the existing gauge when the labels are known, so repeated calls change one
        // series.
        m_series->online.Add({{"module", module.toStdString()}}).Set(online ? 1 : 0);
    }
    if (online)
        return;
    // Channels are numbered from 1, so the last is kChannels itself. The online series stays, at
    // 0.
    for (int ch = 1; ch <= module::kChannels; ++ch)
        channel(module, ch, QString(), std::nullopt);
    deviceTemperature(module, std::nullopt);
}

void Metrics::buffer(size_t depth, uint64_t dropped)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_series->bufferDepth.Set(double(depth));
    // dropped is a running total, but a counter takes increments: after 5 seen, a total of 8 adds
    // 3. A total that has not grown adds nothing.
    if (dropped > m_series->dropsSeen) {
        m_series->bufferDrops.Increment(double(dropped - m_series->dropsSeen));
        m_series->dropsSeen = dropped;
    }
}

// Needs no lock: the reference is fixed at construction and setting a gauge is atomic.
void Metrics::mqttConnected(bool connected) { m_series->connected.Set(connected ? 1 : 0); }

void Metrics::write(const QString &module, bool ok)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_series->writes.Add({{"module", module.toStdString()}, {"result", ok ? "ok" : "failed"}}).Increment();
}

void Metrics::setsDropped(uint64_t n)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_series->setsDropped.Increment(double(n));
}

void Metrics::gatewayRequest(const QString &line, const char *outcome, double waitedSeconds)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (!m_gateway)
        m_gateway = std::make_unique<GatewaySeries>(*m_registry);
    const std::string l = line.toStdString();
    m_gateway->requests.Add({{"line", l}, {"outcome", outcome}}).Increment();
    // A reference into the map: null on a line's first request, and filled below so that later
    // requests skip the lookup by labels.
    Histogram *&h = m_gateway->waits[l];
    if (!h) {
        static const Histogram::BucketBoundaries buckets{0.001, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2};
        h = &m_gateway->wait.Add({{"line", l}}, buckets);
    }
    h->Observe(waitedSeconds);
}

void Metrics::gatewayClients(const QString &line, int connected)
{
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (!m_gateway)
        m_gateway = std::make_unique<GatewaySeries>(*m_registry);
    m_gateway->clients.Add({{"line", line.toStdString()}}).Set(connected);
}

// Reads the same registry the server exposes, so it works whether or not listen was called.
std::string Metrics::text() const
{
    std::ostringstream out;
    TextSerializer().Serialize(out, m_registry->Collect());
    return out.str();
}

} // namespace bridge
