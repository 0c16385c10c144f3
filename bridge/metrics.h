// The bridge's Prometheus metrics and the /metrics endpoint that serves them.
// Safe to call from every line's thread.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <shared_mutex>

namespace prometheus {
class Exposer;
class Registry;
class Counter;
class Gauge;
class Histogram;
template <typename T> class Family;
} // namespace prometheus

namespace bridge {

// What became of one request, as the requests counter labels it.
enum class Outcome { Ok, NoReply, Crc, Exception, LateReply, LineLost, InvalidReply, TwoAnswers };
const char *OutcomeName(Outcome);

class Metrics {
public:
    Metrics();
    ~Metrics();
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    // Serves /metrics on host:port (an empty address serves nothing): false
    // with *error when the address cannot be bound. A new address replaces the old.
    bool listen(const QString &address, QString *error);

    void request(const QString &line, Outcome outcome, double seconds);
    // A channel's value; nullopt removes its series (a failed sensor).
    void channel(const QString &module, int channel, const QString &inputType, std::optional<double> value);
    void deviceTemperature(const QString &module, std::optional<double> celsius);
    // An offline module's series are all removed.
    void online(const QString &module, bool online);
    void buffer(size_t depth, uint64_t dropped);
    void mqttConnected(bool connected);
    void write(const QString &module, bool ok);
    // Set messages dropped unanswered: more came than the bridge could even refuse.
    void setsDropped(uint64_t n);
    // A request a gateway client sent: its outcome ("ok", "exception",
    // "no_reply", "refused", "busy", "line_down") and how long it waited for the line.
    void gatewayRequest(const QString &line, const char *outcome, double waitedSeconds);
    void gatewayClients(const QString &line, int connected);

    // The text a scrape returns (tests and the benchmark).
    std::string text() const;

private:
    struct Series;
    struct GatewaySeries;
    std::shared_ptr<prometheus::Registry> m_registry;
    std::unique_ptr<Series> m_series;
    std::unique_ptr<GatewaySeries> m_gateway; // from the first gateway on
    std::unique_ptr<prometheus::Exposer> m_exposer;
    QString m_address;
    // Shared while a line only counts or sets a series it has: lines polled
    // in step never wait for each other. A series added or removed takes it whole.
    mutable std::shared_mutex m_mutex;
};

} // namespace bridge
