// One line's master: a thread that owns the line's connection and polls its
// modules in turn (a serial line is half duplex), with back-off for modules
// that stop answering and for a port that goes away, and carries out the
// set requests queued for its modules between polls.
#pragma once

#include "bridge/config.h"
#include "bridge/gateway/job.h"
#include "bridge/gateway/turn.h"
#include "bridge/metrics.h"
#include "bridge/sample.h"
#include "bridge/setrequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bridge {

// What a module is, read once it answers: for discovery and metric labels.
struct ModuleInfo {
    QString name;
    int hardwareId = -1;
    QVector<int> inputTypes; // list positions per channel, -1 unknown
    QMap<int, QString> units;
    QStringList items; // the items polled
};

struct LineHooks {
    std::function<quint64(const QString &module)> nextSeq;
    std::function<void(const Sample &)> sample;
    // States of polls that followed each other closely, in the order polled
    // (where set, in place of sample).
    std::function<void(std::vector<Sample>)> samples;
    std::function<void(const QString &module, bool online)> availability;
    std::function<void(const ModuleInfo &)> described;
    std::function<void(const SetRequest &, const QByteArray &result)> result;
    Metrics *metrics = nullptr;
};

// Polls missed in a row before a module counts as offline.
constexpr int kMissesOffline = 3;
// The longest a module or a port waits between tries.
constexpr std::chrono::seconds kMaxBackoff{30};

// How long a gateway client's request may take on this line: the longest
// exchange (its request, the wait for the reply, the quiet time after a
// failure), and the bound within which the gateway answers every request
// (the exchange in progress, its own, and a second for the clients ahead).
int GatewayExchangeMs(const LineConfig &l);
int GatewayBoundMs(const LineConfig &l);

// The wait before the next poll of a module that missed misses polls in a
// row: its interval until it counts as offline, then doubling up to 30 s.
std::chrono::milliseconds PollDelay(double intervalSeconds, int misses);

class LinePoller {
public:
    LinePoller(LineConfig config, LineHooks hooks);
    ~LinePoller(); // stops
    LinePoller(const LinePoller &) = delete;
    LinePoller &operator=(const LinePoller &) = delete;

    void start();
    void stop();
    const LineConfig &config() const { return m_config; }
    bool hasModule(const QString &name) const;
    // Queues a checked request for the line; false when the queue is full.
    bool submit(SetRequest request);
    // After stop(): the requests it did not carry out, to be answered.
    std::deque<SetRequest> takeRequests();

    // Queues a gateway client's request; false when the line is stopped or
    // holds as many as it takes. The clients go in turn, ahead of a poll
    // that is not yet late (gateway::TurnRule).
    bool submitGateway(gateway::Job job);
    // A client that left: its waiting requests go unanswered.
    void forgetGatewayClient(quint64 client);
    // After stop(): the gateway requests it did not carry out.
    std::deque<gateway::Job> takeGatewayJobs();

private:
    using Clock = std::chrono::steady_clock;
    struct ModuleState {
        ModuleConfig config;
        Clock::time_point due;
        int misses = 0;
        int online = -1; // -1 not known yet, 0 offline, 1 online
        ModuleInfo info;
        bool described = false;
        bool typesStale = false; // an input type was written: read them again
        bool heldBack = false;   // due, it gave the line to gateway clients
    };

    void run();
    bool ensureOpen();
    void lineLost(const QString &why);
    void poll(ModuleState &m);
    // Reads what the module is (hardware ID, input types): false with *error
    // when it did not answer.
    bool describe(ModuleState &m, connection::Error *error);
    // Reads the input types again (a gateway's other clients, or the
    // bridge's own write, may have changed them); a change is described.
    bool readTypes(ModuleState &m, connection::Error *error);
    void missed(ModuleState &m, const QString &why);
    void answered(ModuleState &m);
    void runSet(const SetRequest &r);
    // One read of a run with the pause before it, timed and counted.
    bool readRun(quint16 address, int count, QVector<quint16> *values, connection::Error *error);
    void pauseBeforeRequest();
    // Carries out one waiting gateway request, if one waits: true when it did.
    // Inside a poll, a line lost is left to the poll to report.
    bool serveGateway(bool insidePoll);
    bool gatewayWaiting();
    // Inside a poll, before each of its exchanges: the clients whose turn
    // comes first (gateway::TurnRule) go.
    void clientsFirst();
    // Waits until t, a stop or a client's request.
    void waitForClient(Clock::time_point t);
    // Modules written through the gateway are read afresh at once.
    void applyRereads();
    // Waits until t, a stop or a queued request; false on stop.
    bool waitUntil(Clock::time_point t);
    // A poll's state, handed to the owner with those of the polls that
    // follow closely; every other report hands the states over first.
    void handOver(Sample s);
    void flushStates();

    LineConfig m_config;
    const QString m_name; // the line's name in the metrics, made once
    LineHooks m_hooks;
    connection::Connection m_conn;
    QVector<ModuleState> m_modules;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::deque<SetRequest> m_requests;
    gateway::FairQueue m_gatewayJobs;
    QVector<int> m_rereadStations; // line thread only
    gateway::TurnRule m_turn;      // line thread only
    // The poll under way: its module, when it was due, how late it may get.
    ModuleState *m_polling = nullptr;
    Clock::time_point m_pollDue;
    Clock::duration m_pollMayWait{};

    bool m_lost = false; // logged the line as lost
    Clock::time_point m_retryAt;
    std::chrono::milliseconds m_openBackoff{0};
    bool m_requestedBefore = false;
    std::vector<Sample> m_batch; // line thread only
    Clock::time_point m_batchSince;
    Clock::duration m_lastPoll{};
};

} // namespace bridge
