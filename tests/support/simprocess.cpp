/*
 * Launches a peer program as a child process and keeps the first line it prints as its pty path.
 * start() blocks until that line is complete; only then are the ready-read handlers connected,
 * which move both streams into m_log through drain(). They run while Qt handles the process's
 * events, so output() and stop() also drain themselves to pick up what is still buffered. The
 * destructor ends the child through stop().
 */
#include "support/simprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2e {

QString SimulatorProgram() { return QStringLiteral(CORVANE_E2E_SIM); }

QString ModbusPeerProgram() { return QStringLiteral(CORVANE_E2E_PEER); }

SimProcess::SimProcess(QString program, QStringList arguments)
    : m_program(std::move(program)), m_arguments(std::move(arguments))
{
}

SimProcess::~SimProcess() { stop(); }

bool SimProcess::start(int timeoutMs)
{
    if (m_program.isEmpty() || !QFileInfo(m_program).isExecutable()) {
        m_error = QStringLiteral("no program %1").arg(m_program);
        return false;
    }
    m_proc.setProgram(m_program);
    m_proc.setArguments(m_arguments);
    m_proc.setReadChannel(QProcess::StandardOutput);
    const pid_t parent = ::getpid();
    m_proc.setChildProcessModifier([parent] {
        // Dies with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // that call, the child already has another parent, so the pid taken before the fork no
        // longer matches and the child exits.
        if (::getppid() != parent)
            ::_exit(127);
    });
    m_proc.start();
    if (!m_proc.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_proc.errorString());
        return false;
    }
    // Counts from a successful launch, separately from the wait above, so the whole call can take
    // longer than timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_proc.canReadLine()) {
        if (m_proc.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_proc.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The path line may have arrived together with the exit or the timeout; a complete
            // line still counts as success.
            if (m_proc.canReadLine())
                break;
            drain();
            m_error = QStringLiteral("%1 %2 printed no path (%3); its output:\n%4")
                          .arg(m_program, m_arguments.join(QLatin1Char(' ')),
                               m_proc.state() == QProcess::NotRunning
                                   ? QStringLiteral("exited with %1").arg(m_proc.exitCode())
                                   : QStringLiteral("timed out"),
                               QString::fromLocal8Bit(m_log));
            stop();
            return false;
        }
    }
    m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    // The log is kept as it comes, so that a chatty peer never blocks on a full pipe.
    QObject::connect(&m_proc, &QProcess::readyReadStandardError, [this] { drain(); });
    QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { drain(); });
    return true;
}

void SimProcess::drain()
{
    // Within one call stderr goes in ahead of stdout, so the log does not keep the order between
    // the two streams.
    m_log += m_proc.readAllStandardError();
    m_log += m_proc.readAllStandardOutput();
}

QString SimProcess::output()
{
    drain();
    return QString::fromLocal8Bit(m_log);
}

int SimProcess::stop(int graceMs)
{
    // Before a launch this gives the initial -1, and after an earlier stop() the code stored then.
    if (m_proc.state() == QProcess::NotRunning)
        return m_exitCode;
    m_proc.terminate();
    if (!m_proc.waitForFinished(graceMs)) {
        m_proc.kill();
        m_proc.waitForFinished(-1);
    }
    drain();
    m_exitCode = m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
    return m_exitCode;
}

} // namespace e2e
