// Where a window finds its module: a port of the port table (or a device path
// typed in) at a rate, parity and stop bits, or a Modbus TCP gateway, and the
// station. Kept in a window's settings store between runs.
#pragma once

#include "master/connection.h"

#include <QString>

class QSettings;

namespace widgets {

struct LinkSettings {
    int port = 1;      // port table number: COMn
    QString device;    // a device path typed in; when set it is used instead of port
    int baud = 9600;   // one of the module's rates
    char parity = 'N'; // 'N', 'E', 'O'
    int stopBits = 1;  // 1 or 2
    int station = 1;   // 1..247
    bool tcp = false;  // a Modbus TCP gateway instead of the port
    QString tcpHost = QStringLiteral("127.0.0.1");
    int tcpPort = 502;
    // A port another program holds is refused, not reached through the
    // gateway its holder serves it on.
    bool direct = false;
    // Whether the serial line echoes every request; auto learns it.
    connection::EchoMode echo = connection::EchoMode::Auto;
};

// The store's group of the link; a window keeps its own choices beside them.
inline const QString kLinkGroup = QStringLiteral("Link");

// Reads and writes the keys of the link in the store's group kLinkGroup. Values
// outside their ranges (a damaged or hand-edited store) fall back to the
// defaults one by one.
LinkSettings LoadLinkSettings(QSettings &store);
void SaveLinkSettings(QSettings &store, const LinkSettings &s);

// A whole number kept as text under key, or fallback when it is missing, not
// a number or outside lo..hi.
int StoredInt(QSettings &store, const QString &key, int fallback, int lo, int hi);

// The device the link opens: the typed path, else the port table's entry
// (empty when that number names no device).
QString LinkDevice(const LinkSettings &s);

// The connection's settings of the link; its retries and timeout are the
// program's own policy and keep their defaults here.
connection::Settings ConnectionSettingsOf(const LinkSettings &s);

// In the window's language: "COM1 (/dev/ttyUSB0)，9600 8N1，站地址 1",
// "/dev/ttyUSB3，9600 8N1，站地址 1" or "网关 10.0.0.5:502，站地址 1".
QString DescribeLink(const LinkSettings &s);

} // namespace widgets
