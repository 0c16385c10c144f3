// corvane-cli restore FILE: writes the file's settings that differ from the
// module's, checks every write, and reports what was and was not written.
#include "cli/commands/wholecommands.h"

#include "cli/output/progress.h"
#include "whole/stopsignals.h"

#include <csignal>
#include <cstdio>

#include <memory>

namespace commands {

namespace {

void Say(const QString &line) { output::PrintOut(line + QLatin1Char('\n')); }

void SayErr(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

int RunRestore(const connection::Settings &line, const QString &file, const whole::RestoreOptions &options)
{
    // The whole file is checked before the port is even opened.
    QVector<backup::Problem> problems;
    const std::optional<backup::Document> doc = backup::ReadDocumentFile(file, &problems);
    if (!doc) {
        output::PrintErr(QStringLiteral("%1 refused, nothing written:")
                             .arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file));
        for (const backup::Problem &p : problems)
            std::fprintf(stderr, "  %s\n", p.text().toUtf8().constData());
        return connection::ExitCode(connection::ErrorKind::Usage);
    }

    connection::Connection c(line);
    connection::Error e;
    if (!c.open(&e))
        return Fail(e);
    whole::RestoreResult r;
    {
        // Ctrl-C or SIGTERM ends the restore between two requests, with its report.
        const whole::StopSignals stopSignals;
        whole::RestoreOptions o = options;
        o.stopRequested = [] { return whole::StopSignals::requested(); };
        std::unique_ptr<output::Progress> progress;
        QString phase;
        r = whole::Restore(c, *doc, o, Say, [&](const QString &what, int done, int total) {
            if (what != phase) {
                progress.reset();
                progress = std::make_unique<output::Progress>(what);
                phase = what;
            }
            progress->update(done, total);
        });
        c.close();
        progress.reset();
        if (r.interrupted || whole::StopSignals::requested()) {
            // Standard output may be a pipe that the same Ctrl-C closed.
            const int signal = whole::StopSignals::signal();
            output::PrintErr(QStringLiteral("restore stopped by %1").arg(signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            for (const QString &l : whole::Summary(r))
                SayErr(l);
            if (!r.steps.isEmpty())
                output::PrintErr(whole::IncompleteText(r));
            return whole::StopExitCode(signal);
        }
    }

    if (!options.dryRun && !r.steps.isEmpty()) {
        for (const QString &l : whole::Summary(r))
            Say(l);
    }
    if (r.error.kind == connection::ErrorKind::None && r.restarted)
        whole::VerifyAfterRestart(*doc, options, &r, Say);
    if (r.error.kind == connection::ErrorKind::None)
        return 0;
    output::PrintErr(r.error.message);
    if (!r.steps.isEmpty() && !r.restarted)
        output::PrintErr(whole::IncompleteText(r));
    return connection::ExitCode(r.error.kind);
}

Runner AddRestore(CLI::App &app, Globals &g)
{
    auto file = std::make_shared<std::string>();
    auto o = std::make_shared<whole::RestoreOptions>();
    CLI::App *sub =
        app.add_subcommand("restore", "Write a backup's settings onto the module: only the values that differ");
    sub->add_option("FILE", *file, "The backup to restore ('-': standard input)")->type_name("FILE")->required();
    sub->add_flag("--dry-run", o->dryRun, "Print the plan (item, old -> new) and write nothing");
    sub->add_flag("--with-comm", o->withComm,
                  "Restore the communication settings (address, baud, parity, stop) too, after everything else");
    sub->add_flag("--restart", o->restart,
                  "Restart the module afterwards, reconnect at its new settings and verify every setting");
    sub->footer(
        "The whole file is checked first: an unknown format version, a missing or unknown\n"
        "item, a value out of its range or not in its list refuses the file and nothing\n"
        "is written. The module is read, and only the values that differ are written,\n"
        "channel and relay settings first (a run of k, b or error-output with several\n"
        "changes as one function-16 write, the rest with function 06), then with\n"
        "--with-comm the communication settings, which the module takes at its next\n"
        "restart. Every written value is read back. A file from another module (another\n"
        "ID) restores onto this one: that clones a module. A value the module refuses is\n"
        "reported as refused and the others still go. If the module stops answering, or\n"
        "on Ctrl-C, the report lists what was written, verified, refused and not written.\n"
        "\n"
        "Examples:\n"
        "  corvane-cli --port /dev/ttyUSB0 restore --dry-run module7.json\n"
        "  corvane-cli --port /dev/ttyUSB0 restore module7.json\n"
        "  corvane-cli --port /dev/ttyUSB0 --station 1 restore --with-comm --restart module7.json");
    return [&g, file, o]() {
        connection::Settings s;
        connection::Error e;
        if (!MakeSettings(g, &s, &e))
            return Fail(e);
        return RunRestore(s, QString::fromStdString(*file), *o);
    };
}

} // namespace commands
