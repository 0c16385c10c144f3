// A line served as a Modbus TCP gateway: the clients' connections on a thread
// of their own, each whole request judged (bridge/gateway/rules.h) and handed
// to the line's poller, which carries it out between its polls and sends the
// reply back here. The line stays with its one master.
#pragma once

#include "bridge/config.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace bridge {

class LinePoller;
class Metrics;

namespace gateway {

// A client silent this long with nothing waiting is dropped.
constexpr std::chrono::seconds kIdleLimit{60};
// A frame begun and not finished within this is dropped with its client.
constexpr std::chrono::milliseconds kHalfFrameLimit{1000};
// Requests of one client waiting for the line before its socket is read again.
constexpr int kMaxWaitingPerClient = 16;

class GatewayServer {
public:
    GatewayServer(LineConfig line, Metrics *metrics);
    ~GatewayServer(); // stops
    GatewayServer(const GatewayServer &) = delete;
    GatewayServer &operator=(const GatewayServer &) = delete;

    // Binds the address: false with *error when it cannot be served.
    bool listen(QString *error);
    void start();
    void stop();
    // The line that carries the requests out; nullptr while it is replaced
    // (requests are answered busy meanwhile).
    void setLine(LinePoller *line);

    const GatewayConfig &config() const { return m_line.gateway; }
    const QString &lineName() const { return m_name; }
    quint16 port() const { return m_port; } // the one bound (a configured 0 picks one)
    int boundMs() const { return m_boundMs; }

private:
    struct Client;
    struct Mailbox;
    void run();
    void accept();
    void readClient(Client &c);
    void take(Client &c, const QByteArray &frame);
    void ready(Client &c, quint64 seq, QByteArray reply);
    void drop(quint64 id, const QString &why);
    void takeReplies();
    void logLimited(const QString &what);
    void clientsChanged();
    // Says where the gateway of this serial line is, for the tools that find
    // the port held (tried again while the device is not there).
    void publish();

    const LineConfig m_line;
    const QString m_name;
    Metrics *m_metrics;
    const int m_boundMs;
    const int m_exchangeMs;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::shared_ptr<Mailbox> m_mailbox;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    std::mutex m_lineMutex;
    LinePoller *m_poller = nullptr;

    // Server thread only.
    std::map<quint64, std::unique_ptr<Client>> m_clients;
    quint64 m_nextClient = 1;
    std::chrono::steady_clock::time_point m_logSecond;
    int m_logsThisSecond = 0;
    int m_logsHeld = 0;
    std::chrono::steady_clock::time_point m_lastTurnedAway;
    QString m_published; // the holder file written
    QString m_publishError;
    std::chrono::steady_clock::time_point m_publishedAt;
    int m_turnedAway = 0;
};

} // namespace gateway
} // namespace bridge
