// corvane-cli items
#include "cli/commands/commands.h"
#include "items/itemtable.h"

#include <QJsonArray>

namespace commands {

// Registers the items command and hands back the runner that prints the item table, as bare names
// one a line or as one JSON object with a record per item. The runner works from the table and
// opens no connection, so it needs no module attached.
Runner AddItems(CLI::App &app, Globals &g)
{
    CLI::App *sub = app.add_subcommand("items", "List the item names, one a line (for shell completion)");
    sub->footer(
        "Example:\n"
        "  corvane-cli items");
    // g is held by reference, so the runner sees the options as they stand when it runs, and g has
    // to outlive it.
    return [&g]() {
        if (!g.json) {
            output::PrintOut(items::ItemNames().join(QLatin1Char('\n')) + QLatin1Char('\n'));
            return 0;
        }
        QJsonArray list;
        for (const items::Item &item : items::Items()) {
            // A scope that is neither Module nor Channel comes out as "relay", so a new scope
            // needs a branch of its own here.
            QJsonObject o{{QStringLiteral("item"), QLatin1String(item.name)},
                          {QStringLiteral("scope"), item.scope == items::Scope::Module    ? QStringLiteral("module")
                                                    : item.scope == items::Scope::Channel ? QStringLiteral("channel")
                                                                                          : QStringLiteral("relay")},
                          {QStringLiteral("count"), items::IndexCount(item)},
                          {QStringLiteral("readable"), item.readable},
                          {QStringLiteral("writable"), item.writable}};
            // An item without entries gets no "entries" key rather than an empty array.
            const QStringList entries = items::EntriesOf(item);
            if (!entries.isEmpty())
                o.insert(QStringLiteral("entries"), QJsonArray::fromStringList(entries));
            list.append(o);
        }
        output::PrintJson(QJsonObject{{QStringLiteral("items"), list}});
        return 0;
    };
}

} // namespace commands
