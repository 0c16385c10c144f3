#include "whole/restorejob.h"

#include "master/itemtable.h"
#include "whole/modulereader.h"
#include "module/registers.h"
#include "module/valuetext.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace whole {

using backup::Change;
using backup::Document;

namespace {

// How long a restarted module may take before it answers again.
constexpr int kRestartAnswerMs = 5000;

QString ChangeText(const Change &c) { return QStringLiteral("%1  %2 → %3").arg(c.item(), c.fromText, c.toText); }

// The plan in columns (item, old → new), wide characters counted as two.
QStringList PlanLines(const QVector<RestoreStep> &steps)
{
    int item = 0, from = 0;
    for (const RestoreStep &s : steps) {
        item = std::max(item, module::DisplayColumns(s.change.item()));
        from = std::max(from, module::DisplayColumns(s.change.fromText));
    }
    QStringList out;
    for (const RestoreStep &s : steps)
        out << QStringLiteral("%1  %2 → %3")
                   .arg(module::PadToColumns(s.change.item(), item), module::PadToColumns(s.change.fromText, from),
                        s.change.toText);
    return out;
}

// Reads back the register of every written step, run by run.
void ReadBack(connection::Connection &c, QVector<RestoreStep> &steps, connection::Error *error)
{
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i].state != StepState::Written)
            continue;
        // One read for the steps of the same setting.
        const backup::Setting *s = steps[i].change.setting;
        int first = i, last = i;
        for (int j = i; j < steps.size(); ++j) {
            if (steps[j].change.setting == s && steps[j].state == StepState::Written)
                last = j;
        }
        const quint16 from = steps[first].change.address();
        const int count = steps[last].change.address() - from + 1;
        QVector<quint16> values;
        connection::Error e;
        if (!c.read(from, count, &values, &e) || values.size() != count) {
            if (error->kind == connection::ErrorKind::None)
                *error = e;
            return;
        }
        for (int j = first; j <= last; ++j) {
            RestoreStep &st = steps[j];
            if (st.change.setting != s || st.state != StepState::Written)
                continue;
            st.readBack = values.at(st.change.address() - from);
            st.state = st.readBack == st.change.toRaw ? StepState::Verified : StepState::Mismatch;
        }
    }
}

} // namespace

RestoreResult Restore(connection::Connection &c, const Document &file, const RestoreOptions &options, const Say &say,
                      const Step &step)
{
    RestoreResult r;
    Document module;
    if (!ReadModule(c, &module, &r.error, [&step](int done, int total) {
            if (step)
                step(QStringLiteral("reading the module"), done, total);
        }))
        return r;
    r.fileId = file.moduleId;
    r.moduleId = module.moduleId;
    r.clone = file.moduleId != module.moduleId;
    if (r.clone)
        say(QStringLiteral("the file is from module ID %1, this is module ID %2: cloning its settings onto this module")
                .arg(file.moduleId)
                .arg(module.moduleId));

    const QVector<Change> all = backup::Differences(module, file, true);
    const QVector<Change> plan = options.withComm ? all : backup::Differences(module, file, false);
    r.commSkipped = int(all.size() - plan.size());
    for (const Change &ch : plan)
        r.steps.append({ch, StepState::Planned, 0});
    r.after = LineOf(module, c.settings());

    if (options.dryRun || plan.isEmpty()) {
        if (plan.isEmpty())
            say(QStringLiteral("nothing to write: the module holds the file's settings"));
        else
            for (const QString &line : PlanLines(r.steps))
                say(line);
        if (r.commSkipped)
            say(QStringLiteral("%1 communication settings differ and are left as they are (--with-comm restores them)")
                    .arg(r.commSkipped));
        if (options.dryRun) {
            say(QStringLiteral("dry run: nothing written"));
            return r;
        }
        if (!options.restart)
            return r;
    }

    for (int i = 0; i < r.steps.size(); ++i) {
        RestoreStep &s = r.steps[i];
        if (step)
            step(QStringLiteral("writing"), i + 1, int(r.steps.size()));
        connection::Error e;
        if (!c.write(s.change.address(), s.change.toRaw, &e)) {
            r.error = connection::InContext(e, QStringLiteral("writing %1 to station %2")
                                                   .arg(items::Where(*s.change.setting->item, s.change.index))
                                                   .arg(c.settings().station));
            s.state = StepState::Failed;
            for (int j = i + 1; j < r.steps.size(); ++j)
                r.steps[j].state = StepState::NotWritten;
            break;
        }
        s.state = StepState::Written;
    }
    connection::Error readBackError;
    ReadBack(c, r.steps, &readBackError);
    if (r.error.kind == connection::ErrorKind::None && readBackError.kind != connection::ErrorKind::None) {
        r.error = connection::InContext(
            readBackError, QStringLiteral("reading the written values back from station %1").arg(c.settings().station));
    }
    if (r.error.kind == connection::ErrorKind::None) {
        for (const RestoreStep &s : r.steps) {
            if (s.state == StepState::Mismatch) {
                r.error.kind = connection::ErrorKind::Mismatch;
                r.error.message = QStringLiteral("%1 reads back as %2, not %3")
                                      .arg(s.change.item())
                                      .arg(s.readBack)
                                      .arg(s.change.toRaw);
                break;
            }
        }
    }
    if (r.error.kind != connection::ErrorKind::None)
        return r;

    bool commWritten = false;
    for (const RestoreStep &s : r.steps) {
        commWritten = commWritten || s.change.setting->comm;
    }
    // The module's line after a restart: the communication settings it now holds.
    Document now = module;
    for (const RestoreStep &s : r.steps) {
        for (backup::Value &v : now.values) {
            if (v.setting == s.change.setting && v.index == s.change.index) {
                v.raw = s.change.toRaw;
                v.text = s.change.toText;
            }
        }
    }
    r.after = LineOf(now, c.settings());
    if (commWritten && !options.restart)
        say(QStringLiteral(
                "the communication settings take effect after a restart (--restart does it): then %1, station %2")
                .arg(connection::Describe(r.after))
                .arg(r.after.station));
    if (options.restart) {
        connection::Error e;
        // The module answers at its old settings, then restarts.
        if (!c.write(module::reg::Restart, module::kRestartCode, &e) && e.kind != connection::ErrorKind::NoReply) {
            r.error =
                connection::InContext(e, QStringLiteral("sending the restart to station %1").arg(c.settings().station));
            return r;
        }
        r.restarted = true;
    }
    return r;
}

