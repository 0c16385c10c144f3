// Pieces of the port table, open to tests.
#pragma once

#include <QString>
#include <QStringList>

// Splits a CORVANE_PORTS value at ':'. Empty pieces stay as empty entries so
// that the numbers of the later devices do not move; the result is cut to
// kPortTableSize entries. An empty value gives an empty list.
QStringList ParsePortList(const QString &value);

// True when device path a comes before b in natural name order. The order looks
// at the file name (after the last '/'): its family is the name without its
// trailing digits, its number those digits. Families rank ttyS, ttyUSB, ttyACM,
// then every other family in code-point order. Within a family a name without a
// number comes first, then the numbers in numeric order (ttyS2 before ttyS10,
// leading zeros ignored). Equal keys fall back to the whole path.
bool PortNameLess(const QString &a, const QString &b);

// The paths in that order.
QStringList SortPortNames(QStringList paths);
