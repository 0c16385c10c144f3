// For the start-up benchmark (bench/app), never the user: with
// CORVANE_STARTUP_REPORT=1 a window program prints when its window first
// reached the screen (CLOCK_MONOTONIC, the clock the benchmark reads when it
// launches the program) and its resident memory, and then quits.
#pragma once

class QWidget;

namespace widgets {

// Does nothing unless CORVANE_STARTUP_REPORT=1.
void ReportStartupOf(QWidget *window);

} // namespace widgets
