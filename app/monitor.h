// The monitor box: the log of every frame sent and received.
//
// The box's text is old text + appended text + CR LF for every line; lines are
// added at the end of the document so that the cost of a line does not grow
// with the length of the log.
#pragma once

#include <QString>

class QWidget;

namespace app {

// Appends text and a line break to the monitor box (a QPlainTextEdit or
// QTextEdit) and puts the insertion point at the end, which scrolls the box to
// its last line. Does nothing for another kind of widget.
void MonitorAppend(QWidget *box, const QString &text);

// Replaces the whole text (the clear button sets a single blank).
void MonitorSetText(QWidget *box, const QString &text);

// The box's text with CR LF line ends, as the log was written.
QString MonitorText(const QWidget *box);

} // namespace app
