// The whole-module subcommands of corvane-cli: backup, restore, diff, watch
// and scan. Each Add… registers its subcommand (the pattern of commands.h);
// each Run… takes the connection settings and returns the exit status.
#pragma once

#include "cli/commands/commands.h"
#include "whole/restorejob.h"
#include "whole/scanjob.h"
#include "whole/watchjob.h"

#include <QString>
#include <QStringList>

namespace commands {

Runner AddBackup(CLI::App &app, Globals &g);
Runner AddRestore(CLI::App &app, Globals &g);
Runner AddDiff(CLI::App &app, Globals &g);
Runner AddWatch(CLI::App &app, Globals &g);
Runner AddScan(CLI::App &app, Globals &g);

// file empty or "-": standard output.
int RunBackup(const connection::Settings &line, const QString &file, const QString &toolVersion);
// json: the report as one JSON document on standard output instead of its lines.
int RunRestore(const connection::Settings &line, const QString &file, const whole::RestoreOptions &options,
               bool json = false);
// line null: file against file2; else the module against file.
int RunDiff(const connection::Settings *line, const QString &file, const QString &file2, bool json = false);
int RunWatch(const connection::Settings &line, const QStringList &items, const whole::WatchOptions &options);
int RunScan(const whole::ScanOptions &options, bool json);

} // namespace commands
