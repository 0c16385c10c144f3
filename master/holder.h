// Where a line's holder serves it. The one program that holds a serial port
// (the port lock) may serve its line to the others as a Modbus TCP gateway:
// it publishes where, in a file named by the port's device number (every
// path of the device leads to it) in its runtime directory. The tools look
// there when the port lock finds the port held, and trust a file only when it
// is owned by the user of the live process that holds the lock and names it.
#pragma once

#include "master/connection.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace connection {

struct HolderGateway {
    QString program = QStringLiteral("corvane-bridge");
    qint64 pid = 0;
    QString host;    // where the tools connect: a listen on every address is reached on loopback
    int port = 0;    // TCP
    int boundMs = 0; // the gateway answers every request within this
    // The line's own settings, as its holder runs them.
    int baud = 9600;
    char parity = 'N';
    int stopBits = 1;
    QString writes = QStringLiteral("local"); // local, any or none
    QString device;                           // the port as the holder named it
};

// The runtime directory this process publishes in: /run/corvane-bridge for
// the service (its RuntimeDirectory) and for root, else
// $XDG_RUNTIME_DIR/corvane-bridge (empty when there is none).
QString HolderDirectory();
// Where the tools look: both of them.
QStringList HolderDirectories();
// "gateway-188-0" for the device path names (its major and minor number);
// empty when the path is no character device.
QString HolderFileName(const QString &devicePath);

// The host the tools reach a listen address at: 0.0.0.0 and :: at loopback.
QString ReachableHost(const QString &listenHost);

// Writes the file for devicePath (a whole file at its final name, or none):
// false with *error. *file is its path.
bool PublishHolder(const QString &devicePath, const HolderGateway &g, QString *file, QString *error);

// The process that holds the lock on the device: its pid, or 0.
qint64 LockHolderPid(const QString &devicePath);

// The gateway of the process that holds devicePath, when it serves one and
// its file can be trusted; else nullopt, with *why saying what was found
// where a file was there but not trusted.
std::optional<HolderGateway> FindHolder(const QString &devicePath, QString *why = nullptr);

// "port /dev/ttyUSB0 is held by corvane-bridge (pid 812); going through its gateway 127.0.0.1:5021"
QString ThroughHolderText(const QString &port, const HolderGateway &g);
// "127.0.0.1:5021", "[::1]:5021"
QString HolderAddress(const HolderGateway &g);

// Settings that reach the line through the holder's gateway: the station
// and tries of s, a reply timeout from the holder's bound. *notes gets a note
// for each line option of s that differs from the holder's line.
Settings ThroughHolder(const Settings &s, const HolderGateway &g, bool lineOptionsGiven, QStringList *notes);

// A line opened where it can be: the port itself, or, for a port another
// program holds, that holder's gateway.
struct OpenedLine {
    std::unique_ptr<Connection> connection; // null: *error says why
    std::optional<HolderGateway> holder;    // set when it goes through a holder's gateway
    QStringList said;                       // the line that says so, then the notes
};

// Opens s. A serial port held by a program that serves it as a gateway is
// reached through that gateway, unless direct (then it is refused as busy).
OpenedLine OpenLine(const Settings &s, bool direct, bool lineOptionsGiven, Error *error);

} // namespace connection
