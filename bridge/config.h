// The bridge's configuration file (TOML): the broker, the metrics address, the
// writes allowed, and the lines with their modules. A file is read in full and
// checked before anything runs; every fault names its line and key.
#pragma once

#include "master/connection.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace bridge {

struct MqttConfig {
    QString url = QStringLiteral("mqtt://127.0.0.1:1883");
    QString caFile;
    QString clientId = QStringLiteral("corvane-bridge");
    QString username;
    QString password; // from the file, or the variable password_env names
    QString baseTopic = QStringLiteral("corvane");
    int buffer = 10000; // samples kept while the broker is away
    bool homeAssistant = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");

    bool operator==(const MqttConfig &o) const;
    bool operator!=(const MqttConfig &o) const { return !(*this == o); }
};

struct WritesConfig {
    bool allow = false;
    QStringList items; // item names a set message may write
};

struct ModuleConfig {
    int station = 1;
    QString name;
    double interval = 1.0; // seconds
    QStringList items{QStringLiteral("temp"), QStringLiteral("device-temp")};
    QMap<int, QString> units; // channel (1-based) -> unit of a mV, V or mA channel

    bool operator==(const ModuleConfig &o) const;
};

// A line served to Modbus TCP clients (the bridge stays its only master).
struct GatewayConfig {
    enum class Writes { Local, Any, None };
    QString host; // empty: no gateway
    int port = 0;
    Writes writes = Writes::Local;
    int clients = 32; // connections at once

    bool enabled() const { return !host.isEmpty(); }
    // "127.0.0.1:5021"
    QString address() const;
    bool operator==(const GatewayConfig &o) const;
    bool operator!=(const GatewayConfig &o) const { return !(*this == o); }
};

struct LineConfig {
    connection::Settings settings; // station unused: each module has its own
    int timeoutMs = 300;           // beyond the reply's line time
    int pauseMs = 0;               // between requests
    int pauseAfterConnectMs = 0;
    bool keepOpen = true; // TCP: keep the connection between polls
    QVector<ModuleConfig> modules;
    GatewayConfig gateway; // not part of ==: a changed gateway leaves the polls running

    // "/dev/ttyUSB0" or "tcp 192.168.1.20:502": how logs and metrics name it.
    QString name() const;
    bool operator==(const LineConfig &o) const;
};

struct Config {
    MqttConfig mqtt;
    QString metricsListen = QStringLiteral("127.0.0.1:9105");
    WritesConfig writes;
    QVector<LineConfig> lines;
    // What is allowed but unwise ("FILE:LINE: KEY: why"): --check prints it,
    // a start logs it.
    QStringList warnings;
};

// The largest configuration file read; a longer one is refused unread.
constexpr qint64 kMaxConfigBytes = qint64(1024) * 1024;

// Reads and checks the file: false with one message per fault in *errors,
// each "FILE:LINE: KEY: what is wrong". Only a regular file is read (a FIFO
// or a device is refused at once, without waiting on the open), and only up
// to kMaxConfigBytes.
bool LoadConfig(const QString &path, Config *config, QStringList *errors);
// The same for text already read (name stands for the file in messages).
bool ParseConfig(const QByteArray &text, const QString &name, Config *config, QStringList *errors);

} // namespace bridge
