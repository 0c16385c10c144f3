// corvane-cli read ITEM...
#include "cli/commands/commands.h"
#include "items/reads.h"
#include "cli/output/progress.h"

namespace commands {

namespace {

// Registers the read command. Its runner turns the selectors into targets, opens the connection,
// reads the targets and prints the rows, then takes the exit status from the first error among
// them. ToQt carries the standard strings filled by the option parser over to the Qt strings the
// selector parser takes.
QStringList ToQt(const std::vector<std::string> &v)
{
    QStringList out;
    for (const std::string &s : v)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

Runner AddRead(CLI::App &app, Globals &g)
{
    // The parser writes into this vector after AddRead has returned, so it lives on the heap and
    // the runner shares it.
    auto selectors = std::make_shared<std::vector<std::string>>();
    CLI::App *sub = app.add_subcommand("read", "Read items and show them as the window does, with the raw registers");
    sub->add_option("ITEM", *selectors, "Items: NAME (every channel or relay), NAME:N, NAME:FIRST-LAST, or all")
        ->required();
    sub->footer(
        "Items read from contiguous registers go out as one request per run.\n"
        "\n"
        "Examples:\n"
        "  corvane-cli --port /dev/ttyUSB0 read all\n"
        "  corvane-cli --port COM3 --baud 115200 --parity even --station 7 read temp k:1-4 baud\n"
        "  corvane-cli --tcp 192.168.1.20 --station 3 read --json temp:5 raw:5\n"
        "  corvane-cli --port /dev/ttyUSB0 read --quiet temp:1");
    return [&g, selectors]() {
        QVector<items::Target> targets;
        QString why;
        // Selectors are parsed before the connection is opened, so a mistyped one is reported
        // without touching the line.
        if (!items::ParseReadSelectors(ToQt(*selectors), &targets, &why))
            return Fail({output::Usage, 0, why});
        int exitCode = 0;
        const std::unique_ptr<connection::Connection> c = OpenConnection(g, &exitCode);
        if (!c)
            return exitCode;
        QVector<items::Row> rows;
        {
            // The inner block ends the progress display before the rows are printed.
            output::Progress progress(QStringLiteral("reading"));
            rows = items::ReadTargets(*c, targets, [&progress](int done, int total) { progress.update(done, total); });
        }
        output::PrintRead(c->settings(), rows, g.format());
        // An error in a row does not hold back the printing above; it counts towards the exit
        // status.
        return output::ExitStatus(items::FirstError(rows).kind);
    };
}

} // namespace commands
