// The bridge's log: one line per state change on stderr, which the journal
// keeps when the bridge runs as a service. A line is always one line: a
// control character in it (from a topic, a payload, a file) is written
// escaped ("\n", "\x1b"), so no text from outside can forge a line.
#pragma once

#include <QString>

namespace bridge {

void Log(const QString &line);

// Text from outside as a log line quotes it: in double quotes, a quote and a
// backslash escaped, control characters escaped.
QString Quoted(const QString &text);

// line with its control characters (C0, DEL, C1, the line and paragraph
// separators) escaped as \n, \r, \t or \xNN / \u{NNNN}.
QString EscapeControls(const QString &line);

} // namespace bridge
