// Finding modules: every line of the scan plan asked at station 00 (which a
// module answers under its own address), and the stations swept one by one
// where asked. Each port is its own line, so every port is scanned at once by
// a worker of its own; a gateway's unit ids are swept one by one.
#pragma once

#include "whole/scanplan.h"

#include <QStringList>
#include <functional>

namespace whole {

struct ScanOptions {
    QStringList ports;
    QVector<int> rates;
    QVector<char> parities;
    int stopBits = 1;
    QVector<int> stations; // swept after station 00 at every line; empty: station 00 only
    bool first = false;    // stop at the first module found
    int timeoutMs = -1;    // reply timeout of a probe; -1: ProbeTimeoutMs of the rate
    QString tcpHost;       // non-empty: sweep this Modbus TCP gateway's unit ids instead of ports
    int tcpPort = 502;
    // What a line's connection says about it (that it echoes); from the
    // workers, at any time.
    std::function<void(const QString &)> notice;
};

struct FoundModule {
    QString port;
    int baud = 0;      // the rate it answered at
    char parity = 'N'; // the parity it holds (a pty, and many adapters, cannot tell)
    QString stop;      // the stop bits it holds: "1", "1.5", "2"
    int station = 0;
    quint16 id = 0;
    QString note; // settings stored for the next restart, and the like
};

// An answer to station 00 that was no frame: several modules at once, or noise.
struct Garbled {
    QString port;
    int baud = 0;
    char parity = 'N';
    QString what;
};

struct ScanResult {
    QVector<FoundModule> modules;
    QVector<Garbled> garbled;
    QStringList portErrors; // ports that could not be opened
    int probes = 0;
};

// The hooks are called from the port workers, one call at a time.
struct ScanHooks {
    std::function<void(const FoundModule &)> found;
    std::function<void(const Garbled &)> garbled;
    std::function<void(const QString &what, int done, int total)> progress;
};

// The reply timeout of a probe at baud: the line time of the request and its
// reply plus a margin.
int ProbeTimeoutMs(int baud);

// How long a gateway is given to answer for one unit id: a real gateway waits
// about a second for an absent unit before it answers with an exception.
constexpr int kGatewayProbeMs = 1500;

// The longest a sweep of `stations` one by one takes on one port at the rates
// and parities of options (every station silent); ports are swept at once.
qint64 SweepEstimateMs(const ScanOptions &options, int stations);

// "1 min 12 s", "15 s", "2.5 s", "200 ms".
QString DurationText(qint64 ms);

ScanResult Scan(const ScanOptions &options, const ScanHooks &hooks);

} // namespace whole
