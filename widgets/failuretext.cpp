/*
 * Turns typed link failures and connection settings into sentences for the windows. FailureText
 * chooses by the failure's kind; a busy port leads to a lookup of the process that holds it, and
 * an exception reply takes its wording from ExceptionMeaning. DescribeLine names a gateway or a
 * serial line together with its station. The Chinese literals are the translation keys and also
 * what appears when no translator has a match.
 */
#include "widgets/failuretext.h"

#include "items/faults.h"
#include "modbus/codes.h"
#include "serial/porttable.h"

#include "master/portlock.h"
#include <QCoreApplication>

namespace widgets {

QString ExceptionMeaning(int code)
{
    using modbus::Exception;
    // The cast keeps the low eight bits of the code. A value without a case leaves the switch and
    // gets the unknown text.
    switch (Exception(quint8(code))) {
    case Exception::IllegalFunction:
        return QCoreApplication::translate("Failure", "非法功能");
    case Exception::IllegalDataAddress:
        return QCoreApplication::translate("Failure", "非法数据地址");
    case Exception::IllegalDataValue:
        return QCoreApplication::translate("Failure", "非法数据值");
    case Exception::ServerDeviceFailure:
        return QCoreApplication::translate("Failure", "从站设备故障");
    case Exception::Acknowledge:
        return QCoreApplication::translate("Failure", "确认");
    case Exception::ServerDeviceBusy:
        return QCoreApplication::translate("Failure", "从站设备忙");
    case Exception::MemoryParityError:
        return QCoreApplication::translate("Failure", "存储奇偶性差错");
    case Exception::GatewayPathUnavailable:
        return QCoreApplication::translate("Failure", "网关路径不可用");
    case Exception::GatewayTargetFailedToRespond:
        return QCoreApplication::translate("Failure", "网关目标设备无响应");
    }
    return QCoreApplication::translate("Failure", "未知异常");
}

QString FailureText(const connection::Error &error, const QString &port)
{
    using connection::Failure;
    switch (error.kind) {
    case Failure::None:
        return {};
    case Failure::BadSettings:
        return QCoreApplication::translate("Failure", "设置不可用，未发送");
    case Failure::CannotOpen:
        return QCoreApplication::translate("Failure", "串口或网关无法打开");
    case Failure::PortBusy: {
        QString path = port;
        // The holder is looked up by device path, so a port name, in either letter case, is
        // resolved first. If the path comes out empty, the lookup is skipped and the general text
        // is used.
        if (const std::optional<int> n = PortNumberOfName(port, Qt::CaseInsensitive))
            path = PortPath(*n);
        const std::optional<connection::PortHolder> holder = path.isEmpty() ? std::nullopt : connection::HolderOf(path);
        // The text gets as precise as the holder allows: no holder found, only its process number,
        // or the program and the number.
        if (!holder)
            return QCoreApplication::translate("Failure", "串口被其他程序占用");
        if (holder->program.isEmpty())
            return QCoreApplication::translate("Failure", "串口被其他程序占用（进程 %1）").arg(holder->pid);
        return QCoreApplication::translate("Failure", "串口被其他程序占用（%1，进程 %2）")
            .arg(holder->program)
            .arg(holder->pid);
    }
    case Failure::Closed:
        return QCoreApplication::translate("Failure", "线路未打开或已断开");
    case Failure::NoReply:
        return QCoreApplication::translate("Failure", "没有应答");
    case Failure::BadCrc:
        return QCoreApplication::translate("Failure", "应答的 CRC 校验错误");
    case Failure::Garbled:
        return QCoreApplication::translate("Failure", "收到的不是对请求的应答");
    case Failure::Echo:
        return QCoreApplication::translate("Failure", "只收到了请求本身的回显");
    case Failure::TwoAnswers:
        return QCoreApplication::translate("Failure", "一个请求收到两个应答：线路上可能有两个模块同地址");
    case Failure::Exception:
        // Two hexadecimal digits, filled with zeros: code 2 shows as 02 and code 11 as 0b.
        return QCoreApplication::translate("Failure", "模块以异常 %1 应答（%2）")
            .arg(error.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(ExceptionMeaning(error.exceptionCode));
    default:
        break;
    }
    // The item rules' kinds arrive in the same field and are compared after the switch. A kind
    // that matches nothing here either gets the bare failure text.
    if (error.kind == items::Refused)
        return QCoreApplication::translate("Failure", "规则不接受该值，未发送");
    if (error.kind == items::Mismatch)
        return QCoreApplication::translate("Failure", "写入的值读回不同");
    if (error.kind == items::Cancelled)
        return QCoreApplication::translate("Failure", "已取消");
    return QCoreApplication::translate("Failure", "失败");
}

QString DescribeLine(const connection::Settings &s)
{
    const QString station = QCoreApplication::translate("Link", "站地址 %1").arg(s.station);
    // A host decides for the gateway form, even when a serial port is set as well.
    if (!s.tcpHost.isEmpty()) {
        // A colon in the host means an IPv6 address, which needs brackets to stand apart from the
        // port: ::1 with port 502 becomes [::1]:502.
        const QString host =
            s.tcpHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + s.tcpHost + QLatin1Char(']') : s.tcpHost;
        return QCoreApplication::translate("Link", "网关 %1:%2，%3").arg(host).arg(s.tcpPort).arg(station);
    }
    QString port = s.port;
    if (const std::optional<int> n = PortNumberOfName(s.port, Qt::CaseInsensitive)) {
        const QString path = PortPath(*n);
        // The path is added only when it is known and says more than the name already does.
        if (!path.isEmpty() && path != s.port)
            port = QStringLiteral("%1 (%2)").arg(s.port, path);
    }
    // The call with three arguments fills the markers in one pass, so a percent sign within the
    // port text is not taken for a marker.
    return QCoreApplication::translate("Link", "%1，%2，%3").arg(port, connection::LineText(s), station);
}

} // namespace widgets
