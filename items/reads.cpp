/*
 * Turns targets into register reads and the answers back into one row per target. Targets become
 * addresses, addresses become sorted runs, and each run is one request whose words or error go
 * into two hashes keyed by register address. Rows are then assembled from the hashes in the
 * targets' order, so the order on the wire doesn't matter to the caller. The selector functions
 * put parsing in front of this and refuse bad input before the connection is used.
 */
#include "items/reads.h"

#include "items/values.h"

#include <QHash>
#include <algorithm>

namespace items {

using connection::Error;
using connection::Failure;

QVector<Run> PlanRuns(QVector<quint16> addresses, int maxCount)
{
    // Sorting must come first: std::unique drops adjacent duplicates only, and the loop below
    // extends just the last run.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    QVector<Run> runs;
    for (quint16 a : addresses) {
        if (!runs.isEmpty()) {
            Run &last = runs.last();
            // Compared as int so that the sum can't wrap past 65535. With maxCount 2, addresses
            // 10, 11, 12 and 20 give the runs 10 (2 registers), 12 (1) and 20 (1).
            if (int(a) == int(last.address) + last.count && last.count < maxCount) {
                ++last.count;
                continue;
            }
        }
        runs.append(Run{a, 1});
    }
    return runs;
}

namespace {

const Item &InputTypeItem()
{
    // Searched once; the pointer stays good because the table is static.
    static const Item *item = [] {
        for (const Item &i : Items()) {
            if (i.form == Form::InputType)
                return &i;
        }
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<const Item *>(nullptr);
    }();
    Q_ASSERT(item);
    return *item;
}

} // namespace

QVector<quint16> RegistersFor(const QVector<Target> &targets)
{
    QVector<quint16> addresses;
    for (const Target &t : targets) {
        addresses << RegisterOf(*t.item, t.index);
        // A raw value can't be shown without its channel's input type, so that register is read
        // too. Repeated addresses are harmless here, as PlanRuns removes them.
        if (t.item->form == Form::RawByType)
            addresses << RegisterOf(InputTypeItem(), t.index);
    }
    return addresses;
}

QVector<Row> ReadTargets(connection::Connection &c, const QVector<Target> &targets, const Progress &progress)
{
    return ReadTargets(c, targets, progress, {});
}

QVector<Row> ReadTargets(connection::Connection &c, const QVector<Target> &targets, const Progress &progress,
                         const std::function<bool()> &cancelled)
{
    const QVector<Run> runs = PlanRuns(RegistersFor(targets));
    QHash<quint16, quint16> values;
    QHash<quint16, Error> failed;
    Error fatal;
    int done = 0;
    for (const Run &run : runs) {
        // Not asked again after a fatal error, so the first cause is the one the remaining rows
        // report.
        if (fatal.kind == Failure::None && cancelled && cancelled())
            fatal = Error{Cancelled, 0, QStringLiteral("cancelled")};
        if (fatal.kind == Failure::None) {
            QVector<quint16> v;
            Error e;
            if (c.read(run.address, run.count, &v, &e)) {
                for (int i = 0; i < run.count; ++i)
                    values.insert(quint16(run.address + i), v.at(i));
            } else {
                // An exception concerns this run alone and the next run is still tried. Any other
                // failure becomes fatal and stops further requests.
                if (e.kind != Failure::Exception)
                    fatal = e;
                for (int i = 0; i < run.count; ++i)
                    failed.insert(quint16(run.address + i), e);
            }
        } else {
            // Skipped runs still record an error for each address, so every planned address ends
            // up in one of the two hashes.
            for (int i = 0; i < run.count; ++i)
                failed.insert(quint16(run.address + i), fatal);
        }
        // Skipped runs count as done too, so progress reaches the total after a cancel or a lost
        // connection.
        ++done;
        if (progress)
            progress(done, int(runs.size()));
    }

    const QString station = QStringLiteral("from station %1").arg(c.settings().station);
    QVector<Row> rows;
    for (const Target &t : targets) {
        Row row;
        row.item = t.item;
        row.index = t.index;
        const quint16 address = RegisterOf(*t.item, t.index);
        // The item's own register comes first and the input type second; at(1) below relies on
        // this order.
        QVector<quint16> needed{address};
        if (t.item->form == Form::RawByType)
            needed << RegisterOf(InputTypeItem(), t.index);
        bool ok = true;
        for (quint16 a : needed) {
            // The first missing register decides the row's error, so a raw value fails when its
            // input type couldn't be read, even if its own register was.
            if (!values.contains(a)) {
                row.error = connection::InContext(
                    failed.value(a), QStringLiteral("reading %1 %2").arg(Where(*t.item, t.index), station));
                ok = false;
                break;
            }
        }
        if (ok) {
            row.raw = values.value(address);
            int inputType = -1;
            // The type code is taken from the low byte of the register: 0x0103 would give code 3.
            // Other forms leave inputType at -1.
            if (t.item->form == Form::RawByType)
                inputType = module::InputTypePosition(quint8(values.value(needed.at(1)) & 0xFF));
            row.text = ReadText(*t.item, row.raw, inputType);
            row.ok = true;
        }
        rows << row;
    }
    return rows;
}

bool ParseReadSelectors(const QStringList &selectors, QVector<Target> *targets, QString *error)
{
    if (!ParseSelectors(selectors, targets, error))
        return false;
    // Write-only items get here by name only, since "all" leaves them out. On this failure
    // *targets is already filled, so callers must go by the return value.
    for (const Target &t : *targets) {
        if (!t.item->readable) {
            *error = QStringLiteral("%1 is write only").arg(QLatin1String(t.item->name));
            return false;
        }
    }
    return true;
}

bool ReadSelectors(connection::Connection &c, const QStringList &selectors, QVector<Row> *rows, Error *error,
                   const Progress &progress)
{
    // *rows is left untouched when the selectors are refused.
    QVector<Target> targets;
    QString why;
    if (!ParseReadSelectors(selectors, &targets, &why)) {
        *error = Error{Refused, 0, why};
        return false;
    }
    *rows = ReadTargets(c, targets, progress);
    return true;
}

Error FirstError(const QVector<Row> &rows)
{
    for (const Row &r : rows) {
        if (!r.ok)
            return r.error;
    }
    return {};
}

} // namespace items
