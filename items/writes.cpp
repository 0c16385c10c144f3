/*
 * Sets one item to one value on one or more channels or relays, and can read the result back.
 * PlanWrite checks the targets, converts the text to a register word and groups the targets into
 * requests without touching the connection. RunWrite sends those requests, notes failures by
 * register address and builds one row per target. With verify it then reads the written registers
 * through ReadTargets and compares words. WriteSelector chains parsing, planning and running, and
 * stops at the first refusal.
 */
#include "items/writes.h"

#include "items/reads.h"
#include "items/values.h"

#include <QHash>

namespace items {

using connection::Error;
using connection::Failure;

namespace {

// Every channel of one bulk item, channel 1 first: the module's run of twelve.
bool WholeRun(const QVector<Target> &targets, int from, int *length)
{
    const Item *item = targets.at(from).item;
    // A run starts at channel 1, index 0; a bulk write can't begin in the middle.
    if (!item->bulk || targets.at(from).index != 0)
        return false;
    const int n = IndexCount(*item);
    // Keeps the at() calls below inside the list.
    if (from + n > targets.size())
        return false;
    for (int i = 0; i < n; ++i) {
        // The targets must be in ascending order without gaps. The same channels in another order
        // are written one by one.
        if (targets.at(from + i).item != item || targets.at(from + i).index != i)
            return false;
    }
    *length = n;
    return true;
}

} // namespace

bool PlanWrite(const QVector<Target> &targets, const QString &value, WritePlan *plan, Error *error)
{
    // Has to precede first(), which needs a non-empty list.
    if (targets.isEmpty()) {
        *error = Error{Refused, 0, QStringLiteral("nothing to write")};
        return false;
    }
    const Item *item = targets.first().item;
    for (const Target &t : targets) {
        // Comparing pointers is enough, since items come from the one static table. A single word
        // is computed for the plan, so a second item could need a different one.
        if (t.item != item) {
            *error = Error{Refused, 0,
                           QStringLiteral("one write sets one item; got %1 and %2")
                               .arg(QLatin1String(item->name), QLatin1String(t.item->name))};
            return false;
        }
    }
    QString why;
    const std::optional<quint16> word = WriteWord(*item, value, &why);
    if (!word) {
        *error = Error{Refused, 0, why};
        return false;
    }
    // The plan is filled after the checks, so a refused write leaves the caller's plan unchanged.
    plan->targets = targets;
    plan->word = *word;
    plan->requests.clear();
    // Each branch advances i itself. All twelve channels of a bulk item become one request of
    // twelve words; channels 2 to 4 become three requests of one word.
    for (int i = 0; i < targets.size();) {
        int length = 0;
        if (WholeRun(targets, i, &length)) {
            // Each register of the run gets the same word, beginning at channel 1's address.
            plan->requests << WriteRequest{RegisterOf(*item, 0), QVector<quint16>(length, *word)};
            i += length;
        } else {
            plan->requests << WriteRequest{RegisterOf(*item, targets.at(i).index), {*word}};
            ++i;
        }
    }
    return true;
}

QVector<WriteRow> RunWrite(connection::Connection &c, const WritePlan &plan, bool verify)
{
    const QString station = QStringLiteral("to station %1").arg(c.settings().station);
    QHash<quint16, Error> failed;
    Error fatal;
    for (const WriteRequest &r : plan.requests) {
        // Starting from fatal gives the requests that are no longer sent the error that stopped
        // the write.
        Error e = fatal;
        if (fatal.kind == Failure::None) {
            const bool ok =
                r.words.size() == 1 ? c.write(r.address, r.words.first(), &e) : c.writeMany(r.address, r.words, &e);
            if (ok)
                continue;
            // An exception refuses this request alone and the later ones are still sent; any other
            // failure ends the sending.
            if (e.kind != Failure::Exception)
                fatal = e;
        }
        // A failed run fails each register it covers, so each of its targets finds the error by
        // address.
        for (int i = 0; i < r.words.size(); ++i)
            failed.insert(quint16(r.address + i), e);
    }

    QVector<WriteRow> rows;
    QVector<Target> written;
    for (const Target &t : plan.targets) {
        WriteRow row;
        row.target = t;
        row.word = plan.word;
        // A write-only item has no text to show, except for a switch.
        row.text = t.item->readable || t.item->form == Form::Switch ? ReadText(*t.item, plan.word) : QString();
        const quint16 address = RegisterOf(*t.item, t.index);
        if (failed.contains(address)) {
            row.error = connection::InContext(failed.value(address),
                                              QStringLiteral("writing %1 %2").arg(Where(*t.item, t.index), station));
        } else {
            row.ok = true;
            written << t;
        }
        rows << row;
    }
    // The test for written targets also guards first(). Checking one item is enough, as PlanWrite
    // admits just one. Without a read back, rows stay ok with verified unset.
    if (!verify || written.isEmpty() || !plan.targets.first().item->readable)
        return rows;

    // Only targets whose write succeeded are read, after the last write has been sent.
    const QVector<Row> back = ReadTargets(c, written);
    int k = 0;
    for (WriteRow &row : rows) {
        if (!row.ok)
            continue;
        // back has one row per written target in the same order, so k moves on for ok rows only.
        // Advancing it for a failed row would pair the wrong channels.
        const Row &b = back.at(k++);
        if (!b.ok) {
            // The write was accepted but couldn't be confirmed, so the row fails with the read's
            // error.
            row.ok = false;
            row.error = b.error;
            continue;
        }
        row.readBack = b.raw;
        // The words are compared, not the texts: two list codes without an entry would both show
        // as empty.
        if (b.raw == row.word) {
            row.verified = true;
        } else {
            row.ok = false;
            row.error = Error{Mismatch, 0,
                              QStringLiteral("%1 reads back %2 after writing %3")
                                  .arg(Where(*row.target.item, row.target.index), b.text, row.text)};
        }
    }
    return rows;
}

bool WriteSelector(connection::Connection &c, const QString &selector, const QString &value, bool verify,
                   QVector<WriteRow> *rows, Error *error)
{
    QVector<Target> targets;
    QString why;
    // "all" parses here, but PlanWrite then refuses it because it names more than one item.
    if (!ParseSelectors({selector}, &targets, &why)) {
        *error = Error{Refused, 0, why};
        return false;
    }
    WritePlan plan;
    if (!PlanWrite(targets, value, &plan, error))
        return false;
    *rows = RunWrite(c, plan, verify);
    return true;
}

Error FirstError(const QVector<WriteRow> &rows)
{
    // Rows follow the targets' order, so this is the first failed target, not necessarily the
    // earliest failure in time.
    for (const WriteRow &r : rows) {
        if (!r.ok)
            return r.error;
    }
    return {};
}

} // namespace items
