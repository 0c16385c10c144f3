// Pieces of the end-to-end scan tests: the monitor lines that a scan writes,
// and running the hidden button's scan on the live window. A port that opens
// and never answers is a PtyPair whose master side is never written.
#pragma once

#include "autodetect/cautocomm.h"
#include "modbus/frame.h"
#include "support/ptypair.h"
#include "support/windowharness.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace e2e::scan {

inline const QString kRecvLine = QStringLiteral("收到: ");
inline const QString kDone = QStringLiteral("检测完成!");
inline const QString kIntro = QStringLiteral("本软件不支持43000波特率");

inline QString start(int port, int rate)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}

inline QString end(int port, int rate, bool ok)
{
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

// A port that does not open: one pair at the first rate.
inline QStringList absent(int port)
{
    return {start(port, 300), end(port, 300, false)};
}

// A port that opens and stays silent at every rate.
inline QStringList silent(int port)
{
    QStringList out;
    for (int rate : cAutoComm::RateList())
        out << start(port, rate) << end(port, rate, false);
    return out;
}

// A port that answers at rate: the silent attempts before it, then the
// answer's start line. The answer's lines follow (see answerTail).
inline QStringList upTo(int port, int rate)
{
    QStringList out;
    for (int r : cAutoComm::RateList()) {
        out << start(port, r);
        if (r == rate)
            break;
        out << end(port, r, false);
    }
    return out;
}

// The lines after the answer's start line, with the received bytes as hex.
inline QStringList answerTail(int port, int rate, const QString &hex)
{
    return {kRecvLine, QStringLiteral("    ") + hex, end(port, rate, true), kDone, QString()};
}

// The received bytes of the "收到: " entry, or an empty text without one.
inline QString receivedHex(const QStringList &lines)
{
    const int i = int(lines.indexOf(kRecvLine));
    if (i < 0 || i + 1 >= lines.size() || !lines[i + 1].startsWith(QLatin1String("    ")))
        return {};
    return lines[i + 1].mid(4);
}

// The module's answer to the probe: five registers under its own station
// address, right CRC.
inline bool isProbeAnswer(const QString &hex)
{
    const QByteArray f = BytesOfHex(hex);
    return f.size() == 15 && quint8(f.at(1)) == 0x03 && quint8(f.at(2)) == 10
        && CheckFrameCRC(f, int(f.size())) && BytesToHexText(f) == hex;
}

// Clicks the hidden "自动查找" and waits for the scan's end; the wall time
// in ms, or -1 when the click was refused or the scan did not end in time.
inline qint64 run(WindowHarness &h, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    if (!h.click(QStringLiteral("Command1")))
        return -1;
    if (!h.waitUntil([&] { return !h.window().ScanRunning(); }, timeoutMs))
        return -1;
    return t.elapsed();
}

} // namespace e2e::scan
