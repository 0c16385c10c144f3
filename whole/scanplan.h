// The order in which a scan tries its ports, rates, parities and stations,
// and the parsing of the lists a user gives for them.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace whole {

// 9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200, 600, 300: the usual
// rates first.
const QVector<int> &DefaultScanRates();
// 'N', 'E', 'O'.
const QVector<char> &DefaultScanParities();

// "9600,38400": rates the module knows. nullopt with *error otherwise.
std::optional<QVector<int>> ParseRates(const QString &text, QString *error);
// "none,even" (or n, e, o): nullopt with *error otherwise.
std::optional<QVector<char>> ParseParities(const QString &text, QString *error);
// "1-247", "5", "1,5,9-12": stations 1..247 in the order given, no repeats.
std::optional<QVector<int>> ParseStations(const QString &text, QString *error);

// "none", "even", "odd".
QString ParityName(char parity);

struct LineProbe {
    QString port;
    int baud = 9600;
    char parity = 'N';
};

// Every line to try: rate by rate, and for each rate parity by parity over
// every port, so that the usual settings are tried on all ports before the
// rare ones on any.
QVector<LineProbe> ProbeOrder(const QStringList &ports, const QVector<int> &rates, const QVector<char> &parities);

} // namespace whole
