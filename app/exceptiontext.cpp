#include "app/exceptiontext.h"

#include "modbus/codes.h"

#include <QCoreApplication>

namespace app {

QString ExceptionMeaning(quint8 code)
{
    using modbus::Exception;
    switch (Exception(code)) {
    case Exception::IllegalFunction:
        return QCoreApplication::translate("Exception", "非法功能");
    case Exception::IllegalDataAddress:
        return QCoreApplication::translate("Exception", "非法数据地址");
    case Exception::IllegalDataValue:
        return QCoreApplication::translate("Exception", "非法数据值");
    case Exception::ServerDeviceFailure:
        return QCoreApplication::translate("Exception", "从站设备故障");
    case Exception::Acknowledge:
        return QCoreApplication::translate("Exception", "确认");
    case Exception::ServerDeviceBusy:
        return QCoreApplication::translate("Exception", "从站设备忙");
    case Exception::MemoryParityError:
        return QCoreApplication::translate("Exception", "存储奇偶性差错");
    case Exception::GatewayPathUnavailable:
        return QCoreApplication::translate("Exception", "网关路径不可用");
    case Exception::GatewayTargetFailedToRespond:
        return QCoreApplication::translate("Exception", "网关目标设备无响应");
    }
    return QCoreApplication::translate("Exception", "未知异常");
}

} // namespace app
