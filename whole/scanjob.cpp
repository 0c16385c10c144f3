#include "whole/scanjob.h"

#include "master/connection.h"
#include "modbus/linetime.h"
#include "module/registers.h"
#include "whole/anystation.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace whole {

namespace {

// The probe reads address, baud, module temperature and ID in one request.
constexpr quint16 kProbeFrom = module::reg::StationAddress;
constexpr int kProbeCount = module::reg::HardwareId - module::reg::StationAddress + 1;
constexpr int kProbeRequestBytes = 8;
constexpr int kProbeReplyBytes = 5 + 2 * kProbeCount;
// A scan waits out every silent station, so its margin over the line time is
// tighter than a read's: the module's turnaround and a USB adapter's latency.
constexpr int kProbeMarginMs = 20;

QString StopOfCode(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("1.5");
    case 2:
        return QStringLiteral("2");
    default:
        return QStringLiteral("1");
    }
}

connection::Settings ProbeLine(const LineProbe &p, int stopBits, int timeoutMs)
{
    connection::Settings s;
    s.port = p.port;
    s.baud = p.baud;
    s.parity = p.parity;
    s.stopBits = stopBits;
    s.station = module::kAnyStation;
    s.timeoutMs = timeoutMs >= 0 ? timeoutMs : ProbeTimeoutMs(p.baud);
    // The probe's short margin is its quiet time: a late answer to another
    // probe names another station and is refused anyway.
    s.quietMs = kProbeMarginMs;
    s.retries = 0;
    return s;
}

// What the scan reports of a module that answered the probe (values from
// kProbeFrom): its line settings read at station, or a note when it does not
// answer there.
// Over a gateway the rate is the module's own (p.baud 0).
FoundModule Describe(connection::Connection &c, const LineProbe &p, int station, const QVector<quint16> &probe)
{
    FoundModule m;
    m.port = p.port;
    m.baud = p.baud;
    m.parity = p.parity;
    m.stop = QStringLiteral("1");
    m.station = station;
    m.id = probe.at(module::reg::HardwareId - kProbeFrom);
    QStringList notes;
    const int storedBaud = module::BaudRateOfCode(probe.at(module::reg::BaudRate - kProbeFrom) & 0xFF);
    const int storedStation = probe.at(0) & 0xFF;
    if (p.baud == 0)
        m.baud = storedBaud;
    else if (storedBaud != p.baud)
        notes << QStringLiteral("holds baud %1 for its next restart").arg(storedBaud);
    if (storedStation != station)
        notes << QStringLiteral("holds station %1 for its next restart").arg(storedStation);
    c.setStation(station);
    QVector<quint16> line;
    connection::Error e;
    bool twice = false;
    if (c.read(module::reg::StopBits, 2, &line, &e) && line.size() == 2) {
        m.stop = StopOfCode(line.at(0) & 0xFF);
        m.parity = module::ParityLetterOfCode(line.at(1) & 0xFF);
    } else if (e.kind == connection::Failure::TwoAnswers) {
        twice = true;
    } else {
        notes << QStringLiteral("answers station 00 but not station %1 (%2)").arg(station).arg(e.message);
    }
    if (twice || c.answeredTwice())
        notes << QStringLiteral("two modules answer at station %1: they may share the address").arg(station);
    m.note = notes.join(QLatin1String("; "));
    return m;
}

} // namespace

int ProbeTimeoutMs(int baud)
{
    // The reply may come in any framing the module offers: 8E2 is the longest.
    const modbus::Framing longest = modbus::FramingOf('E', 2);
    return modbus::FrameMilliseconds(baud, longest, kProbeRequestBytes + kProbeReplyBytes) + kProbeMarginMs;
}

qint64 SweepEstimateMs(const ScanOptions &options, int stations)
{
    if (!options.tcpHost.isEmpty())
        return qint64(stations) * (options.timeoutMs >= 0 ? options.timeoutMs : kGatewayProbeMs);
    qint64 ms = 0;
    for (int baud : options.rates) {
        for (char parity : options.parities) {
            const modbus::Framing f = modbus::FramingOf(parity, options.stopBits);
            // The request, the wait for a reply, and the 3.5 characters of
            // silence before the next request.
            const qint64 perStationUs =
                modbus::FrameMicroseconds(baud, f, kProbeRequestBytes)
                + qint64(1000) * (options.timeoutMs >= 0 ? options.timeoutMs : ProbeTimeoutMs(baud))
                + modbus::CharMicroseconds(baud, f) * 7 / 2;
            ms += (perStationUs * stations + 999) / 1000;
        }
    }
    return ms;
}

QString DurationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 10000)
        return QStringLiteral("%1 s").arg(QString::number(double(ms) / 1000.0, 'f', 1));
    const qint64 s = (ms + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

namespace {

// What the port workers share: the result so far, the hooks (one call at a
// time), and whether a --first scan is done.
class ScanState {
public:
    ScanState(const ScanHooks &hooks, int total) : m_hooks(hooks), m_total(total) { }

    // step: one more of the lines to try (a station of a sweep is not).
    void progress(const QString &what, bool step = true)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_step += step ? 1 : 0;
        if (m_hooks.progress)
            m_hooks.progress(what, std::min(m_step, m_total), m_total);
    }
    void probed()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_result.probes;
    }
    void found(const FoundModule &m, bool first)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return; // another port was first
        m_result.modules << m;
        if (m_hooks.found)
            m_hooks.found(m);
        if (first)
            m_stop = true;
    }
    void garbled(const Garbled &g)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_result.garbled << g;
        if (m_hooks.garbled)
            m_hooks.garbled(g);
    }
    void portError(const QString &what)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_result.portErrors << what;
    }
    bool stopped() const { return m_stop; }
    ScanResult take() { return std::move(m_result); }

