// The MQTT side: one client connection to the broker with the bridge's
// retained status and its last will, the state messages from the bridge's own
// queue in order, the retained availability and discovery messages, the
// results, and the set messages the broker forwards.
//
// Every call into the MQTT client is made on the owner thread (OwnerLoop);
// the client's own threads only post what happened to it. Nothing waits for
// an acknowledgement: up to kWindow messages are in flight at once, each
// leaves the queue when the broker has acknowledged it, and what was in flight
// when the connection dropped goes back to the front of the queue, in order.
// An acknowledgement wakes the owner only when something waits for room in
// the window; otherwise it is noted, and taken in at the owner's next round.
#pragma once

#include "bridge/config.h"
#include "bridge/metrics.h"
#include "bridge/ownerloop.h"
#include "bridge/samplequeue.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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
    // Came while the owner was behind: kept only as far as its result needs
    // (no payload), to be answered "busy" unread.
    bool busy = false;
};

class Publisher {
public:
    using Clock = OwnerLoop::Clock;
    // Messages published and not yet acknowledged, of every kind, at most:
    // enough to keep a slow broker's acknowledgements (delayed ACKs) from
    // holding the queue up, and below what a stock Mosquitto takes at once
    // (20), or the broker's own receive maximum when it names a smaller one.
    // The library holds back what goes beyond, keeps it across a lost
    // connection, and does not free it with the client.
    static constexpr size_t kWindow = 16;

    // onSet runs on the owner; loop must outlive the publisher.
    Publisher(MqttConfig config, SampleQueue &queue, Metrics *metrics, OwnerLoop &loop,
              std::function<void(const SetMessage &)> onSet);
    ~Publisher(); // stop() must have run
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // All of the following on the owner thread.
    void start();
    // Publishes the bridge's status offline and disconnects (waits up to a
    // few seconds for the broker); nothing reaches this object after it.
    void stop();
    const MqttConfig &config() const { return m_config; }

    // A retained message the broker should hold (availability, discovery):
    // kept and published again at every connection; an empty payload clears
    // it (and is sent again at every connection too).
    void retain(const QString &topic, const QByteArray &payload);
    // A result message (QoS 1, not retained): sent when connected, kept (up
    // to kMaxResults) while the broker is away.
    void publish(const QString &topic, const QByteArray &payload, const std::string &correlation);
    // Sends what the window has room for: results, retained messages, then
    // states from the queue.
    void pump();
    // Timers: reconnecting, the acknowledgement limit. Returns when it wants
    // to run again.
    Clock::time_point tick(Clock::time_point now);

    QString statusTopic() const;
    bool connected() const { return m_state == State::Connected; }
    // Nothing queued or in flight (acknowledgements noted so far taken in).
    bool idle()
    {
        takeAcks();
        return m_inFlight.empty() && m_queue.size() == 0 && m_results.empty();
    }
    size_t inFlight() const { return m_inFlight.size(); }

private:
    enum class State { Idle, Connecting, Connected, Waiting, Stopped };
    enum class Kind { State, Retained, Result };
    struct Pending {
        Kind kind = Kind::State;
        Outgoing state;          // Kind::State
        std::string topic;       // Kind::Retained, Kind::Result
        std::string payload;     // Kind::Result
        std::string correlation; // Kind::Result
        Clock::time_point sent;
    };
    class Listener;

    void makeClient();
    void connectNow();
    void onConnected(quint64 generation, int receiveMaximum);
    void onConnectFailed(quint64 generation, const QString &why);
    void onLost(quint64 generation, const QString &why);
    void onDelivered(quint64 id, bool ok, int reasonCode, int returnCode);
    // A client thread: the broker acknowledged message id.
    void noteAck(quint64 id);
    // The acknowledgements noted since the last time leave the window.
    void takeAcks();
    // Has the owner take them in soon (once for those noted meanwhile).
    void postTakeAcks();
    // Gives the connection up: what is in flight goes back, then a new one.
    void reconnect();
    void logLost(const QString &why);
    // Runs task on the owner while this publisher is there.
    void post(std::function<void()> task);
    // The connection is gone (or given up on): what was in flight goes back.
    void lost(const QString &why);
    bool send(Pending p);
    void onMessage(const std::shared_ptr<const mqtt::message> &msg);
    // A client thread, the owner behind: m to be answered "busy"; false when
    // that backlog is full too (or m too large to keep), and m is dropped.
    bool answerBusy(SetMessage m);
    void updateMetrics();
    // The buffer's depth to the metrics, with m_ackMutex held (any thread).
    void updateDepth();

    MqttConfig m_config;
    SampleQueue &m_queue;
    Metrics *m_metrics;
    OwnerLoop &m_loop;
    std::function<void(const SetMessage &)> m_onSet;
    // What the client's threads touch, declared before the client so that
    // it outlives the client's last callback.
    // Cleared by stop(): what the client's threads posted before does not run.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::mutex m_ackMutex;
    std::vector<quint64> m_acked;           // noted by the client's threads, guarded by m_ackMutex
    std::atomic<bool> m_wantAcks{false};    // the window is full and more waits: wake the owner
    std::atomic<bool> m_acksPosted{false};  // a task that takes them in is posted
    std::atomic<size_t> m_inFlightCount{0}; // m_inFlight's size as the owner last left it
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<mqtt::async_client> m_client;

    State m_state = State::Idle;
    size_t m_window = kWindow;            // this connection's
    std::atomic<quint64> m_generation{0}; // one per connection attempt
    // Set messages posted, not yet run.
    std::shared_ptr<std::atomic<int>> m_setsWaiting = std::make_shared<std::atomic<int>>(0);
    // Those beyond, to be answered "busy" by one task (posted once for many).
    struct BusySets {
        std::mutex mutex;
        std::deque<SetMessage> sets;
        bool posted = false;
    };
    std::shared_ptr<BusySets> m_busySets = std::make_shared<BusySets>();
    std::atomic<quint64> m_setsDropped{0};
    quint64 m_setsDroppedLogged = 0;
    quint64 m_nextId = 1;
    Clock::time_point m_retryAt;
    Clock::time_point m_connectDeadline;
    std::chrono::milliseconds m_backoff{0};
    bool m_loggedLost = false;

    std::map<quint64, Pending> m_inFlight; // by id, ids grow: in the order sent
    std::map<std::string, std::string> m_retained;
    std::set<std::string> m_retainedDue; // still to be sent on this connection
    std::deque<Pending> m_results;
    quint64 m_resultsDropped = 0;
    quint64 m_refused = 0; // states the broker refused (a reason code of 0x80 or more)
};

} // namespace bridge
