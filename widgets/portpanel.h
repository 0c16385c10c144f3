// Pieces of the port panel that need no window: the entries of the port list,
// the rate of a baud-rate entry and the two values kept between runs.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

namespace app {

// The port list's entries are the port names of serial/porttable.h
// (PortName, PortNumberOfName).

// A baud-rate entry read as a whole number; the "不支持" entries carry no rate.
std::optional<int> RateFromEntry(const QString &entry);

// A stored position: decimal text of a whole number. A value that is not one
// (hand-edited, damaged) gives nullopt, which selects nothing.
std::optional<int> StoredPosition(const QVariant &stored);

// The settings store of the tool: per user, application name = the
// executable's file name without its extension, values in section "Config".
namespace settings {
inline const QString Section = QStringLiteral("Config");
inline const QString ComPortKey = QStringLiteral("ComPort");
inline const QString BaudrateKey = QStringLiteral("Baudrate");
inline const QString ShowTimeKey = QStringLiteral("ShowTime"); // monitor: 1 shows the time
inline const QString Organization = QStringLiteral("Telvorin");

QString ApplicationName();
std::unique_ptr<QSettings> OpenUserStore();

// Reads a position (0 when the key is missing); nullopt when the stored text
// is not a whole number.
std::optional<int> ReadPosition(QSettings &store, const QString &key);
void WritePosition(QSettings &store, const QString &key, int position);
} // namespace settings

} // namespace app
