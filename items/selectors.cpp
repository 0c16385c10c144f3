/*
 * Expands selector texts into targets, each a table item with a 0-based index. ParseSelectors runs
 * each text through ParseOne, which appends to a shared list, and then removes repeats. Names and
 * index ranges are checked against the item table, so a target that comes out has a valid item and
 * an index within its count.
 */
#include "items/selectors.h"

#include <QRegularExpression>

namespace items {

namespace {

QString ScopeWord(const Item &item)
{
    return item.scope == Scope::Relay ? QStringLiteral("relays") : QStringLiteral("channels");
}

bool ParseOne(const QString &selector, QVector<Target> *out, QString *error)
{
    if (selector == QLatin1String("all")) {
        *out << AllReadable();
        return true;
    }
    // The \z refuses a trailing newline, which $ would let through. Three digits at most keep
    // toInt from overflowing.
    static const QRegularExpression form(QStringLiteral("^([a-z-]+)(?::([0-9]{1,3})(?:-([0-9]{1,3}))?)?\\z"));
    const QRegularExpressionMatch m = form.match(selector);
    const Item *item = m.hasMatch() ? FindItem(m.captured(1)) : nullptr;
    if (!item) {
        const QString name = selector.section(QLatin1Char(':'), 0, 0);
        // Two mistakes are told apart here: "temq:3" has an unknown name, while "temp:x" has a
        // known name and a malformed number.
        if (!FindItem(name)) {
            *error = QStringLiteral("unknown item %1 (corvane-cli items lists them)").arg(name);
            return false;
        }
        *error = QStringLiteral("%1: expected NAME, NAME:N or NAME:FIRST-LAST").arg(selector);
        return false;
    }
    const int count = IndexCount(*item);
    // Without a number the whole scope is taken; for a module item that is just index 0.
    int first = 0, last = count - 1;
    if (m.hasCaptured(2)) {
        if (item->scope == Scope::Module) {
            *error = QStringLiteral("%1 belongs to the module; it has no channel or relay number")
                         .arg(QLatin1String(item->name));
            return false;
        }
        // From 1-based to 0-based: "k:1-4" gives 0 to 3, "k:3" gives 2 to 2, and "k:0" gives -1
        // and is refused below.
        first = m.captured(2).toInt() - 1;
        last = m.hasCaptured(3) ? m.captured(3).toInt() - 1 : first;
        if (first < 0 || last >= count || first > last) {
            *error = QStringLiteral("%1 has %2 1 to %3, got %4")
                         .arg(QLatin1String(item->name), ScopeWord(*item))
                         .arg(count)
                         .arg(selector.section(QLatin1Char(':'), 1));
            return false;
        }
    }
    for (int i = first; i <= last; ++i)
        *out << Target{item, i};
    return true;
}

} // namespace

QVector<Target> AllReadable()
{
    QVector<Target> all;
    for (const Item &item : Items()) {
        // Write-only items are skipped, so "all" can always be used for a read.
        if (!item.readable)
            continue;
        for (int i = 0; i < IndexCount(item); ++i)
            all << Target{&item, i};
    }
    return all;
}

bool ParseSelectors(const QStringList &selectors, QVector<Target> *targets, QString *error)
{
    // Parsed into a local list first, so a bad selector leaves *targets as it was.
    QVector<Target> parsed;
    for (const QString &selector : selectors) {
        if (!ParseOne(selector, &parsed, error))
            return false;
    }
    targets->clear();
    for (const Target &t : parsed) {
        // The first mention keeps its place: "temp:3" followed by "temp" puts channel 3 first,
        // then the other channels in order.
        if (!targets->contains(t))
            targets->append(t);
    }
    return true;
}

} // namespace items
