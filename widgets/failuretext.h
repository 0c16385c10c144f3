// What went wrong on the line, in the window's language, from the typed
// failure the master and the item rules report (master/failure.h,
// items/faults.h) rather than from their English message texts, which stay
// the command-line tool's and the service's.
#pragma once

#include "master/connection.h"
#include "master/failure.h"

#include <QString>

namespace widgets {

// The standard meaning of a Modbus exception code ("非法数据地址" for 02);
// "未知异常" for a code the standard does not define.
QString ExceptionMeaning(int code);

// One failure: what kind, with the exception's code and meaning; for a port
// another program holds, that program as the port's lock file names it (port:
// the COMn name or device path of the line).
QString FailureText(const connection::Error &error, const QString &port = QString());

// A line as the windows name it: "COM1 (/dev/ttyS0)，9600 8N1，站地址 1" or
// "网关 10.0.0.5:502，站地址 1".
QString DescribeLine(const connection::Settings &s);

} // namespace widgets
