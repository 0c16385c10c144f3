// corvane-cli write ITEM VALUE
#include "cli/commands/commands.h"
#include "master/values.h"
#include "master/writes.h"

namespace commands {

Runner AddWrite(CLI::App &app, Globals &g)
{
    auto selector = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    auto noVerify = std::make_shared<bool>(false);
    CLI::App *sub =
        app.add_subcommand("write", "Write one item (one channel, a range or all of them) and read it back");
    sub->add_option("ITEM", *selector, "The item: NAME, NAME:N or NAME:FIRST-LAST")->required();
    sub->add_option("VALUE", *value, "What the window's box or list takes: a number, a list entry or its position")
        ->required();
    sub->add_flag("--no-verify", *noVerify, "Do not read the registers back");
    sub->footer(
        "The value is checked by the window's rules before anything is sent. A write\n"
        "to all twelve channels of k, b, error-output, enable or input-type is one\n"
        "function-16 request. Lists take the entry (\"4~20mA\", \"EVEN\", \"9600\") or its\n"
        "position (a number, or #N where the entries are numbers themselves).\n"
        "\n"
        "Examples:\n"
        "  corvane-cli --port /dev/ttyUSB0 write k:1-12 1000\n"
        "  corvane-cli --port /dev/ttyUSB0 write input-type:3 4~20mA\n"
        "  corvane-cli --port /dev/ttyUSB0 write offset:2 -1.5\n"
        "  corvane-cli --port /dev/ttyUSB0 write parity EVEN   (takes effect at restart)\n"
        "  corvane-cli --port /dev/ttyUSB0 write relay:2 on");
    return [&g, selector, value, noVerify]() {
        QVector<items::Target> targets;
        QString why;
        if (!items::ParseSelectors({QString::fromStdString(*selector)}, &targets, &why))
            return Fail({connection::ErrorKind::Usage, 0, why});
        items::WritePlan plan;
        connection::Error e;
        if (!items::PlanWrite(targets, QString::fromStdString(*value), &plan, &e))
            return Fail(e);
        int exitCode = 0;
        const std::unique_ptr<connection::Connection> c = OpenConnection(g, &exitCode);
        if (!c)
            return exitCode;
        const QVector<items::WriteRow> rows = items::RunWrite(*c, plan, !*noVerify);
        output::PrintWrite(c->settings(), rows, !*noVerify, g.format());
        return connection::ExitCode(items::FirstError(rows).kind);
    };
}

} // namespace commands
