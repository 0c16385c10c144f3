// corvane-cli --complete WHAT: the words the bash completion offers, from the
// tool's own tables, so the completion script holds no copy of them. Not in
// --help: it is for the completion script only.
#include "cli/commands/commands.h"

#include "items/itemtable.h"
#include "module/registers.h"
#include "serial/porttable.h"

namespace commands {

namespace {

// "k:" offers k:1 … k:12 and the whole range k:1-12; relays likewise.
QStringList Selectors(const items::Item &item)
{
    const QString name = QString::fromLatin1(item.name);
    const int n = items::IndexCount(item);
    QStringList out;
    if (item.scope == items::Scope::Module)
        return out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("%1:%2").arg(name).arg(i);
    out << QStringLiteral("%1:1-%2").arg(name).arg(n);
    return out;
}

} // namespace

int RunComplete(const QStringList &args, const QStringList &commands)
{
    const QString what = args.value(0);
    const QString word = args.value(1);
    QStringList out;
    if (what == QLatin1String("commands")) {
        out = commands;
    } else if (what == QLatin1String("items") || what == QLatin1String("readable")
               || what == QLatin1String("writable")) {
        // With a ':' in the word, the channel or relay forms of its item.
        const items::Item *named =
            word.contains(QLatin1Char(':')) ? items::FindItem(word.section(QLatin1Char(':'), 0, 0)) : nullptr;
        for (const items::Item &item : items::Items()) {
            if ((what == QLatin1String("readable") && !item.readable)
                || (what == QLatin1String("writable") && !item.writable))
                continue;
            if (named)
                out << (named == &item ? Selectors(item) : QStringList());
            else
                out << QString::fromLatin1(item.name);
        }
        if (!named && what == QLatin1String("readable"))
            out << QStringLiteral("all");
    } else if (what == QLatin1String("values")) {
        // The entries of a list item ("input-type:3" names input-type).
        if (const items::Item *item = items::FindItem(word.section(QLatin1Char(':'), 0, 0))) {
            out = items::EntriesOf(*item);
            if (item->form == items::Form::Switch)
                out = QStringList{QStringLiteral("on"), QStringLiteral("off")};
        }
    } else if (what == QLatin1String("option")) {
        if (word == QLatin1String("--baud") || word == QLatin1String("-b"))
            out = module::BaudRateEntries();
        else if (word == QLatin1String("--parity"))
            out = QStringList{QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd")};
        else if (word == QLatin1String("--stop"))
            out = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    } else if (what == QLatin1String("ports")) {
        const QStringList table = PortTable();
        for (int i = 0; i < table.size(); ++i) {
            if (!table.at(i).isEmpty())
                out << QStringLiteral("COM%1").arg(i + 1) << table.at(i);
        }
    } else {
        output::PrintErr(
            QStringLiteral("--complete takes commands, items, readable, writable, values ITEM, option "
                           "OPTION or ports"));
        return output::ExitStatus(output::Usage);
    }
    if (!out.isEmpty())
        output::PrintOut(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

} // namespace commands
