// corvane-bridge: the modules of every line a host serves, polled at once and
// published to an MQTT broker and on /metrics, run unattended as a service.
#include "bridge/bridge.h"
#include "bridge/config.h"
#include "bridge/log.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

namespace {

const char kFooter[] =
    "The file (TOML) names the broker ([mqtt]), the metrics address ([metrics]), the items\n"
    "set messages may write ([writes]) and every line ([[line]]: a serial port or a TCP gateway)\n"
    "with its modules ([[line.module]]). See docs/bridge.md and the example bridge.example.toml.\n"
    "\n"
    "Topics: BASE/NAME/state (JSON, QoS 1), BASE/NAME/availability (retained),\n"
    "BASE/bridge/CLIENT_ID/status (retained, last will), BASE/NAME/set/ITEM and BASE/NAME/result.\n"
    "\n"
    "Signals: SIGHUP reads the file again (a bad file is refused and the running one kept);\n"
    "SIGTERM and SIGINT stop.\n"
    "\n"
    "Exit status: 0 stopped or the file is good, 1 bad file or usage, 2 cannot start.\n"
    "\n"
    "Examples:\n"
    "  corvane-bridge --check /etc/corvane/bridge.toml\n"
    "  corvane-bridge --config /etc/corvane/bridge.toml";

// Reads path into *config and logs the outcome: the warnings of a file that loads, or the errors
// of one that does not. Startup, --check and a reload all come through here, so they accept the
// same files and give the same messages.
bool Load(const QString &path, bridge::Config *config)
{
    QStringList errors;
    if (bridge::LoadConfig(path, config, &errors)) {
        for (const QString &w : config->warnings)
            bridge::Log(w);
        return true;
    }
    for (const QString &e : errors)
        bridge::Log(e);
    return false;
}

int Run(int argc, char **argv)
{
    CLI::App app{
        "Polls Corvane temperature transmitter modules on serial lines and Modbus TCP gateways\n"
        "and publishes their values to an MQTT broker and to Prometheus.",
        "corvane-bridge"};
    app.set_version_flag("--version", "corvane-bridge " CORVANE_VERSION);
    std::string configPath, checkPath;
    auto *config = app.add_option("--config", configPath, "run with this configuration file")->type_name("FILE");
    auto *check =
        app.add_option("--check", checkPath, "check the file, say what is wrong, and exit")->type_name("FILE");
    config->excludes(check);
    check->excludes(config);
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // parse also throws for --help and --version. exit prints the text that is due and returns
        // 0 for those; whatever other code the library gives becomes 1, the status the footer
        // names for bad usage.
        return app.exit(e) == 0 ? 0 : 1;
    }
    // A check ends in this block, before the signals are masked and before a Bridge exists. Its
    // summary goes to stdout, its warnings and errors to the log on stderr.
    if (!checkPath.empty()) {
        bridge::Config c;
        if (!Load(QString::fromStdString(checkPath), &c))
            return 1;
        int modules = 0;
        for (const bridge::LineConfig &l : c.lines)
            modules += int(l.modules.size());
        std::printf("%s: good (%d lines, %d modules)\n", checkPath.c_str(), int(c.lines.size()), modules);
        return 0;
    }
    if (configPath.empty()) {
        std::fprintf(stderr, "corvane-bridge: give --config FILE or --check FILE (see --help)\n");
        return 1;
    }

    // Signals go to this thread's sigwait alone; every thread started later
    // (the lines', the MQTT client's, the metrics server's) inherits the mask.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGHUP);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    // Has to come before b.start: a thread started with these signals unblocked could receive one,
    // and the default action of all three ends the process without b.stop.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    // Writing to a socket or pipe whose other end has closed then fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const QString path = QString::fromStdString(configPath);
    bridge::Config c;
    if (!Load(path, &c))
        return 1;
    bridge::Bridge b;
    QString error;
    if (!b.start(c, &error)) {
        bridge::Log(error);
        return 2;
    }
    // One signal per turn. A SIGHUP that arrives during a reload stays pending for the next
    // sigwait; several of them merge into one, which is enough because the file is read afresh
    // each time.
    for (;;) {
        int sig = 0;
        if (sigwait(&handled, &sig) != 0)
            continue;
        if (sig != SIGHUP)
            break;
        // Filled separately and handed to the bridge only once the whole file has loaded, so a bad
        // file never reaches b.reload.
        bridge::Config next;
        if (!Load(path, &next)) {
            bridge::Log(QStringLiteral("reload of %1 refused; the running configuration stays").arg(path));
            continue;
        }
        if (!b.reload(next, &error))
            bridge::Log(QStringLiteral("reload of %1 refused: %2").arg(path, error));
    }
    bridge::Log(QStringLiteral("stopping"));
    b.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // An exception nothing else caught (out of memory): said in the log, and
    // a failed exit the service manager sees, never an abort without a word.
    try {
        return Run(argc, argv);
    } catch (const std::exception &e) {
        bridge::Log(QStringLiteral("stopping on an internal error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        bridge::Log(QStringLiteral("stopping on an internal error"));
    }
    return 1;
}
