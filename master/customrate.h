// Baud rates that libmodbus does not know (the module's 43000 and 56000),
// set on an open serial port through the kernel's termios2.
#pragma once

#include <QString>

namespace connection {

// Whether libmodbus sets the rate itself (the classic termios rates).
bool StandardRate(int baud);

// Sets the port's rate to baud, leaving every other setting as it is; false
// with the system's reason.
bool SetCustomRate(int fd, int baud, QString *error);

} // namespace connection
