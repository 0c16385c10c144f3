// corvane-cli items
#include "cli/commands/commands.h"
#include "master/itemtable.h"

namespace commands {

Runner AddItems(CLI::App &app, Globals &)
{
    CLI::App *sub = app.add_subcommand("items", "List the item names, one a line (for shell completion)");
    sub->footer(
        "Example:\n"
        "  corvane-cli items");
    return []() {
        output::PrintOut(items::ItemNames().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return 0;
    };
}

} // namespace commands
