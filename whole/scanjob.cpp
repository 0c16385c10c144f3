#include "whole/scanjob.h"

#include "master/connection.h"
#include "whole/anystation.h"
#include "module/registers.h"

#include <QSet>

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

char ParityOfCode(int code)
{
    switch (code) {
    case 1:
        return 'O';
    case 2:
        return 'E';
    default:
        return 'N';
    }
}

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
    s.retries = 0;
    return s;
}

// What the scan reports of a module that answered the probe (values from
// kProbeFrom): its line settings read at station, or a note when it does not
// answer there.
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
    if (storedBaud != p.baud)
        notes << QStringLiteral("holds baud %1 for its next restart").arg(storedBaud);
    if (storedStation != station)
        notes << QStringLiteral("holds station %1 for its next restart").arg(storedStation);
    c.setStation(station);
    QVector<quint16> line;
    connection::Error e;
    if (c.read(module::reg::StopBits, 2, &line, &e) && line.size() == 2) {
        m.stop = StopOfCode(line.at(0) & 0xFF);
        m.parity = ParityOfCode(line.at(1) & 0xFF);
    } else {
        notes << QStringLiteral("answers station 00 but not station %1 (%2)").arg(station).arg(e.message);
    }
    m.note = notes.join(QLatin1String("; "));
    return m;
}

} // namespace

int ProbeTimeoutMs(int baud)
{
    // Twelve bits a character cover every framing the module offers (8E2).
    const qint64 lineUs = baud > 0 ? qint64(kProbeRequestBytes + kProbeReplyBytes) * 12 * 1000000 / baud : 0;
    return int((lineUs + 999) / 1000) + kProbeMarginMs;
}

ScanResult Scan(const ScanOptions &options, const ScanHooks &hooks)
{
    ScanResult r;
    const QVector<LineProbe> order = ProbeOrder(options.ports, options.rates, options.parities);
    QSet<QString> done; // ports where a module was found, or that cannot be opened
    int step = 0;
    for (const LineProbe &p : order) {
        ++step;
        if (done.contains(p.port))
            continue;
        if (hooks.progress)
            hooks.progress(QStringLiteral("%1 at %2 %3").arg(p.port).arg(p.baud).arg(ParityName(p.parity)), step,
                           int(order.size()));
        const connection::Settings probeLine = ProbeLine(p, options.stopBits, options.timeoutMs);
        ++r.probes;
        const AnyStationReply answer = AskAnyStation(probeLine, kProbeFrom, kProbeCount);
        if (answer.answer == AnyStationAnswer::PortError) {
            r.portErrors << answer.what;
            done.insert(p.port);
            continue;
        }
        bool any = false;
        connection::Connection c(probeLine);
        connection::Error e;
        if (answer.answer == AnyStationAnswer::Module || !options.stations.isEmpty()) {
            if (!c.open(&e)) {
                r.portErrors << e.message;
                done.insert(p.port);
                continue;
            }
        }
        if (answer.answer == AnyStationAnswer::Module) {
            const FoundModule m = Describe(c, p, answer.station, answer.values);
            r.modules << m;
            if (hooks.found)
                hooks.found(m);
            any = true;
        } else if (answer.answer == AnyStationAnswer::Garbled) {
            const Garbled g{p.port, p.baud, p.parity, answer.what};
            r.garbled << g;
            if (hooks.garbled)
                hooks.garbled(g);
            any = true;
        }
        QVector<quint16> v;
        if (options.first && !r.modules.isEmpty())
            return r;
        for (int station : options.stations) {
            if (hooks.progress)
                hooks.progress(QStringLiteral("%1 at %2 %3, station %4")
                                   .arg(p.port)
                                   .arg(p.baud)
                                   .arg(ParityName(p.parity))
                                   .arg(station),
                               step, int(order.size()));
            bool seen = false;
            for (const FoundModule &m : r.modules)
                seen = seen || (m.port == p.port && m.station == station && m.baud == p.baud);
            if (seen)
                continue;
            c.setStation(station);
            ++r.probes;
            v.clear();
            e = connection::Error();
            if (c.read(kProbeFrom, kProbeCount, &v, &e) && v.size() == kProbeCount) {
                const FoundModule m = Describe(c, p, station, v);
                r.modules << m;
                if (hooks.found)
                    hooks.found(m);
                any = true;
                if (options.first)
                    return r;
            }
        }
        if (any)
            done.insert(p.port);
    }
    return r;
}

} // namespace whole
