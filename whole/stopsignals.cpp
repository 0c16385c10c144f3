/*
 * Keeps the last SIGINT or SIGTERM in one process-wide flag that jobs poll; constructing a
 * StopSignals clears it and installs the handler, destroying it puts the previous handlers back.
 */
#include "whole/stopsignals.h"

#include <csignal>

namespace whole {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnStop(int signal) { g_signal = signal; }

using Handler = void (*)(int);
Handler g_oldInt = SIG_DFL;
Handler g_oldTerm = SIG_DFL;

} // namespace

StopSignals::StopSignals()
{
    g_signal = 0;
    g_oldInt = std::signal(SIGINT, OnStop);
    g_oldTerm = std::signal(SIGTERM, OnStop);
}

StopSignals::~StopSignals()
{
    // SIG_ERR reports a failed installation and is no handler, so the default goes back instead.
    std::signal(SIGINT, g_oldInt == SIG_ERR ? SIG_DFL : g_oldInt);
    std::signal(SIGTERM, g_oldTerm == SIG_ERR ? SIG_DFL : g_oldTerm);
}

bool StopSignals::requested() { return g_signal != 0; }

int StopSignals::signal() { return int(g_signal); }

int StopExitCode(int signal) { return 128 + signal; }

} // namespace whole
