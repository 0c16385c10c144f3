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
};

enum class StepState { Planned, Written, Verified, Mismatch, Failed, NotWritten };

struct RestoreStep {
    backup::Change change;
    StepState state = StepState::Planned;
    quint16 readBack = 0; // Mismatch: what the module holds
};

struct RestoreResult {
    QVector<RestoreStep> steps;
    int commSkipped = 0; // communication settings that differ, left out without withComm
    bool clone = false;  // the file is from another module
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

// The report's end: what was written, verified and not written.
QStringList Summary(const RestoreResult &r);

} // namespace whole
