// The modules behind a Modbus TCP gateway: MBAP frames on a TCP port,
// answered by the same module models, fault gate and log as the serial line.
// Many clients may be connected at once; like a gateway with one serial line
// behind it, their requests are served one at a time, in the order they came.
#pragma once

#include "sim/faults.h"
#include "sim/gateway.h"
#include "sim/moduleline.h"
#include "sim/server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

namespace sim {

class TcpLine : public QObject {
    Q_OBJECT
public:
    // Clients beyond this many are turned away at once.
    static constexpr int kMaxClients = 128;
    // Requests one client may have waiting for the line; one more drops it.
    static constexpr int kMaxWaiting = 16;
    // A client that leaves a frame unfinished this long is dropped.
    static constexpr int kHalfFrameMs = 1000;
    // Reply bytes a client may leave unread before it is dropped.
    static constexpr qint64 kMaxUnread = qint64(64) * 1024;

    TcpLine(const ServerOptions &options, const QHostAddress &host, quint16 port);
    ~TcpLine() override;

    // Listens (and opens the log); false with a message on failure.
    bool Open(QString *error);
    // "127.0.0.1:1502": where clients connect (the port chosen when 0 was asked).
    QString Path() const;

private:
    struct Client {
        QTcpSocket *socket = nullptr;
        QString name; // "client 3 (127.0.0.1:40312)"
        MbapReader reader;
        QTimer *halfFrame = nullptr; // owned by the line, deleted later (it may be signalling)
        QTimer *idle = nullptr;
        int waiting = 0; // requests queued or in service
    };
    struct Request {
        quint64 client;
        QByteArray mbap; // the whole MBAP frame
    };

    void log(const QString &what);
    void logEvents();
    void accept();
    void readClient(quint64 id);
    void drop(quint64 id, const QString &why);
    void forget(quint64 id);
    void serveNext();
    void sendBurst();
    void onSignal();
    Client *find(quint64 id);

    ServerOptions options_;
    QHostAddress host_;
    quint16 port_;
    QElapsedTimer clock_;
    ModuleLine line_;
    FaultGate gate_;
    QTcpServer server_;
    std::map<quint64, std::unique_ptr<Client>> clients_;
    quint64 nextClient_ = 1;
    std::deque<Request> waiting_;
    // The reply going out now: to whom, and the bursts left.
    bool busy_ = false;
    quint64 servedClient_ = 0;
    QVector<Burst> bursts_;
    QTimer burstTimer_;
    QTimer tick_;
    int signals_ = -1;
    QSocketNotifier *signalNotifier_ = nullptr;
    FILE *log_ = stderr;
};

// Serves the modules on Modbus TCP at listen until SIGTERM or SIGINT: prints
// the address on stdout, then runs the event loop. Returns the exit code.
int RunTcpLine(const ServerOptions &options, const QString &listen);

// "HOST:PORT", "[v6]:PORT" or "PORT" (loopback) as an address and a port.
bool ParseTcpListen(const QString &text, QHostAddress *host, quint16 *port, QString *error);

} // namespace sim