private:
    const ScanHooks &m_hooks;
    const int m_total;
    std::mutex m_mutex;
    ScanResult m_result;
    int m_step = 0;
    std::atomic<bool> m_stop{false};
};

// One port: its lines in turn (rates, and parities within a rate), until a
// module or a garbled answer shows where the line is.
void ScanPort(const QVector<LineProbe> &lines, const ScanOptions &options, ScanState &state)
{
    for (const LineProbe &p : lines) {
        if (state.stopped())
            return;
        state.progress(QStringLiteral("%1 at %2 %3").arg(p.port).arg(p.baud).arg(ParityName(p.parity)));
        connection::Settings probeLine = ProbeLine(p, options.stopBits, options.timeoutMs);
        probeLine.notice = options.notice;
        state.probed();
        const AnyStationReply answer = AskAnyStation(probeLine, kProbeFrom, kProbeCount);
        if (answer.answer == AnyStationAnswer::PortError) {
            state.portError(answer.what);
            return;
        }
        bool any = false;
        connection::Connection c(probeLine);
        connection::Error e;
        if (answer.answer == AnyStationAnswer::Module || !options.stations.isEmpty()) {
            if (!c.open(&e)) {
                state.portError(e.message);
                return;
            }
        }
        QVector<int> seen; // stations found on this line
        if (answer.answer == AnyStationAnswer::Module) {
            state.found(Describe(c, p, answer.station, answer.values), options.first);
            seen << answer.station;
            any = true;
        } else if (answer.answer == AnyStationAnswer::Garbled) {
            state.garbled(Garbled{p.port, p.baud, p.parity, answer.what});
            any = true;
        }
        QVector<quint16> v;
        for (int station : options.stations) {
            if (state.stopped())
                return;
            if (seen.contains(station))
                continue;
            state.progress(QStringLiteral("%1 at %2 %3, station %4")
                               .arg(p.port)
                               .arg(p.baud)
                               .arg(ParityName(p.parity))
                               .arg(station),
                           false);
            c.setStation(station);
            state.probed();
            v.clear();
            e = connection::Error();
            if (c.read(kProbeFrom, kProbeCount, &v, &e) && v.size() == kProbeCount) {
                state.found(Describe(c, p, station, v), options.first);
                seen << station;
                any = true;
            }
        }
        if (any)
            return;
    }
}

// A gateway: its unit ids one by one, at the gateway's pace.
void ScanGateway(const ScanOptions &options, ScanState &state)
{
    connection::Settings s;
    s.tcpHost = options.tcpHost;
    s.tcpPort = options.tcpPort;
    s.timeoutMs = options.timeoutMs >= 0 ? options.timeoutMs : kGatewayProbeMs;
    s.retries = 0;
    connection::Connection c(s);
    connection::Error e;
    if (!c.open(&e)) {
        state.portError(e.message);
        return;
    }
    const LineProbe p{connection::Describe(s), 0, 'N'};
    QVector<quint16> v;
    for (int station : options.stations) {
        if (state.stopped())
            return;
        state.progress(QStringLiteral("%1, unit %2").arg(p.port).arg(station));
        c.setStation(station);
        state.probed();
        v.clear();
        e = connection::Error();
        if (c.read(kProbeFrom, kProbeCount, &v, &e) && v.size() == kProbeCount)
            state.found(Describe(c, p, station, v), options.first);
        else if (connection::LineDown(e.kind)) {
            state.portError(e.message); // the gateway went away
            return;
        }
    }
}

} // namespace

ScanResult Scan(const ScanOptions &options, const ScanHooks &hooks)
{
    if (!options.tcpHost.isEmpty()) {
        ScanState state(hooks, int(options.stations.size()));
        ScanGateway(options, state);
        return state.take();
    }
    const QVector<LineProbe> order = ProbeOrder(options.ports, options.rates, options.parities);
    ScanState state(hooks, int(order.size()));
    // Resolves the port table and the names before the workers share them.
    for (const QString &port : options.ports)
        connection::Describe(ProbeLine({port, 9600, 'N'}, options.stopBits, options.timeoutMs));
    std::vector<std::thread> workers;
    QStringList ports = options.ports;
    ports.removeDuplicates(); // one worker per line
    for (const QString &port : ports) {
        QVector<LineProbe> lines;
        for (const LineProbe &p : order) {
            if (p.port == port)
                lines << p;
        }
        workers.emplace_back([lines, &options, &state] { ScanPort(lines, options, state); });
    }
    for (std::thread &w : workers)
        w.join();
    ScanResult r = state.take();
    // Found as they came; reported in the order the ports were given.
    auto portOrder = [&options](const QString &port) { return options.ports.indexOf(port); };
    std::stable_sort(r.modules.begin(), r.modules.end(),
                     [&](const FoundModule &a, const FoundModule &b) { return portOrder(a.port) < portOrder(b.port); });
    std::stable_sort(r.garbled.begin(), r.garbled.end(),
                     [&](const Garbled &a, const Garbled &b) { return portOrder(a.port) < portOrder(b.port); });
    return r;
}

} // namespace whole
