// Real parts for the bridge's end-to-end tests: a Mosquitto broker on a free
// loopback port with its own config in a temp dir, corvane-bridge as its own
// process (link PahoMqttCpp), an MQTT client that keeps what arrives, and a plain HTTP GET.
// Waits are for events (a log line, a message), with generous limits.
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mqtt/async_client.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace rig {

// A loopback port free right now.
inline int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool CanConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Polls cond every 20 ms until it holds or limitMs pass.
inline bool WaitUntil(const std::function<bool()> &cond, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// "GET path" over HTTP/1.0 on loopback: the body, or an empty string.
inline QByteArray HttpGet(int port, const char *path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const QByteArray req = QByteArray("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd, req.constData(), size_t(req.size())) == req.size()) {
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0 && reply.size() < qsizetype(4) * 1024 * 1024)
                reply.append(buf, int(n));
        }
    }
    ::close(fd);
    const int body = int(reply.indexOf("\r\n\r\n"));
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// The value of one series in a /metrics scrape (its name and labels as the
// text has them), or nullopt when it is not there.
inline std::optional<double> Series(const QByteArray &scrape, const QString &nameAndLabels)
{
    for (const QByteArray &line : scrape.split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (l.startsWith(nameAndLabels + QLatin1Char(' ')))
            return l.mid(nameAndLabels.size() + 1).toDouble();
    }
    return std::nullopt;
}

// How a test's broker runs: persistence (saved at every change when
// saveOnChange, so that a broker killed with SIGKILL comes back with its
// sessions), and Nagle's delay off unless it should be the stock broker.
struct BrokerOptions {
    bool persistence = false;
    bool saveOnChange = false;
    bool tcpNoDelay = true;
    // The user it runs as when started as root: inside a user namespace of
    // the test's own, where no other user exists, "root".
    QString user;
};

class Broker {
public:
    explicit Broker(bool persistence = false) { m_options.persistence = persistence; }
    explicit Broker(BrokerOptions options) : m_options(std::move(options)) { }
    ~Broker() { stop(); }

    bool start()
    {
        if (m_port < 0)
            m_port = FreePort();
        // Started as root, mosquitto runs as its own user: its store must be
        // writable to it.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence %2\n"
                                  "persistence_location %3/\n%4max_queued_messages 100000\n"
                                  "log_dest stderr\n%5%6")
                       .arg(m_port)
                       .arg(m_options.persistence ? "true" : "false")
                       .arg(m_dir.path())
                       .arg(m_options.saveOnChange ? "autosave_interval 1\nautosave_on_changes true\n"
                                                   : "autosave_interval 0\n")
                       .arg(m_options.tcpNoDelay ? "set_tcp_nodelay true\n" : "")
                       .arg(m_options.user.isEmpty() ? QString() : QStringLiteral("user %1\n").arg(m_options.user))
                       .toUtf8());
        conf.close();
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!m_proc.waitForStarted(10000))
            return false;
        return WaitUntil([this] { return CanConnect(m_port); }, 15000);
    }
    // SIGTERM: a broker with persistence writes its store as it leaves.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // SIGKILL: gone at once, nothing written, what it held in memory lost.
    void kill()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.kill();
        m_proc.waitForFinished(10000);
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_proc.processId(); }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }

private:
    BrokerOptions m_options;
    QTemporaryDir m_dir;
    int m_port = -1;
    QProcess m_proc;
};

// corvane-bridge on a config file of its own; its log collected as it comes.
class BridgeProcess {
public:
    explicit BridgeProcess(QString program) : m_program(std::move(program)) { }
    ~BridgeProcess() { stop(); }

    bool start(const QString &config)
    {
        QFile f(m_dir.filePath(QStringLiteral("bridge.toml")));
        if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0)
            return false;
        f.close();
        m_path = f.fileName();
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(m_program, {QStringLiteral("--config"), m_path});
        return m_proc.waitForStarted(10000);
    }
    // Rewrites the file and sends SIGHUP.
    bool reload(const QString &config)
    {
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(config.toUtf8()) < 0)
            return false;
        f.close();
        return ::kill(pid_t(m_proc.processId()), SIGHUP) == 0;
    }
    QString log()
    {
        m_proc.waitForReadyRead(0);
        m_log += QString::fromUtf8(m_proc.readAll());
        return m_log;
    }
    bool waitForLog(const QString &text, int limitMs = 20000)
    {
        return WaitUntil([&] { return log().contains(text); }, limitMs);
    }
    int stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return m_proc.exitCode();
        m_proc.terminate();
        if (!m_proc.waitForFinished(15000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
            return -1;
        }
        log();
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    }
    bool running() const { return m_proc.state() != QProcess::NotRunning; }
    // How it ended, for a failure's message: "exit 0", "signal 9", "running".
    QString ended() const
    {
        if (running())
            return QStringLiteral("running");
        return QStringLiteral("%1 %2")
            .arg(m_proc.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit") : QStringLiteral("signal"))
            .arg(m_proc.exitCode());
    }
    // The port of the last "<before>PORT" the log says past its first from
    // characters (a listen on port 0 says where it went: "metrics on
    // 127.0.0.1:", "gateway on 127.0.0.1:"), waiting for one; -1 if none came.
    int loggedPort(const QString &before, qsizetype from = 0, int limitMs = 20000)
    {
        int port = -1;
        WaitUntil(
            [&] {
                const QString l = log();
                for (qsizetype at = l.indexOf(before, from); at >= 0; at = l.indexOf(before, at + 1)) {
                    qsizetype end = at + before.size();
                    while (end < l.size() && l.at(end).isDigit())
                        ++end;
                    const int p = l.mid(at + before.size(), end - at - before.size()).toInt();
                    if (p > 0 && !l.mid(end).startsWith(QLatin1String(" stopped")))
                        port = p;
                }
                return port > 0;
            },
            limitMs);
        return port;
    }
    int metricsPort() { return loggedPort(QStringLiteral("metrics on 127.0.0.1:")); }

    qint64 pid() const { return m_proc.processId(); }

private:
    QString m_program;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_log;
    QProcess m_proc;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::string correlation;
    qint64 receivedUs = 0; // wall clock, microseconds since the epoch
};

