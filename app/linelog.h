// The monitor's lines about what happened on the line beyond the frames
// themselves: rejected takes, exception meanings, a missing reply, a port that
// went away, and the optional time in front of a frame line.
#pragma once

#include <QCoreApplication>
#include <QByteArray>
#include <QString>
#include <QTime>
#include <QtGlobal>

namespace app::linelog {

// Marks of a take that is logged but never decoded.
inline QString BadCrcMark() { return QCoreApplication::translate("Monitor", "接收(校验错误): "); }
inline QString MismatchMark() { return QCoreApplication::translate("Monitor", "接收(不匹配): "); }

// A rejected take shows at most this many bytes.
constexpr int kShownBytes = 256;

// The bytes as hexadecimal pieces; beyond kShownBytes the first kShownBytes,
// then " …(" and the whole count in decimal, then ")".
QString CappedHex(const QByteArray &bytes);

// mark, CR LF, CappedHex(take): two lines like a received frame.
QString RejectedTake(const QString &mark, const QByteArray &take);

// "异常响应 NN: " (NN the code in two hexadecimal digits) and its meaning.
QString ExceptionLine(quint8 code);

// "无应答" and the time waited for the reply.
QString NoReplyLine(int waitedMs);

// "串口已断开: COMn".
QString PortLostLine(int port);

// "hh:mm:ss.zzz " in front of a frame line while the time is shown.
QString TimePrefix(const QTime &time);

} // namespace app::linelog
