/*
 * Brings a module to the values of a document and accounts for every value on the way. Restore
 * reads the module, plans the differences as steps, lets Writer send them, reads the written ones
 * back and, if asked and nothing went wrong, sends the restart. VerifyAfterRestart then connects
 * on the line that Restore left in the result and compares again. The state of each step carries
 * the outcome from one stage to the next, and the summary, counts and texts at the end are derived
 * from those states.
 */
#include "whole/restorejob.h"

#include "items/faults.h"
#include "items/itemtable.h"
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

QString Plural(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The plan in columns (item, old → new), wide characters counted as two.
QStringList PlanLines(const QVector<RestoreStep> &steps)
{
    // The widths must be known before the first line is padded, hence two passes over the steps.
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

// Reads back the register of every written step, one read for the written
// steps of each setting.
void ReadBack(connection::Connection &c, QVector<RestoreStep> &steps, connection::Error *error)
{
    // A step that has been read becomes Verified or Mismatch, so the outer loop passes over it
    // later and each setting is read once. The steps of one setting must come in rising address
    // order, because the first and last written ones give the bounds of the read.
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i].state != StepState::Written)
            continue;
        const backup::Setting *s = steps[i].change.setting;
        int first = i, last = i;
        for (int j = i; j < steps.size(); ++j) {
            if (steps[j].change.setting == s && steps[j].state == StepState::Written)
                last = j;
        }
        // Both ends count: written steps at addresses 2 and 5 of a run give one read of 5 - 2 + 1
        // = 4 registers. The registers between them are read as well but judged only if they have
        // a written step.
        const quint16 from = steps[first].change.address();
        const int count = steps[last].change.address() - from + 1;
        QVector<quint16> values;
        connection::Error e;
        // A failed read ends the whole pass. The steps not yet compared stay Written, which the
        // summary lists as written but not verified.
        if (!c.read(from, count, &values, &e) || values.size() != count) {
            if (error->kind == connection::Failure::None)
                *error = e;
            return;
        }
        for (int j = first; j <= last; ++j) {
            RestoreStep &st = steps[j];
            // A refused step can lie between two written ones; it keeps its state.
            if (st.change.setting != s || st.state != StepState::Written)
                continue;
            st.readBack = values.at(st.change.address() - from);
            st.state = st.readBack == st.change.toRaw ? StepState::Verified : StepState::Mismatch;
        }
    }
}

// The writes of the plan, setting by setting: a plain run with several
// changes as one function-16 write of the whole run (its other registers
// with the values the module holds), the rest one function-06 write each.
class Writer {
public:
    // Apart from the result pointer, the arguments are kept as references, so all of them must
    // outlive the writer.
    Writer(connection::Connection &c, const Document &module, const RestoreOptions &options, const Say &say,
           const Step &step, RestoreResult *r)
        : c_(c), module_(module), options_(options), say_(say), step_(step), r_(r)
    {
    }

    // The first refused value's error; kind None when the module took every value it answered.
    const connection::Error &refusal() const { return refusal_; }

    void run()
    {
        QVector<RestoreStep> &steps = r_->steps;
        // Takes one group of neighbouring steps with the same setting at a time, so the plan has
        // to keep the steps of a setting together. A stop has already marked the steps that were
        // not reached by the time the loop ends.
        for (int i = 0; i < steps.size() && !stopped_;) {
            int end = i;
            while (end < steps.size() && steps[end].change.setting == steps[i].change.setting)
                ++end;
            const backup::Setting &s = *steps[i].change.setting;
            // A single change gains nothing from a write of the whole run, so it goes out as one
            // register and leaves the others alone.
            const bool asRun = end - i >= 2 && s.item->bulk && module::IsPlainBulkRun(s.item->base);
            // True from writeRun means the group is dealt with, not that it was written: it may
            // have been stopped or have failed. Only a refusal leads to the single writes.
            if (!asRun || !writeRun(s, i, end))
                writeSingles(i, end);
            i = end;
        }
    }

private:
    bool stopNow()
    {
        // Once stopped, the callback is not asked again. Only a stop request sets interrupted; a
        // failed write sets stopped_ alone, so the result can tell the two apart.
        if (!stopped_ && options_.stopRequested && options_.stopRequested()) {
            stopped_ = true;
            r_->interrupted = true;
        }
        return stopped_;
    }

