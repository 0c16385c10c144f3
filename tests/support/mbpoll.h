// mbpoll (Debian's libmodbus master) as a test's Modbus client: RTU mode,
// 8 data bits, no parity, one stop bit, PDU addressing, one poll.
//
//   const e2e::MbpollRun r = e2e::Mbpoll(sim.path(), {"-a", "1", "-r", "40", "-c", "12"});
//   QCOMPARE(r.exitCode, 0);
//   const QMap<int, int> v = e2e::MbpollValues(r.out);
#pragma once

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace e2e {

struct MbpollRun {
    int exitCode = -1; // -1 when mbpoll is missing or did not finish (err says which)
    QString out, err;
};

// args go before the device, values (registers to write) after it;
// replyTimeoutS is mbpoll's wait for each answer, in seconds.
inline MbpollRun Mbpoll(const QString &device, const QStringList &args, int baud = 9600,
                        const QStringList &values = {}, const QString &replyTimeoutS = QStringLiteral("0.5"))
{
    MbpollRun r;
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (exe.isEmpty()) {
        r.err = QStringLiteral("mbpoll is not installed (scripts/test installs it)");
        return r;
    }
    QProcess p;
    p.start(exe, QStringList{QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-b"), QString::number(baud),
                             QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-0"), QStringLiteral("-1"),
                             QStringLiteral("-o"), replyTimeoutS} +
                     args + QStringList{device} + values);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = QStringLiteral("mbpoll did not finish");
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Register values that mbpoll printed, by register number.
inline QMap<int, int> MbpollValues(const QString &out)
{
    QMap<int, int> v;
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        v[m.captured(1).toInt()] = m.captured(2).toInt();
    }
    return v;
}

// One read of count holding registers from reg on, at 9600 baud. The values
// by register, or empty with *why set.
inline QMap<int, int> MbpollRead(const QString &device, int station, int reg, int count, QString *why)
{
    const MbpollRun r = Mbpoll(device,
                               {QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-a"), QString::number(station),
                                QStringLiteral("-r"), QString::number(reg), QStringLiteral("-c"), QString::number(count)},
                               9600, {}, QStringLiteral("1"));
    QMap<int, int> values = MbpollValues(r.out);
    if (r.exitCode != 0 || values.size() != count) {
        *why = r.exitCode < 0 ? r.err : QStringLiteral("mbpoll exit %1:\n%2%3").arg(r.exitCode).arg(r.out, r.err);
        values.clear();
    }
    return values;
}

} // namespace e2e
