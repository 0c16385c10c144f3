// The link options every window takes on its command line (--port, --baud,
// --parity, --stop, --station, --tcp, --direct): one list and one reading of
// them, so the windows name and check them alike.
#pragma once

#include "widgets/linksettings.h"

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;

namespace widgets {

QList<QCommandLineOption> LinkOptions();

// The command line's link over the last one: false with *error for a value
// the window would not take.
bool ParseLinkOptions(const QCommandLineParser &p, LinkSettings *s, QString *error);

// --port or --tcp: the window opens connected.
bool LinkGiven(const QCommandLineParser &p);

} // namespace widgets