    void progress()
    {
        if (step_)
            step_(QStringLiteral("writing"), done_, int(r_->steps.size()));
    }

    // Steps from first on, not reached.
    void leaveFrom(int first)
    {
        // Only Planned steps change, so an outcome already recorded is kept.
        for (int j = first; j < r_->steps.size(); ++j) {
            if (r_->steps[j].state == StepState::Planned)
                r_->steps[j].state = StepState::NotWritten;
        }
    }

    QString where(const RestoreStep &st) const
    {
        return QStringLiteral("writing %1 to station %2")
            .arg(items::Where(*st.change.setting->item, st.change.index))
            .arg(c_.settings().station);
    }

    // False when the module refused the run: the caller writes its values one by one.
    bool writeRun(const backup::Setting &s, int first, int end)
    {
        // The steps are marked here, so the caller must not fall back to single writes; hence
        // true.
        if (stopNow()) {
            leaveFrom(first);
            return true;
        }
        QVector<quint16> values;
        // The write covers the whole run, so it starts from the values read from the module and
        // then lays the changes over them. With changes at index 3 and 7 of a run of twelve, the
        // other ten registers get back what they held.
        for (int index = 0; index < backup::Count(s); ++index) {
            const backup::Value *v = module_.find(s, index);
            values << (v ? v->raw : 0);
        }
        for (int j = first; j < end; ++j)
            values[r_->steps[j].change.index] = r_->steps[j].change.toRaw;
        connection::Error e;
        // Counts the attempts, so a run that the module refuses is included.
        ++r_->runWrites;
        const bool ok = c_.writeMany(backup::Address(s, 0), values, &e);
        if (ok) {
            for (int j = first; j < end; ++j)
                r_->steps[j].state = StepState::Written;
            done_ += end - first;
            progress();
            return true;
        }
        // An exception is an answer: the module is there but will not take the run. The steps stay
        // Planned, and writeSingles finds out which values it accepts.
        if (e.kind == connection::Failure::Exception) {
            say_(QStringLiteral("%1: the module refused the write of all %2 (%3); writing its %4 one at a time")
                     .arg(s.name())
                     .arg(values.size())
                     .arg(e.message, Plural(end - first, "changed value", "changed values")));
            return false;
        }
        r_->error = connection::InContext(e, QStringLiteral("writing %1 of CH1 to CH%2 to station %3")
                                                 .arg(s.name())
                                                 .arg(values.size())
                                                 .arg(c_.settings().station));
        // Without a usable answer nobody can tell whether the run was taken, so every step in it
        // counts as Failed. Going on would only repeat the trouble, so the groups after it are
        // left unwritten.
        for (int j = first; j < end; ++j)
            r_->steps[j].state = StepState::Failed;
        stopped_ = true;
        leaveFrom(end);
        return true;
    }