// An MQTT client that keeps every message it receives.
class Probe {
public:
    // cleanSession false: a kept session (MQTT 3.1.1, which keeps it until
    // the client ends it) whose QoS 1 messages the broker holds while the
    // probe is away, as a real consumer runs.
    Probe(int port, const std::string &id, bool cleanSession = true)
        : m_client("tcp://127.0.0.1:" + std::to_string(port), id,
                   mqtt::create_options(cleanSession ? MQTTVERSION_5 : MQTTVERSION_3_1_1)),
          m_clean(cleanSession)
    {
        m_client.set_message_callback([this](const mqtt::const_message_ptr &m) {
            const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            Received r{m->get_topic(), m->to_string(), m->is_retained(), {}, now};
            if (m->get_properties().contains(mqtt::property::CORRELATION_DATA))
                r.correlation = mqtt::get<std::string>(m->get_properties(), mqtt::property::CORRELATION_DATA);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(std::move(r));
        });
    }
    ~Probe()
    {
        try {
            if (m_client.is_connected())
                m_client.disconnect()->wait_for(std::chrono::seconds(5));
        } catch (...) {
        }
    }

    bool connect(const std::vector<std::string> &filters)
    {
        mqtt::connect_options o;
        if (m_clean) {
            o.set_mqtt_version(MQTTVERSION_5);
            o.set_clean_start(true);
        } else {
            o.set_mqtt_version(MQTTVERSION_3_1_1);
            o.set_clean_session(false);
        }
        m_options = o;
        m_filters = filters;
        try {
            if (!m_client.connect(o)->wait_for(std::chrono::seconds(10)))
                return false;
            for (const std::string &f : filters)
                m_client.subscribe(f, 1, m_clean ? mqtt::subscribe_options(false, true) : mqtt::subscribe_options())
                    ->wait_for(std::chrono::seconds(10));
        } catch (const mqtt::exception &) {
            return false;
        }
        return true;
    }
    // Connects again until the broker takes it (after a restart); a kept
    // session comes back with its subscriptions, a lost one gets them again.
    bool reconnect(int limitMs)
    {
        return WaitUntil(
            [this] {
                try {
                    if (m_client.is_connected())
                        return true;
                    mqtt::token_ptr t = m_client.connect(m_options);
                    if (!t->wait_for(std::chrono::seconds(2)))
                        return false;
                    if (!t->get_connect_response().is_session_present()) {
                        for (const std::string &f : m_filters)
                            m_client.subscribe(f, 1)->wait_for(std::chrono::seconds(10));
                    }
                    return true;
                } catch (const mqtt::exception &) {
                    return false;
                }
            },
            limitMs);
    }
    bool publish(const std::string &topic, const std::string &payload, bool retained = false,
                 const std::string &correlation = {})
    {
        try {
            auto msg = mqtt::make_message(topic, payload, 1, retained);
            if (!correlation.empty())
                msg->set_properties(mqtt::properties{{mqtt::property::CORRELATION_DATA, correlation}});
            return m_client.publish(msg)->wait_for(std::chrono::seconds(10));
        } catch (const mqtt::exception &) {
            return false;
        }
    }

    bool connected() const { return m_client.is_connected(); }

    std::vector<Received> messages(const std::string &topic = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Received> out;
        for (const Received &r : m_messages) {
            if (topic.empty() || r.topic == topic)
                out.push_back(r);
        }
        return out;
    }
    size_t count(const std::string &topic) { return messages(topic).size(); }
    // The last payload on topic, or "".
    std::string last(const std::string &topic)
    {
        const auto m = messages(topic);
        return m.empty() ? std::string() : m.back().payload;
    }
    bool waitFor(const std::function<bool(Probe &)> &cond, int limitMs = 20000)
    {
        return WaitUntil([&] { return cond(*this); }, limitMs);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    mqtt::async_client m_client;
    bool m_clean;
    mqtt::connect_options m_options;
    std::vector<std::string> m_filters;
    std::mutex m_mutex;
    std::vector<Received> m_messages;
};

inline QJsonObject Json(const std::string &payload)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

} // namespace rig
