#include "cli/commands/commands.h"

#include <QRegularExpression>
#include <memory>

namespace commands {

using connection::Error;
using connection::ErrorKind;

void AddGlobalOptions(CLI::App &app, Globals &g)
{
    const char *line = "Connection";
    app.add_option("-p,--port", g.port,
                   "Serial port: a device path (/dev/ttyUSB0) or COMn from the port table (CORVANE_PORTS; see 'ports')")
        ->type_name("PORT")
        ->group(line);
    app.add_option("--tcp", g.tcp, "Modbus TCP gateway HOST[:PORT] (port 502 by default); the station is the unit id")
        ->type_name("HOST[:PORT]")
        ->group(line);
    app.add_option("-b,--baud", g.baud, "Baud rate (default 9600)")->type_name("RATE")->group(line);
    app.add_option("--parity", g.parity, "Parity: none, even or odd (default none)")
        ->check(CLI::IsMember({"none", "even", "odd"}, CLI::ignore_case).description(""))
        ->type_name("none|even|odd")
        ->group(line);
    app.add_option("--stop", g.stop, "Stop bits: 1 or 2 (default 1)")
        ->check(CLI::IsMember({1, 2}).description(""))
        ->type_name("1|2")
        ->group(line);
    app.add_option("-s,--station", g.station, "Station address, 0 to 247 (default 1)")
        ->check(CLI::Range(0, 247).description(""))
        ->type_name("N")
        ->group(line);
    app.add_flag("--rs485", g.rs485, "Drive the RS-485 direction through RTS")->group(line);
    app.add_option("--timeout", g.timeoutMs,
                   "Reply timeout in ms (default: the reply's line time plus 300 ms); a try that got no valid reply is "
                   "followed by its margin of silence")
        ->check(CLI::Range(1, 600000).description(""))
        ->type_name("MS")
        ->group(line);
    app.add_option("--retries", g.retries, "Extra tries after a request that got no valid reply (default 2)")
        ->check(CLI::Range(0, 100).description(""))
        ->type_name("N")
        ->group(line);
    const char *out = "Output";
    app.add_flag("--json", g.json, "Print one JSON document (schema in docs/cli.md)")->group(out);
    app.add_flag("-q,--quiet", g.quiet, "Print only the values, one a line")->group(out);
}

bool MakeSettings(const Globals &g, connection::Settings *s, Error *error)
{
    auto usage = [error](const QString &m) {
        *error = Error{ErrorKind::Usage, 0, m};
        return false;
    };
    connection::Settings out;
    if (g.port.empty() == g.tcp.empty())
        return usage(g.port.empty() ? QStringLiteral("no connection: give --port DEVICE or --tcp HOST[:PORT]")
                                    : QStringLiteral("--port and --tcp do not go together"));
    if (!g.tcp.empty()) {
        static const QRegularExpression form(QStringLiteral("^(?:\\[([^\\]]+)\\]|([^:\\[\\]]+))(?::([0-9]{1,5}))?\\z"));
        const QString text = QString::fromStdString(g.tcp);
        const QRegularExpressionMatch m = form.match(text);
        const int port = m.hasCaptured(3) ? m.captured(3).toInt() : 502;
        if (!m.hasMatch() || port < 1 || port > 65535)
            return usage(QStringLiteral("--tcp %1: expected HOST or HOST:PORT (port 1 to 65535)").arg(text));
        out.tcpHost = m.hasCaptured(1) ? m.captured(1) : m.captured(2);
        out.tcpPort = port;
    } else {
        out.port = QString::fromStdString(g.port);
    }
    if (g.baud <= 0)
        return usage(QStringLiteral("--baud %1: expected a positive rate").arg(g.baud));
    out.baud = g.baud;
    const QString parity = QString::fromStdString(g.parity).toLower();
    out.parity = parity == QLatin1String("even") ? 'E' : parity == QLatin1String("odd") ? 'O' : 'N';
    out.stopBits = g.stop;
    out.rs485 = g.rs485;
    out.station = g.station;
    out.timeoutMs = g.timeoutMs;
    out.retries = g.retries;
    *s = out;
    return true;
}

int Fail(const Error &e)
{
    output::PrintErr(e.message);
    return connection::ExitCode(e.kind);
}

std::unique_ptr<connection::Connection> OpenConnection(const Globals &g, int *exitCode)
{
    connection::Settings s;
    Error e;
    if (!MakeSettings(g, &s, &e)) {
        *exitCode = Fail(e);
        return nullptr;
    }
    auto conn = std::make_unique<connection::Connection>(s);
    if (!conn->open(&e)) {
        *exitCode = Fail(e);
        return nullptr;
    }
    return conn;
}

} // namespace commands