    void writeSingles(int first, int end)
    {
        for (int j = first; j < end; ++j) {
            // Asked before each value, so a stop takes effect between two writes and not in the
            // middle of one.
            if (stopNow()) {
                leaveFrom(j);
                return;
            }
            RestoreStep &st = r_->steps[j];
            connection::Error e;
            if (c_.write(st.change.address(), st.change.toRaw, &e)) {
                st.state = StepState::Written;
            } else if (e.kind == connection::Failure::Exception) {
                // The module answered: it keeps its value, and the others may still go.
                st.state = StepState::Refused;
                st.exceptionCode = e.exceptionCode;
                // Only the first refusal is kept as the error to report; the others still show in
                // their steps' state and exception code.
                if (refusal_.kind == connection::Failure::None)
                    refusal_ = connection::InContext(e, where(st));
            } else {
                r_->error = connection::InContext(e, where(st));
                st.state = StepState::Failed;
                stopped_ = true;
                // This step keeps Failed, because its write may have arrived; those after it were
                // not sent.
                leaveFrom(j + 1);
                return;
            }
            // Refused values count as well, so the progress reaches its total even when the module
            // declines some. A failed write returns before this point.
            ++done_;
            progress();
        }
    }

    connection::Connection &c_;
    const Document &module_;
    const RestoreOptions &options_;
    const Say &say_;
    const Step &step_;
    RestoreResult *r_;
    bool stopped_ = false;
    // Steps the module has answered, whether it took or refused them.
    int done_ = 0;
    connection::Error refusal_;
};

} // namespace

// The result is returned in every case, and the caller judges it by error and interrupted. Errors
// rank in this order: a failed write, a failed read-back, a value that reads back differently, a
// refused value. Any of them, or an interruption, ends the job before the restart, so the module
// is not restarted with a half-written set.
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
    r.clone = !options.fromEdits && file.moduleId != module.moduleId; // edits are for the module at hand
    if (r.clone)
        say(QStringLiteral("the file is from module ID %1, this is module ID %2: cloning its settings onto this module")
                .arg(file.moduleId)
                .arg(module.moduleId));

    // The module comes first and the file second, so a change runs from the value held to the
    // value wanted.
    const QVector<Change> plan = backup::Differences(module, file, options.withComm);
    if (!options.withComm) {
        // The plan above leaves the communication settings out, so a second comparison includes
        // them, only to report those that differ and stay unwritten.
        for (const Change &ch : backup::Differences(module, file, true)) {
            if (ch.setting->comm)
                r.commLeft.append(ch);
        }
    }
    r.commSkipped = int(r.commLeft.size());
    for (const Change &ch : plan)
        r.steps.append({ch, StepState::Planned, 0, 0});
    // The line for the early returns below, from the settings the module held when it was read; it
    // is worked out again after the writes.
    r.after = LineOf(module, c.settings());

    // An empty plan does not end the job when a restart is wanted: the code then runs on with no
    // steps, so nothing is written or read back and only the restart is sent. A dry run returns
    // from inside this block in every case.
    if (options.dryRun || plan.isEmpty()) {
        if (plan.isEmpty())
            say(r.commLeft.isEmpty()
                    ? (options.fromEdits ? QStringLiteral("nothing to write: the module holds these values already")
                                         : QStringLiteral("nothing to write: the module holds the file's settings"))
                    : (options.fromEdits
                           ? QStringLiteral("nothing else to write: the channel and relay settings hold these values")
                           : QStringLiteral("nothing else to write: the channel and relay settings match the file's")));
        else
            for (const QString &line : PlanLines(r.steps))
                say(line);
        if (!r.commLeft.isEmpty())
            say(CommLeftText(r));
        if (options.dryRun) {
            say(QStringLiteral("dry run: nothing written"));
            return r;
        }
        if (!options.restart)
            return r;
    }

    Writer writer(c, module, options, say, step, &r);
    writer.run();
    connection::Error readBackError;
    // After an interruption nothing more is sent, and the written steps stay unverified. After a
    // failed write the read-back still runs, so the values written before the failure are checked.
    if (!r.interrupted)
        ReadBack(c, r.steps, &readBackError);
    // An error from the writing is the earlier cause and is not replaced by one from the
    // read-back.
    if (r.error.kind == connection::Failure::None && readBackError.kind != connection::Failure::None) {
        r.error = connection::InContext(
            readBackError, QStringLiteral("reading the written values back from station %1").arg(c.settings().station));
    }
    if (r.error.kind == connection::Failure::None) {
        // The first mismatch becomes the error text; the summary lists them all.
        for (const RestoreStep &s : r.steps) {
            if (s.state == StepState::Mismatch) {
                r.error.kind = items::Mismatch;
                r.error.message = QStringLiteral("%1 reads back as %2, not %3")
                                      .arg(s.change.item())
                                      .arg(backup::Text(*s.change.setting, s.readBack))
                                      .arg(s.change.toText);
                break;
            }
        }
    }
    // Refusals come last because the rest of the plan was still written and checked; they matter
    // only if nothing worse happened.
    if (r.error.kind == connection::Failure::None)
        r.error = writer.refusal();
    if (r.error.kind != connection::Failure::None || r.interrupted)
        return r;

    bool commWritten = false;
    // Looking at the plan is enough here: a step that failed, was refused or read back wrong has
    // already ended the job above.
    for (const RestoreStep &s : r.steps) {
        commWritten = commWritten || s.change.setting->comm;
    }
    // The module's line after a restart: the communication settings it now holds.
    Document now = module;
    // Lays the written values over a copy of what was read, which saves another read. If the
    // address went from 1 to 5, LineOf then gives station 5, with rate, parity and stop bits taken
    // from the values beside it.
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
        if (!c.write(module::reg::Restart, module::kRestartCode, &e) && !connection::Unanswered(e.kind)) {
            r.error =
                connection::InContext(e, QStringLiteral("sending the restart to station %1").arg(c.settings().station));
            return r;
        }
        // Also set when the restart write got no answer, since the module may go down before it
        // replies. It means the restart was sent, not that the module is back; VerifyAfterRestart
        // finds that out.
        r.restarted = true;
    }
    return r;
}