bool VerifyAfterRestart(const Document &file, const RestoreOptions &options, RestoreResult *r, const Say &say)
{
    connection::Connection c(r->after);
    connection::Error e;
    if (!c.open(&e)) {
        r->error = e;
        return false;
    }
    // A module takes a moment to come back; ask until it answers.
    const QDeadlineTimer deadline(kRestartAnswerMs);
    QVector<quint16> id;
    for (;;) {
        e = connection::Error();
        if (c.read(module::reg::HardwareId, 1, &id, &e))
            break;
        if (e.kind != connection::ErrorKind::NoReply || deadline.hasExpired()) {
            e.message += QStringLiteral(" (after the restart)");
            r->error = e;
            return false;
        }
    }
    Document module;
    if (!ReadModule(c, &module, &e)) {
        r->error = e;
        return false;
    }
    r->afterRestart = backup::Differences(module, file, options.withComm);
    if (!r->afterRestart.isEmpty()) {
        r->error.kind = connection::ErrorKind::Mismatch;
        r->error.message =
            QStringLiteral("after the restart %1 settings differ from the file").arg(r->afterRestart.size());
        for (const Change &ch : r->afterRestart)
            say(QStringLiteral("differs after the restart: %1 is %2, the file says %3")
                    .arg(ch.item(), ch.fromText, ch.toText));
        return false;
    }
    say(QStringLiteral("restarted: the module answers on %1 at station %2, and holds the file's settings")
            .arg(connection::Describe(r->after))
            .arg(r->after.station));
    return true;
}

QStringList Summary(const RestoreResult &r)
{
    QStringList verified, written, failed, notWritten;
    for (const RestoreStep &s : r.steps) {
        switch (s.state) {
        case StepState::Verified:
            verified << ChangeText(s.change);
            break;
        case StepState::Written:
            written << ChangeText(s.change);
            break;
        case StepState::Mismatch:
            written << QStringLiteral("%1 (reads back %2)").arg(ChangeText(s.change)).arg(s.readBack);
            break;
        case StepState::Failed:
            failed << ChangeText(s.change);
            break;
        case StepState::NotWritten:
        case StepState::Planned:
            notWritten << ChangeText(s.change);
            break;
        }
    }
    QStringList out;
    auto section = [&out](const QString &title, const QStringList &lines) {
        if (lines.isEmpty())
            return;
        out << QStringLiteral("%1 (%2):").arg(title).arg(lines.size());
        for (const QString &l : lines)
            out << QStringLiteral("  ") + l;
    };
    section(QStringLiteral("written and verified"), verified);
    section(QStringLiteral("written, not verified"), written);
    section(QStringLiteral("write not confirmed (no answer; the module may or may not have taken it)"), failed);
    section(QStringLiteral("not written"), notWritten);
    return out;
}

} // namespace whole
