// corvane-cli ports
#include "cli/commands/commands.h"

#include "serial/porttable.h"

#include <QJsonArray>

namespace commands {

// Registers the ports command, whose runner walks the port table once, building the plain text and
// the JSON list side by side, and prints one of them. A port's name comes from its place in the
// table.
Runner AddPorts(CLI::App &app, Globals &g)
{
    CLI::App *sub = app.add_subcommand("ports", "List the port table: COMn and its device");
    sub->footer(
        "The table is CORVANE_PORTS (device paths separated by ':') when it is set,\n"
        "else the host's serial ports in natural order, as in the window.\n"
        "\n"
        "Examples:\n"
        "  corvane-cli ports\n"
        "  CORVANE_PORTS=/dev/ttyUSB0:/dev/ttyUSB1 corvane-cli ports --quiet");
    return [&g]() {
        const QStringList table = PortTable();
        QString out;
        QJsonArray ports;
        for (int i = 0; i < table.size(); ++i) {
            // An empty entry is skipped but keeps its number: a table of A, empty, B lists COM1
            // and COM3.
            if (table.at(i).isEmpty())
                continue;
            const QString name = PortName(i + 1);
            // The two-argument arg fills both markers in one pass, so a '%1' inside a device path
            // stays as it is.
            out += g.quiet ? name + QLatin1Char('\n') : QStringLiteral("%1 %2\n").arg(name, table.at(i));
            ports.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("device"), table.at(i)}});
        }
        if (g.json)
            output::PrintJson(QJsonObject{{QStringLiteral("ports"), ports}});
        else
            output::PrintOut(out);
        return 0;
    };
}

} // namespace commands
