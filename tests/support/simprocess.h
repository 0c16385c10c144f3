// A peer program on its own pty, run by a test: the build's corvane-sim or the
// libmodbus test slave. Both print the pty's path as the first line on stdout.
//
//   e2e::SimProcess sim(e2e::SimulatorProgram(), {"--baud", "19200"});
//   QVERIFY2(sim.start(), qPrintable(sim.error()));
//   ... open sim.path() ...
//
// The process never outlives the object (SIGTERM, then SIGKILL), nor the test
// process: it is asked to die with its parent, so a test that aborts leaves
// nothing behind.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

// The build's simulator.
QString SimulatorProgram();
// The libmodbus test slave; empty when the build has none (no libmodbus).
QString ModbusPeerProgram();

class SimProcess {
public:
    SimProcess(QString program, QStringList arguments);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the program and reads the path from its first line. False when it
    // did not start, exited or printed no line within timeoutMs; error() says why.
    bool start(int timeoutMs = 10000);
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    bool running() const { return m_proc.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_proc.processId(); }

    // Everything the program wrote except the path line, so far (its log).
    QString output();

    // SIGTERM, then SIGKILL after graceMs; waits for the end. Idempotent.
    // Returns the exit code, or -1 when it had to be killed or crashed.
    int stop(int graceMs = 3000);

private:
    void drain();

    QString m_program;
    QStringList m_arguments;
    QString m_path;
    QString m_error;
    QByteArray m_log;
    int m_exitCode = -1;
    QProcess m_proc; // last: goes first, before the log its handlers fill
};

} // namespace e2e