// Needs a result whose after line is set, as Restore leaves it. It opens its own connection there,
// because the module may now have another station, rate or parity than before. False comes with
// r->error set.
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
        // Cleared on each turn, so the error reported at the end is that of the last attempt.
        e = connection::Error();
        if (c.read(module::reg::HardwareId, 1, &id, &e))
            break;
        // Only silence is worth another try. The deadline is checked after a failed read, so the
        // module is asked at least once.
        if (!connection::Unanswered(e.kind) || deadline.hasExpired()) {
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
    // Compares the whole module again, not just the written steps, so a value that changed during
    // the restart shows up too. With withComm off, the communication settings left alone are not
    // held against it.
    r->afterRestart = backup::Differences(module, file, options.withComm);
    if (!r->afterRestart.isEmpty()) {
        r->error.kind = items::Mismatch;
        r->error.message =
            (options.fromEdits ? QStringLiteral("after the restart %1 settings differ from the values written")
                               : QStringLiteral("after the restart %1 settings differ from the file"))
                .arg(r->afterRestart.size());
        for (const Change &ch : r->afterRestart)
            say((options.fromEdits ? QStringLiteral("differs after the restart: %1 is %2, %3 was written")
                                   : QStringLiteral("differs after the restart: %1 is %2, the file says %3"))
                    .arg(ch.item(), ch.fromText, ch.toText));
        return false;
    }
    say((options.fromEdits
             ? QStringLiteral("restarted: the module answers on %1 at station %2, and holds the values written")
             : QStringLiteral("restarted: the module answers on %1 at station %2, and holds the file's settings"))
            .arg(connection::Describe(r->after))
            .arg(r->after.station));
    return true;
}

