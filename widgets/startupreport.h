// For the project's benchmark and scripts, never the user. With
// CORVANE_STARTUP_REPORT=1 a window program prints when its window first
// reached the screen (CLOCK_MONOTONIC, the clock the benchmark reads when it
// launches the program) and its resident memory, and then quits. With
// CORVANE_SCREENSHOT=<file.png> it clicks the buttons named in
// CORVANE_SCREENSHOT_CLICKS (blank-separated, each 1.5 s after the one
// before), saves a picture of the window and quits.
#pragma once

#include <QtGlobal>

class QWidget;

namespace widgets {

// Does nothing unless one of the variables is set.
void ReportStartupOf(QWidget *window);

// The steady clock, which on Linux is CLOCK_MONOTONIC: the clock the start-up
// benchmark reads when it launches the program.
qint64 MonotonicNs();
// The resident memory in kB; -1 where the system does not say.
qint64 ResidentKb();

} // namespace widgets
