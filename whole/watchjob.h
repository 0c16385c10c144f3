// Watching values: one reading every interval, until a count is reached or the
// user stops it (SIGINT, SIGTERM); a live table on a terminal, rows with ISO
// 8601 times otherwise, and a CSV recording that is complete whatever ends it.
#pragma once

#include "record/csvrecorder.h"

#include <QStringList>
#include <QVector>
#include <cstdio>
#include <functional>

namespace whole {

// One round of the watch: every watched item read once.
struct Reading {
    bool missed = false;         // no reply: a row marked missed, and the watch goes on
    QVector<record::Cell> cells; // one per column
    QString error;               // why it was missed
    int fatal = 0;               // an exit code: the watch cannot go on (the port went away)
};

// Takes one reading of the watched items.
using WatchRound = std::function<Reading()>;

struct WatchOptions {
    int intervalMs = 1000;
    int count = 0;     // 0: until stopped
    QString csvPath;   // empty: no recording
    bool live = false; // a table redrawn in place (standard output is a terminal)
    bool json = false; // one JSON object a line instead of a table
    // The exit code when the CSV or out cannot be written: the caller's (the
    // tool's file status).
    int outputFailure = 1;
};

// Shortest and longest interval the watch takes.
constexpr int kMinIntervalMs = 100;

// The rows a watch wrote, for the caller's summary.
struct WatchCounts {
    int rows = 0;
    int missed = 0;
};

// Runs the watch; the exit code: 0 when the count was reached or the user
// stopped it, else the round's fatal code, or options.outputFailure when the
// CSV or out cannot be written.
// counts (if given) holds the rows written, whatever ended the watch.
int RunWatch(const QStringList &columns, const WatchRound &round, const WatchOptions &options, FILE *out, FILE *err,
             WatchCounts *counts = nullptr);

} // namespace whole
