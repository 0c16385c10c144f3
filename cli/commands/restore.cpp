// corvane-cli restore FILE: writes the file's settings that differ from the
// module's, checks every write, and reports what was and was not written.
#include "cli/commands/wholecommands.h"

#include "cli/output/progress.h"
#include "whole/stopsignals.h"

#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

#include <memory>

namespace commands {

namespace {

// Restores a backup file onto a module and reports the result as text or as one JSON document.
// AddRestore collects the options and its runner builds the line settings; RunRestore then checks
// the file, opens the line, runs whole::Restore and, after a restart, the verification. The
// outcome gathers in one RestoreResult, from which the summary, PrintReport and the exit status
// are drawn. Text goes through a Say callback so that JSON mode can silence it.
void Say(const QString &line) { output::PrintOut(line + QLatin1Char('\n')); }

// These names appear in the JSON report, so changing one changes the output format. Failed is
// given as "unconfirmed", the word the counts use too.
const char *StateName(whole::StepState s)
{
    // There is no default label, so a compiler can warn when a new state lacks a name; the return
    // after the switch covers a value outside the enum.
    switch (s) {
    case whole::StepState::Planned:
        return "planned";
    case whole::StepState::Written:
        return "written";
    case whole::StepState::Verified:
        return "verified";
    case whole::StepState::Mismatch:
        return "mismatch";
    case whole::StepState::Failed:
        return "unconfirmed";
    case whole::StepState::Refused:
        return "refused";
    case whole::StepState::NotWritten:
        return "not-written";
    }
    return "planned";
}

// Both values go out twice, as text and as raw number. PrintReport adds the state keys to the
// steps it builds from this.
QJsonObject ChangeJson(const backup::Change &c)
{
    return QJsonObject{{QStringLiteral("item"), c.item()},
                       {QStringLiteral("from"), c.fromText},
                       {QStringLiteral("fromRaw"), int(c.fromRaw)},
                       {QStringLiteral("to"), c.toText},
                       {QStringLiteral("toRaw"), int(c.toRaw)}};
}

QJsonArray ChangesJson(const QVector<backup::Change> &changes)
{
    QJsonArray list;
    for (const backup::Change &c : changes)
        list.append(ChangeJson(c));
    return list;
}

// The report of a restore that ran to its end (or failed) as one document.
void PrintReport(const QString &file, const whole::RestoreOptions &options, const whole::RestoreResult &r)
{
    QJsonArray steps;
    for (const whole::RestoreStep &s : r.steps) {
        QJsonObject o = ChangeJson(s.change);
        o.insert(QStringLiteral("state"), QLatin1String(StateName(s.state)));
        // The read-back value belongs to a mismatch and the exception to a refusal, so other steps
        // carry neither key.
        if (s.state == whole::StepState::Mismatch) {
            o.insert(QStringLiteral("readBack"), backup::Text(*s.change.setting, s.readBack));
            o.insert(QStringLiteral("readBackRaw"), int(s.readBack));
        }
        if (s.state == whole::StepState::Refused)
            o.insert(QStringLiteral("exception"), connection::ExceptionText(s.exceptionCode));
        steps.append(o);
    }
    const whole::RestoreCounts n = whole::Counts(r);
    QJsonObject doc{{QStringLiteral("file"), file},
                    {QStringLiteral("dryRun"), options.dryRun},
                    {QStringLiteral("ok"), r.error.kind == connection::Failure::None},
                    {QStringLiteral("steps"), steps},
                    {QStringLiteral("counts"), QJsonObject{{QStringLiteral("planned"), n.planned},
                                                           {QStringLiteral("verified"), n.verified},
                                                           {QStringLiteral("written"), n.written},
                                                           {QStringLiteral("mismatched"), n.mismatched},
                                                           {QStringLiteral("refused"), n.refused},
                                                           {QStringLiteral("unconfirmed"), n.unconfirmed},
                                                           {QStringLiteral("notWritten"), n.notWritten}}},
                    {QStringLiteral("commLeft"), ChangesJson(r.commLeft)},
                    {QStringLiteral("restarted"), r.restarted}};
    // A missing "afterRestart" means there was no restart; an empty array means there was one,
    // with nothing to list.
    if (r.restarted)
        doc.insert(QStringLiteral("afterRestart"), ChangesJson(r.afterRestart));
    // The "exit" value is worked out from the same error kind as RunRestore's return value, so the
    // document and the process agree.
    if (r.error.kind != connection::Failure::None) {
        doc.insert(QStringLiteral("error"), r.error.message);
        doc.insert(QStringLiteral("exit"), output::ExitStatus(r.error.kind));
    }
    output::PrintJson(doc);
}

// The stop path uses this for its summary lines in place of Say, which writes to standard output.
void SayErr(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

// Returns the process exit status. The order is file, line, then writes, so a bad file or a port
// that will not open ends the run before the module is changed.
int RunRestore(const connection::Settings &line, const QString &file, const whole::RestoreOptions &options, bool json)
{
    // With JSON the running text is swallowed, so that it does not mix with the document on
    // standard output.
    const whole::Say say = json ? whole::Say([](const QString &) {}) : whole::Say(Say);
    // The whole file is checked before the port is even opened.
    QVector<backup::Problem> problems;
    const std::optional<backup::Document> doc = backup::ReadDocumentFile(file, &problems);
    if (!doc) {
        output::PrintErr(QStringLiteral("%1 refused, nothing written:")
                             .arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file));
        for (const backup::Problem &p : problems)
            std::fprintf(stderr, "  %s\n", p.text().toUtf8().constData());
        return output::ExitStatus(output::Usage);
    }

    connection::Error e;
    const std::unique_ptr<connection::Connection> opened = OpenLine(line, &e);
    if (!opened)
        return Fail(e);
    connection::Connection &c = *opened;
    // A restore with neither option skips this check. With both, the message names --with-comm.
    if ((options.withComm || options.restart)
        && !RefuseThroughHolder(
            options.withComm ? QStringLiteral("a restore --with-comm") : QStringLiteral("a restore --restart"), &e))
        return Fail(e);
    whole::RestoreResult r;
    {
        // Ctrl-C or SIGTERM ends the restore between two requests, with its report.
        const whole::StopSignals stopSignals;
        whole::RestoreOptions o = options;
        o.stopRequested = [] { return whole::StopSignals::requested(); };
        std::unique_ptr<output::Progress> progress;
        QString phase;
        r = whole::Restore(c, *doc, o, say, [&](const QString &what, int done, int total) {
            // A new phase gets a new display. phase starts empty, so the first named phase creates
            // one before update is called. The old display is reset first because make_unique
            // would otherwise build the new one while the old one still existed.
            if (what != phase) {
                progress.reset();
                progress = std::make_unique<output::Progress>(what);
                phase = what;
            }
            progress->update(done, total);
        });
        c.close();
        progress.reset();
        // The second test catches a signal that came after Restore last looked: r.interrupted is
        // then false, but the run still ends as stopped. This path returns before the verification
        // and the JSON report.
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

    // A dry run gets no summary here, and neither does a result without steps.
    if (!options.dryRun && !r.steps.isEmpty()) {
        for (const QString &l : whole::Summary(r))
            say(l);
    }
    // This is handed r to fill in, so it has to come before the report is printed and the error is
    // looked at.
    if (r.error.kind == connection::Failure::None && r.restarted)
        whole::VerifyAfterRestart(*doc, options, &r, say);
    if (json)
        PrintReport(file, options, r);
    if (r.error.kind == connection::Failure::None)
        return 0;
    output::PrintErr(r.error.message);
    // The incomplete text is left out when there were no steps or the module has already
    // restarted.
    if (!r.steps.isEmpty() && !r.restarted)
        output::PrintErr(whole::IncompleteText(r));
    return output::ExitStatus(r.error.kind);
}

Runner AddRestore(CLI::App &app, Globals &g)
{
    // The parser fills both objects after this function has returned; the runner shares them so
    // that they live until it runs.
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
        // Settings are passed on instead of an open connection, so that RunRestore can check the
        // file before it opens the line.
        if (!MakeSettings(g, &s, &e))
            return Fail(e);
        return RunRestore(s, QString::fromStdString(*file), *o, g.json);
    };
}

} // namespace commands
