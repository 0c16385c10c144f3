// The subcommands of corvane-cli. Each Add… function registers its
// subcommand with CLI11 and returns what runs it once the line is parsed.
#pragma once

#include "master/connection.h"
#include "master/holder.h"
#include "cli/output/output.h"

#include <CLI/CLI.hpp>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace commands {

// The options shared by every subcommand, as parsed.
struct Globals {
    std::string port;
    std::string tcp;
    int baud = 9600;
    std::string parity = "none";
    int stop = 1;
    int station = 1;
    bool rs485 = false;
    int timeoutMs = -1;
    int retries = 2;
    std::string echo = "auto";
    bool json = false;
    bool quiet = false;
    bool direct = false;    // a held port is refused, never reached through its holder
    bool lineGiven = false; // --baud, --parity or --stop was given

    output::Format format() const
    {
        return json ? output::Format::Json : quiet ? output::Format::Quiet : output::Format::Table;
    }
};

// A check of an option's text as given: a whole number in min..max, else
// "--station 300: expected <what> from 0 to 247".
CLI::Validator WholeIn(const std::string &option, long min, long max, const std::string &what);
// A finite number in min..max, else "--interval nan: expected <what> from 0.1 to 86400".
CLI::Validator NumberIn(const std::string &option, double min, double max, const std::string &what);
// Stop bits: 1 or 2, and why 1.5 is not one of them.
CLI::Validator StopBitsCheck(const std::string &option);

// What CLI11 says of a bad command line, in the tool's form: "corvane-cli: "
// and the message, with where to look for help.
std::string FailureMessage(const CLI::App *app, const CLI::Error &e);

// Adds the connection and output options to the top-level command.
void AddGlobalOptions(CLI::App &app, Globals &g);

// What a connection says about its line (that it echoes), on stderr once a
// run for each line.
std::function<void(const QString &)> LineNotice();
// The connection settings of the options, or false with *error (output::Usage).
bool MakeSettings(const Globals &g, connection::Settings *s, connection::Error *error);

// Opens the connection that the options name; null after printing why, with
// *exitCode the status to leave with.
std::unique_ptr<connection::Connection> OpenConnection(const Globals &g, int *exitCode);

// Opens the line of s. A port that another program holds is reached through
// that program's gateway where it serves one (never with --direct), and a
// line on stderr says so.
std::unique_ptr<connection::Connection> OpenLine(const connection::Settings &s, connection::Error *error);
// How OpenLine treats a held port: the options as parsed.
void SetHolderRules(const Globals &g);
// The holder the last OpenLine went through, or null.
const connection::HolderGateway *Holder();
// Refuses, through a holder's gateway, what would move the module away from
// the holder's line (the line settings, a restart, a communication reset):
// false with *error saying how to do it instead.
bool RefuseThroughHolder(const QString &what, connection::Error *error);

// Prints the error and returns its exit status.
int Fail(const connection::Error &e);

using Runner = std::function<int()>;

// corvane-cli --complete WHAT [WORD]: completion words, one a line.
int RunComplete(const QStringList &args, const QStringList &commands);

Runner AddRead(CLI::App &app, Globals &g);
Runner AddWrite(CLI::App &app, Globals &g);
Runner AddRestart(CLI::App &app, Globals &g);
Runner AddCommReset(CLI::App &app, Globals &g);
Runner AddPorts(CLI::App &app, Globals &g);
Runner AddItems(CLI::App &app, Globals &g);

} // namespace commands