QStringList Summary(const RestoreResult &r)
{
    QStringList verified, written, mismatched, refused, failed, notWritten;
    for (const RestoreStep &s : r.steps) {
        switch (s.state) {
        case StepState::Verified:
            verified << ChangeText(s.change);
            break;
        case StepState::Written:
            written << ChangeText(s.change);
            break;
        case StepState::Mismatch:
            mismatched << QStringLiteral("%1 (reads back as %2)")
                              .arg(ChangeText(s.change), backup::Text(*s.change.setting, s.readBack));
            break;
        case StepState::Refused:
            refused << QStringLiteral("%1: %2").arg(ChangeText(s.change), connection::ExceptionText(s.exceptionCode));
            break;
        case StepState::Failed:
            failed << ChangeText(s.change);
            break;
        // Planned steps are those of a dry run, which wrote nothing, so they belong with the ones
        // that were not reached.
        case StepState::NotWritten:
        case StepState::Planned:
            notWritten << ChangeText(s.change);
            break;
        }
    }
    QStringList out;
    auto section = [&out](const QString &title, const QStringList &lines) {
        // A heading appears only when it has lines under it.
        if (lines.isEmpty())
            return;
        out << QStringLiteral("%1 (%2):").arg(title).arg(lines.size());
        for (const QString &l : lines)
            out << QStringLiteral("  ") + l;
    };
    section(QStringLiteral("written and verified"), verified);
    section(QStringLiteral("written, not verified"), written);
    section(QStringLiteral("written, but the module holds another value"), mismatched);
    section(QStringLiteral("refused by the module (it answered with an exception and kept its value)"), refused);
    section(QStringLiteral("write not confirmed (no answer; the module may or may not have taken it)"), failed);
    section(QStringLiteral("not written"), notWritten);
    const QString left = CommLeftText(r);
    if (!left.isEmpty())
        out << left;
    return out;
}

RestoreCounts Counts(const RestoreResult &r)
{
    RestoreCounts n;
    // Each step adds to one of the counts below, with Planned under notWritten as in Summary, so
    // together they add up to planned.
    n.planned = int(r.steps.size());
    for (const RestoreStep &s : r.steps) {
        switch (s.state) {
        case StepState::Verified:
            ++n.verified;
            break;
        case StepState::Written:
            ++n.written;
            break;
        case StepState::Mismatch:
            ++n.mismatched;
            break;
        case StepState::Refused:
            ++n.refused;
            break;
        case StepState::Failed:
            ++n.unconfirmed;
            break;
        case StepState::NotWritten:
        case StepState::Planned:
            ++n.notWritten;
            break;
        }
    }
    return n;
}

// The first part is given even when it is zero, the others only when they count something. Five
// steps with three verified, one refused and one not written give "restore incomplete: 3 of 5
// values written and verified, 1 refused by the module, 1 not written".
QString IncompleteText(const RestoreResult &r)
{
    const RestoreCounts n = Counts(r);
    QStringList parts{
        QStringLiteral("%1 of %2 written and verified").arg(n.verified).arg(Plural(n.planned, "value", "values"))};
    auto add = [&parts](int count, const char *what) {
        if (count)
            parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(what));
    };
    add(n.written, "written, not verified");
    add(n.mismatched, "written, reading back another value");
    add(n.refused, "refused by the module");
    add(n.unconfirmed, "not confirmed");
    add(n.notWritten, "not written");
    return QStringLiteral("restore incomplete: ") + parts.join(QStringLiteral(", "));
}

QString CommLeftText(const RestoreResult &r)
{
    // Empty text tells the caller that there is nothing to report; Summary then adds no line.
    if (r.commLeft.isEmpty())
        return {};
    QStringList changes;
    for (const Change &ch : r.commLeft)
        changes << QStringLiteral("%1 %2 → %3").arg(ch.item(), ch.fromText, ch.toText);
    const int n = int(r.commLeft.size());
    // All three texts go in with a single arg() call, so a percent sign followed by a digit in a
    // change's text is not taken for a placeholder.
    return QStringLiteral("%1 %2 (--with-comm writes them): %3")
        .arg(Plural(n, "communication setting", "communication settings"),
             QLatin1String(n == 1 ? "differs and is left as it is" : "differ and are left as they are"),
             changes.join(QStringLiteral(", ")));
}

} // namespace whole
