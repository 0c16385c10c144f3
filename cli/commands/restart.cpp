// corvane-cli restart
#include "cli/commands/commands.h"

#include "module/registers.h"
#include "whole/restartline.h"

namespace commands {

// Registers the restart command. Its runner opens the connection, reads the line settings the
// module has stored, sends the restart code and prints the outcome, with the stored settings when
// they differ from the ones in use. The read has to come before the write, since the module may
// answer at other settings once it has restarted.
Runner AddRestart(CLI::App &app, Globals &g)
{
    CLI::App *sub = app.add_subcommand("restart", "Restart the module; stored line settings and address take effect");
    sub->footer(
        "Sends the restart code to register 0x0025. A written address, baud rate,\n"
        "parity or stop bits counts from the restart on: when the module holds other\n"
        "line settings than the ones it was reached with, the restart says which and\n"
        "prints the command line that reaches it now.\n"
        "\n"
        "Examples:\n"
        "  corvane-cli --port /dev/ttyUSB0 restart\n"
        "  corvane-cli --tcp 10.0.0.5:502 --station 4 restart");
    return [&g]() {
        int exitCode = 0;
        const std::unique_ptr<connection::Connection> c = OpenConnection(g, &exitCode);
        if (!c)
            return exitCode;
        connection::Error e;
        if (!RefuseThroughHolder(QStringLiteral("the restart"), &e))
            return Fail(e);
        // What the module holds now takes effect at the restart; a module
        // that does not tell is restarted all the same.
        connection::Settings after;
        const bool known = whole::StoredLine(*c, &after, &e);
        // A failed read above may have left its error in e; without this reset a restart that went
        // out well would be reported as failed.
        e = connection::Error();
        if (!c->write(module::reg::Restart, module::kRestartCode, &e))
            e = connection::InContext(e,
                                      QStringLiteral("sending the restart to station %1").arg(c->settings().station));
        // What after holds counts only if the read succeeded; otherwise the null pointer below
        // says there is no move to report.
        const bool moves = known && whole::LineDiffers(c->settings(), after);
        output::PrintCommand(c->settings(), QStringLiteral("restart"), e, g.format(), moves ? &after : nullptr);
        return output::ExitStatus(e.kind);
    };
}

} // namespace commands
