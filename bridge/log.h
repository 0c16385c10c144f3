// The bridge's log: one line per state change on stderr, which the journal
// keeps when the bridge runs as a service.
#pragma once

#include <QString>

namespace bridge {

void Log(const QString &line);

} // namespace bridge
