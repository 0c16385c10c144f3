// Serves the module model on a pty that it creates or on a real serial port.
#pragma once

#include "sim/faults.h"
#include "sim/framereader.h"
#include "sim/moduleline.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <deque>
#include <memory>

namespace sim {

struct ServerOptions {
    QString device;  // a serial port to serve on; empty: a new pty
    QString link;    // a symlink made to the pty
    QString logFile; // empty: stderr
    int turnaroundMs = 5;
    int idleTimeoutS = 60; // Modbus TCP: a client silent this long is dropped; 0 never
    // A frame equal to our last reply within 1 s is the client's tty echoing
    // it (ECHO left on), not a request: ignored. Off, so that a master's
    // handling of echoes and repeated frames can be tested.
    bool ignoreOwnEcho = false;
    // Faults of the line rather than the module: an adapter that sends every
    // request back, and every reply sent again this long after (-1 never; a
    // repeater, or a second module on the same address).
    bool echoRequests = false;
    int twiceAfterMs = -1;
    FaultOptions faults;
    ModuleConfig module;
    QVector<quint8> moreAddresses; // further modules on the same line
};

class Server {
public:
    // Bursts queued for the line at most; a reply beyond them is dropped.
    static constexpr int kMaxPendingBursts = 256;

    explicit Server(const ServerOptions &options);
    ~Server();

    // Opens the port (and makes the link); false with a message on failure.
    bool Open(QString *error);
    // The path that clients open.
    QString Path() const { return path_; }
    // Serves until SIGTERM or SIGINT; SIGHUP is a power cycle. Returns the exit code.
    int Run();

private:
    struct Pending {
        qint64 startUs; // byte k goes out at startUs + (k + 1) character times
        qint64 charUs;
        QByteArray bytes;
        int sent = 0;
        int lost = 0; // of those sent: while no client had the port open
    };

    static qint64 nowUs();
    void log(const QString &what);
    void logEvents();
    void onFrame(const ReceivedFrame &frame, qint64 now);
    void schedule(const QVector<Burst> &bursts, qint64 frameEndUs, qint64 charUs);
    void sendDue(qint64 now);
    void readPort(qint64 now);
    void readWatch();
    void applyLine();
    void removeLink();

    ServerOptions options_;
    qint64 startUs_;
    ModuleLine model_;
    FaultGate gate_;
    FrameReader reader_;
    int port_ = -1;      // pty master or the serial port
    int slaveHold_ = -1; // our own handle on the pty's client side
    int signals_ = -1;
    int watch_ = -1;  // inotify on the pty's client side
    int clients_ = 0; // open handles of clients on it; -1 unknown
    bool pty_ = true;
    QString path_;
    QString linkTarget_;
    bool linkMade_ = false;
    FILE *log_ = stderr;
    LineSettings uartLine_; // what a real port is set to
    std::deque<Pending> tx_;
    QByteArray lastSent_;
    qint64 lastSentUs_ = 0;
};

} // namespace sim
