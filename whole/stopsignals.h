// SIGINT and SIGTERM as a request to stop, for jobs that end between two
// requests with their report instead of the process ending mid-way.
#pragma once

namespace whole {

// While one lives, SIGINT and SIGTERM set the stop request instead of ending
// the process; the old handlers come back with its end.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    static bool requested();
    // The signal that asked, 0 for none.
    static int signal();
};

// The exit status of a process that a signal stopped: 128 + the signal.
int StopExitCode(int signal);

} // namespace whole
