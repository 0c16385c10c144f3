// Restoring a backup onto a module: the values that differ, channel and relay
// settings first, the communication settings last and only when asked, each
// written value read back, and a report of what was and was not written.
#pragma once

#include "backup/plan.h"
#include "master/connection.h"

#include <QStringList>
#include <functional>

namespace whole {

struct RestoreOptions {
    bool withComm = false;
    bool dryRun = false;
    bool restart = false;
    // Asked before each request; true ends the restore there, with its report.
    std::function<bool()> stopRequested;
    // The values come from a window's edits, not from a file: the report
    // speaks of the values written, never of a file.
    bool fromEdits = false;
};

// Failed: no answer to the write (the module may or may not have taken it).
// Refused: the module answered with an exception and kept its value.
enum class StepState { Planned, Written, Verified, Mismatch, Failed, Refused, NotWritten };

struct RestoreStep {
    backup::Change change;
    StepState state = StepState::Planned;
    quint16 readBack = 0;  // Mismatch: what the module holds
    int exceptionCode = 0; // Refused: the module's exception
};

// The steps by what became of them.
struct RestoreCounts {
    int planned = 0, verified = 0, written = 0, mismatched = 0, refused = 0, unconfirmed = 0, notWritten = 0;
};

struct RestoreResult {
    QVector<RestoreStep> steps;
    int commSkipped = 0;              // communication settings that differ, left out without withComm
    QVector<backup::Change> commLeft; // those settings
    bool interrupted = false;         // options.stopRequested ended it
    int runWrites = 0;                // function-16 requests sent
    bool clone = false;               // the file is from another module
    quint16 fileId = 0, moduleId = 0;
    connection::Error error; // the failure that stopped the restore (kind None: none)
    bool restarted = false;
    connection::Settings after;           // the module's line after the restart
    QVector<backup::Change> afterRestart; // settings that differ from the file at the new settings
};

// Lines of the report as the restore goes, for standard output.
using Say = std::function<void(const QString &line)>;
// Progress for standard error: what is being done, step, steps.
using Step = std::function<void(const QString &what, int done, int total)>;

// Restores file onto the module behind c (open at the module's settings):
// reads it, plans, writes, reads back and, with options.restart, sends the
// restart command. Nothing is written on a dry run.
RestoreResult Restore(connection::Connection &c, const backup::Document &file, const RestoreOptions &options,
                      const Say &say, const Step &step = {});

// After a restart: opens the line at the module's new settings (r->after),
// waits for the module to answer, reads it and compares it with the file
// (the communication settings too when they were restored).
bool VerifyAfterRestart(const backup::Document &file, const RestoreOptions &options, RestoreResult *r, const Say &say);

// The report's end: what was written, verified, refused and not written,
// and the communication settings left as they were.
QStringList Summary(const RestoreResult &r);

RestoreCounts Counts(const RestoreResult &r);
// "restore incomplete: 3 of 8 values written and verified, 1 refused by the module, 4 not written"
QString IncompleteText(const RestoreResult &r);
// "2 communication settings differ and are left as they are (--with-comm
// writes them): baud 9600 → 38400, address 1 → 7"; empty when none differ.
QString CommLeftText(const RestoreResult &r);

} // namespace whole
