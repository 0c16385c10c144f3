// Port numbers of the host: port n (1 to 100) is the n-th entry of the port table.
//
// On Windows entry n is "COMn". Elsewhere the table is the device paths in the
// environment variable CORVANE_PORTS, separated by ':', when it is set and not
// empty; otherwise the host's serial ports in natural name order (ttyS, then
// ttyUSB, then ttyACM, then the rest; see SortPortNames in porttable_p.h).
// The table is taken once per run, so that a port number keeps naming the same
// device while the program runs; ReloadPortTable takes it anew.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

constexpr int kPortTableSize = 100;

// The device names, entry 0 being port 1; at most kPortTableSize entries. An
// entry may be empty (an empty piece of CORVANE_PORTS): that number names no device.
QStringList PortTable();

// Device of port n, or an empty text when n names none.
QString PortPath(int n);

// Takes the table again from CORVANE_PORTS or the host's ports.
void ReloadPortTable();

// The name of port n: "COM" and the number, without a blank ("COM12").
QString PortName(int n);

// The number of a port name: "COM" and one to three ASCII digits, nothing
// else; nullopt for any other text. Whether the number names a device is
// PortPath's to say. The windows take only the names they built
// (case-sensitive); a name typed on a command line may be "com3".
std::optional<int> PortNumberOfName(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive);
