#include "modbus/codes.h"

namespace modbus {

QString ExceptionName(quint8 code)
{
    switch (Exception(code)) {
    case Exception::IllegalFunction:
        return QStringLiteral("illegal function");
    case Exception::IllegalDataAddress:
        return QStringLiteral("illegal data address");
    case Exception::IllegalDataValue:
        return QStringLiteral("illegal data value");
    case Exception::ServerDeviceFailure:
        return QStringLiteral("server device failure");
    case Exception::Acknowledge:
        return QStringLiteral("acknowledge");
    case Exception::ServerDeviceBusy:
        return QStringLiteral("server device busy");
    case Exception::MemoryParityError:
        return QStringLiteral("memory parity error");
    case Exception::GatewayPathUnavailable:
        return QStringLiteral("gateway path unavailable");
    case Exception::GatewayTargetFailedToRespond:
        return QStringLiteral("gateway target failed to respond");
    }
    return {};
}

} // namespace modbus
