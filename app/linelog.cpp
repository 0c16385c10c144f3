#include <QCoreApplication>
#include "app/linelog.h"

#include "app/exceptiontext.h"
#include "serial/porttable.h"
#include "modbus/frame.h"
#include "app/reply/dispatcher.h"

namespace app::linelog {

QString CappedHex(const QByteArray &bytes)
{
    if (bytes.size() <= kShownBytes)
        return BytesToHexText(bytes);
    // A long burst of noise must not flood the box.
    return BytesToHexText(bytes.left(kShownBytes)) + QStringLiteral(" …(") + QString::number(bytes.size())
           + QLatin1Char(')');
}

QString RejectedTake(const QString &mark, const QByteArray &take) { return mark + reply::kCRLF + CappedHex(take); }

QString ExceptionLine(quint8 code)
{
    const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    return QCoreApplication::translate("Monitor", "异常响应 ") + hex + QStringLiteral(": ") + ExceptionMeaning(code);
}

QString NoReplyLine(int waitedMs) { return QCoreApplication::translate("Monitor", "无应答 (%1 ms)").arg(waitedMs); }

QString PortLostLine(int port) { return QCoreApplication::translate("Monitor", "串口已断开: ") + PortName(port); }

QString TimePrefix(const QTime &time) { return time.toString(QStringLiteral("hh:mm:ss.zzz ")); }

} // namespace app::linelog
