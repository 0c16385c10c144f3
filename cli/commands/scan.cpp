// corvane-cli scan: finds modules over ports, rates, parities and stations.
#include "cli/commands/wholecommands.h"

#include "cli/output/progress.h"
#include "serial/porttable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace commands {

namespace {

// Rows are printed as modules are found, so the port column is as wide as
// the longest port asked.
QString Row(int portWidth, const QString &port, const QString &rate, const QString &parity, const QString &stop,
            const QString &station, const QString &id, const QString &note)
{
    // leftJustified pads but does not cut, so a value wider than its column shifts the rest of the
    // row rather than losing characters.
    QString r = QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(port.leftJustified(portWidth), rate.leftJustified(7), parity.leftJustified(6),
                         stop.leftJustified(4), station.leftJustified(7), id.leftJustified(6));
    if (!note.isEmpty())
        r += QLatin1Char(' ') + note;
    return r.trimmed();
}

// Shared by the message on standard error and the "hint" of a garbled entry in the JSON document,
// so both give the same advice.
QString GarbledText(const whole::Garbled &g)
{
    return QStringLiteral(
               "%1 at %2 %3: a garbled answer to station 00 (%4); several modules may be answering at once: "
               "sweep the stations with --all-stations (or --stations 1-247)")
        .arg(g.port)
        .arg(g.baud)
        .arg(whole::ParityName(g.parity), g.what);
}

} // namespace

