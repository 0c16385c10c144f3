// Programs of the project as their own processes, for end-to-end tests: one
// run to its end with what it printed, and corvane-sim with its log in a file
// of its own. Header only; link corvane_e2e_support.
#pragma once

#include "support/simprocess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace e2e {

struct ProgramRun {
    bool finished = false; // false: killed at the deadline
    int exitCode = -1;     // -1: did not finish, or crashed
    QString out, err;
};

inline ProgramRun RunProgram(const QString &program, const QStringList &args, int timeoutMs = 30000,
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    ProgramRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.finished = true;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The simulator with its log in a file of its own.
class LoggedSim {
public:
    explicit LoggedSim(const QStringList &args)
        : m_log(m_dir.filePath(QStringLiteral("sim.log"))),
          m_proc(SimulatorProgram(), QStringList{QStringLiteral("--log"), m_log} + args)
    {
    }
    bool start() { return m_proc.start(); }
    QString error() const { return m_proc.error(); }
    QString path() const { return m_proc.path(); }
    qint64 pid() const { return m_proc.pid(); }
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    SimProcess m_proc;
};

// How TwelveRegisterReplies gives a register: as sent (0..65535), or as the
// module's signed 16-bit value (temperatures in tenths).
enum class Registers { AsSent, Signed };

// Every reply of twelve registers (function 03, 24 bytes) that a simulator's
// log shows it sent, on RTU or behind an MBAP header, as value lists.
inline QSet<QVector<int>> TwelveRegisterReplies(const QString &log, Registers as = Registers::AsSent)
{
    QSet<QVector<int>> out;
    static const QRegularExpression tx(QStringLiteral(" TX ((?:[0-9A-F]{2} ?)+)"));
    for (auto it = tx.globalMatch(log); it.hasNext();) {
        QVector<int> b;
        for (const QString &h : it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            b << h.toInt(nullptr, 16);
        for (int start : {1, 7}) { // the function after the station, or after the MBAP header
            if (b.size() < start + 2 + 24 || b.at(start) != 0x03 || b.at(start + 1) != 24)
                continue;
            QVector<int> v;
            for (int i = 0; i < 12; ++i) {
                const auto r = quint16(b.at(start + 2 + 2 * i) << 8 | b.at(start + 3 + 2 * i));
                v << (as == Registers::Signed ? int(qint16(r)) : int(r));
            }
            out.insert(v);
            break;
        }
    }
    return out;
}

} // namespace e2e