// Serves serial scans and gateway sweeps alike; a non-empty tcpHost tells them apart. In text mode
// modules are printed from the found hook while the scan runs, in JSON mode from the result at its
// end. Returns 0 when a module was found, else a status that tells unopened ports from silence.
int RunScan(const whole::ScanOptions &options, bool json)
{
    // The headings wait for the first module, so a text scan that finds none prints no rows at
    // all.
    bool header = false;
    connection::Settings gateway;
    gateway.tcpHost = options.tcpHost;
    gateway.tcpPort = options.tcpPort;
    // 13 is the least width: /dev/ttyUSB0 has 12 characters and leaves it at 13, while a path of
    // 20 characters widens the column to 20.
    int portWidth = 13;
    for (const QString &p : options.ports)
        portWidth = std::max(portWidth, int(p.size()));
    if (!options.tcpHost.isEmpty())
        portWidth = std::max(portWidth, int(connection::Describe(gateway).size()));
    whole::ScanHooks hooks;
    // The found and garbled hooks reset this pointer to clear the line before they print, and the
    // progress hook makes a new display at its next call. The hooks refer to locals of this
    // function, so they must not be used after it returns.
    auto progress = std::make_unique<output::Progress>(QStringLiteral("scanning"));
    hooks.progress = [&progress](const QString &, int done, int total) {
        if (!progress)
            progress = std::make_unique<output::Progress>(QStringLiteral("scanning"));
        progress->update(done, total);
    };
    // JSON mode leaves both hooks unset and takes modules and garbled answers from the result, so
    // rows do not mix with the document.
    if (!json) {
        hooks.found = [&](const whole::FoundModule &m) {
            progress.reset(); // clears the line
            if (!header) {
                std::printf("%s\n", qPrintable(Row(portWidth, QStringLiteral("port"), QStringLiteral("rate"),
                                                   QStringLiteral("parity"), QStringLiteral("stop"),
                                                   QStringLiteral("station"), QStringLiteral("id"), QString())));
                header = true;
            }
            std::printf("%s\n", Row(portWidth, m.port, QString::number(m.baud), whole::ParityName(m.parity), m.stop,
                                    QString::number(m.station), QString::number(m.id), m.note)
                                    .toUtf8()
                                    .constData());
            // Standard output into a pipe is buffered in blocks; the flush lets a reader see the
            // row at once.
            std::fflush(stdout);
        };
        hooks.garbled = [&](const whole::Garbled &g) {
            progress.reset();
            output::PrintErr(GarbledText(g));
        };
    }
    // A negative timeoutMs stands for none given, and the text then names the gateway probe time
    // instead.
    if (!options.tcpHost.isEmpty())
        output::PrintErr(
            QStringLiteral("sweeping %1 on %2, up to %3 each: up to %4")
                .arg(output::Count(int(options.stations.size()), QStringLiteral("unit id"), QStringLiteral("unit ids")),
                     connection::Describe(gateway),
                     whole::DurationText(options.timeoutMs >= 0 ? options.timeoutMs : whole::kGatewayProbeMs),
                     whole::DurationText(whole::SweepEstimateMs(options, int(options.stations.size())))));
    whole::ScanOptions o = options;
    o.notice = LineNotice();
    const whole::ScanResult r = whole::Scan(o, hooks);
    progress.reset();
    for (const QString &e : r.portErrors)
        output::PrintErr(e);

    // Nothing answered station 00 and no station was asked by itself: the
    // module may keep to the rule that a broadcast gets no reply.
    QString hint;
    // The hint needs fewer port errors than ports: with 2 ports and 2 errors, 2 < 2 is false and
    // no hint is given. A gateway sweep has no ports, so 0 < 0 keeps it out as well.
    if (r.modules.isEmpty() && r.garbled.isEmpty() && options.stations.isEmpty()
        && r.portErrors.size() < options.ports.size()) {
        hint = QStringLiteral(
                   "no module answered station 00; a module that keeps to the Modbus rule does not answer "
                   "it (a broadcast): sweep the stations with --stations 1-247 (about %1 at the rates asked)")
                   .arg(whole::DurationText(whole::SweepEstimateMs(options, 247)));
    }

    if (json) {
        QJsonArray modules, garbled;
        for (const whole::FoundModule &m : r.modules) {
            QJsonObject o{{QStringLiteral("port"), m.port},
                          {QStringLiteral("baud"), m.baud},
                          {QStringLiteral("parity"), whole::ParityName(m.parity)},
                          {QStringLiteral("stop"), m.stop},
                          {QStringLiteral("station"), m.station},
                          {QStringLiteral("id"), int(m.id)}};
            if (!m.note.isEmpty())
                o.insert(QStringLiteral("note"), m.note);
            modules.append(o);
        }
        for (const whole::Garbled &g : r.garbled)
            garbled.append(QJsonObject{{QStringLiteral("port"), g.port},
                                       {QStringLiteral("baud"), g.baud},
                                       {QStringLiteral("parity"), whole::ParityName(g.parity)},
                                       {QStringLiteral("error"), g.what},
                                       {QStringLiteral("hint"), GarbledText(g)}});
        // "modules", "garbled" and "unopened" are present even when empty, unlike "hint".
        QJsonObject root{{QStringLiteral("modules"), modules},
                         {QStringLiteral("garbled"), garbled},
                         {QStringLiteral("unopened"), QJsonArray::fromStringList(r.portErrors)},
                         {QStringLiteral("probes"), r.probes}};
        if (!hint.isEmpty())
            root.insert(QStringLiteral("hint"), hint);
        output::PrintOut(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    }
    if (r.modules.isEmpty()) {
        // A gateway counts as one line, so a single open error there means that nothing could be
        // reached.
        const int lines = options.tcpHost.isEmpty() ? int(options.ports.size()) : 1;
        output::PrintErr(QStringLiteral("no module found (%1 on %2)")
                             .arg(output::Count(r.probes, QStringLiteral("request"), QStringLiteral("requests")),
                                  options.tcpHost.isEmpty()
                                      ? output::Count(lines, QStringLiteral("port"), QStringLiteral("ports"))
                                      : QStringLiteral("the gateway")));
        if (!hint.isEmpty())
            output::PrintErr(hint);
        // CannotOpen requires an error for each line and no garbled answer. With 2 ports, 2 errors
        // give CannotOpen and 1 error gives NoReply. The test lines > 0 keeps an empty port list,
        // where 0 == 0, from counting as a failure to open.
        return output::ExitStatus(r.garbled.isEmpty() && r.portErrors.size() == lines && lines > 0
                                      ? connection::Failure::CannotOpen
                                      : connection::Failure::NoReply);
    }
    // One module is enough for success, even when other ports failed to open; those were reported
    // above.
    return 0;
}

namespace {

// Holds the command's own options as typed. An empty string or list means not given, so the runner
// can put the options from before the command, or the defaults, in its place. stop has no such
// mark, which is why the runner asks for the option's count.
struct ScanArgs {
    std::vector<std::string> ports;
    std::string rates, parities, stations;
    int stop = 1;
    bool allStations = false, first = false;
};

// scan --tcp: the gateway's unit ids one by one; the gateway owns the line.
int ScanGateway(const Globals &g, const ScanArgs &a, bool lineGiven)
{
    auto usage = [](const QString &m) { return Fail({output::Usage, 0, m}); };
    // A port counts here whether it was given before or after the command.
    if (!a.ports.empty() || !g.port.empty())
        return usage(QStringLiteral("--port and --tcp do not go together"));
    // lineGiven covers the options before the command and the scan's own --stop; the scan's own
    // --baud and --parity show as non-empty strings.
    if (lineGiven || !a.rates.empty() || !a.parities.empty())
        return usage(
            QStringLiteral("scan --tcp sweeps the gateway's unit ids; the gateway sets its line's rate, parity "
                           "and stop bits (leave out --baud, --parity and --stop)"));
    connection::Settings line;
    connection::Error e;
    if (!MakeSettings(g, &line, &e))
        return Fail(e);
    QString error;
    // Without --stations the sweep already covers 1-247, so --all-stations would add nothing and
    // is not looked at.
    const auto stations =
        whole::ParseStations(a.stations.empty() ? QStringLiteral("1-247") : QString::fromStdString(a.stations), &error);
    if (!stations)
        return usage(error);
    whole::ScanOptions o;
    o.tcpHost = line.tcpHost;
    o.tcpPort = line.tcpPort;
    o.stations = *stations;
    o.first = a.first;
    o.timeoutMs = g.timeoutMs;
    return RunScan(o, g.json);
}

} // namespace

// Registers scan with its own --port, --baud, --parity and --stop beside the ones on app. The
// runner settles which count: the scan's own first, then those given before the command, then the
// defaults. It then checks the ports, parses the lists and calls RunScan, or goes to ScanGateway
// when --tcp is set.
Runner AddScan(CLI::App &app, Globals &g)
{
    using Args = ScanArgs;
    // Shared with the runner, since the parser fills it after this function has returned.
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand("scan", "Find modules: over ports, baud rates, parities and stations");
    sub->add_option("-p,--port", a->ports, "A port to scan; repeat for more (default: every port of the port table)")
        ->type_name("PORT");
    sub->add_option("-b,--baud", a->rates,
                    "Rates to try, in order (default 9600,19200,115200,38400,57600,4800,2400,1200,600,300)")
        ->type_name("RATE,...");
    sub->add_option("--parity", a->parities, "Parities to try: none,even,odd (the default, in that order)")
        ->type_name("PARITY,...");
    sub->add_option("--stop", a->stop, "Stop bits to send with: 1 or 2 (default 1)")
        ->check(StopBitsCheck("--stop"))
        ->type_name("1|2");
    sub->add_flag("--all-stations", a->allStations, "After station 00, ask every station 1 to 247 one by one");
    sub->add_option("--stations", a->stations, "Stations to ask one by one after station 00 (1-247, 5, 1,5,9-12)")
        ->type_name("LIST");
    sub->add_flag("--first", a->first, "Stop at the first module found");
    // --tcp (before the command) sweeps a gateway's unit ids instead.
    sub->footer(
        "Every port is scanned at once, each by a worker of its own, and a module is\n"
        "reported as soon as it is found. On each port every rate and parity is asked\n"
        "at station 00, which a module answers under its own address; rates go first,\n"
        "so the usual rates are tried before the rare ones, and a port where a module\n"
        "answered is not asked further. A module that keeps to the Modbus rule gives\n"
        "no reply to station 00 (a broadcast): when nothing answers, the scan says how\n"
        "long a sweep of --stations 1-247 would take. Several modules on one line all\n"
        "answer station 00 at once and garble the reply: the scan says so; then sweep\n"
        "the stations (--all-stations, or --stations with a shorter list).\n"
        "\n"
        "With --tcp HOST[:PORT] (before the command) the scan sweeps the gateway's unit\n"
        "ids (1-247, or --stations) one by one at the gateway's pace: a gateway waits\n"
        "about a second for an absent unit, so each id is given 1.5 s (--timeout sets\n"
        "it) and the scan says first how long the sweep can take.\n"
        "\n"
        "The reply timeout follows the rate (--timeout sets it). For each module found:\n"
        "port, rate, parity, stop bits, station and ID; the parity and stop bits are the\n"
        "ones the module holds (a pty, and many adapters, cannot tell parity). --json\n"
        "prints one document at the end. Exit status 0 when a module was found, 3 when\n"
        "none was, 2 when no port could be opened.\n"
        "\n"
        "Examples:\n"
        "  corvane-cli scan\n"
        "  corvane-cli scan --port /dev/ttyUSB0 --port /dev/ttyUSB1 --first\n"
        "  corvane-cli scan --port /dev/ttyUSB0 --baud 9600 --parity none --all-stations\n"
        "  corvane-cli scan --json --baud 38400,115200 --stations 1-10\n"
        "  corvane-cli --tcp 192.168.1.20:502 scan --stations 1-16");
    // Line options given before the command count too: corvane-cli --baud 38400 scan.
    const CLI::Option *topBaud = app.get_option("--baud");
    // get_option throws when the name is unknown, so the global options must be on app before
    // AddScan is called.
    const CLI::Option *topParity = app.get_option("--parity");
    const CLI::Option *topStop = app.get_option("--stop");
    const CLI::Option *ownStop = sub->get_option("--stop");
    // The option pointers belong to the parser, so app must outlive the runner.
    return [&g, a, topBaud, topParity, topStop, ownStop]() {
        // The counts are added up, so a single line option is enough: --tcp HOST --baud 38400 scan
        // gives 1, and ScanGateway refuses it.
        if (!g.tcp.empty())
            return ScanGateway(g, *a,
                               topBaud->count() + topParity->count() + topStop->count() > 0 || ownStop->count() > 0);
        // The count tells a --baud that was typed from a value g.baud merely holds. With --baud
        // 38400 scan, rates becomes "38400"; with --baud 38400 scan --baud 9600 it stays "9600".
        if (a->rates.empty() && topBaud->count() > 0)
            a->rates = std::to_string(g.baud);
        if (a->parities.empty() && topParity->count() > 0)
            a->parities = g.parity;
        // stop is preset to 1 and so cannot show by its value whether it was given; the option's
        // count decides.
        if (ownStop->count() == 0 && topStop->count() > 0)
            a->stop = g.stop;
        whole::ScanOptions o;
        QString error;
        for (const std::string &p : a->ports)
            o.ports << QString::fromStdString(p);
        if (o.ports.isEmpty() && !g.port.empty())
            o.ports << QString::fromStdString(g.port);
        // A held port's line is its holder's: its rates and parities are not swept.
        for (const QString &p : o.ports) {
            // One held port ends the whole scan, even if others are free. The loop runs before the
            // port table is used, so it looks at ports named on the command line.
            if (const std::optional<connection::HolderGateway> h = connection::FindHolder(p))
                return Fail({output::Usage, 0,
                             QStringLiteral("port %1 is held by %2 (pid %3), whose line runs at %4 8%5%6: its rates "
                                            "and parities are not scanned; sweep its stations through the gateway: "
                                            "corvane-cli --tcp %7 scan")
                                 .arg(p, h->program)
                                 .arg(h->pid)
                                 .arg(h->baud)
                                 .arg(QLatin1Char(h->parity))
                                 .arg(h->stopBits)
                                 .arg(connection::HolderAddress(*h))});
        }
        if (o.ports.isEmpty()) {
            for (const QString &p : PortTable()) {
                if (!p.isEmpty())
                    o.ports << p;
            }
        }
        if (o.ports.isEmpty())
            return Fail(
                {output::Usage, 0,
                 QStringLiteral("no port to scan: the port table is empty (give --port, or set CORVANE_PORTS)")});
        // The default is wrapped in an optional to match the parser's type, so an empty optional
        // means a list that could not be parsed.
        const auto rates = a->rates.empty() ? std::optional<QVector<int>>(whole::DefaultScanRates())
                                            : whole::ParseRates(QString::fromStdString(a->rates), &error);
        const auto parities = a->parities.empty() ? std::optional<QVector<char>>(whole::DefaultScanParities())
                                                  : whole::ParseParities(QString::fromStdString(a->parities), &error);
        // Starts as an empty list inside the optional, not as an empty optional: having no
        // stations to ask one by one is valid and leaves the scan at station 00.
        std::optional<QVector<int>> stations = QVector<int>();
        // --stations wins when --all-stations is given too.
        if (!a->stations.empty())
            stations = whole::ParseStations(QString::fromStdString(a->stations), &error);
        else if (a->allStations)
            stations = whole::ParseStations(QStringLiteral("1-247"), &error);
        if (!rates || !parities || !stations)
            return Fail({output::Usage, 0, error});
        o.rates = *rates;
        o.parities = *parities;
        o.stations = *stations;
        o.stopBits = a->stop;
        o.first = a->first;
        o.timeoutMs = g.timeoutMs;
        return RunScan(o, g.json);
    };
}

} // namespace commands
