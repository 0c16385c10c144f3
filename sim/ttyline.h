// Line settings of a tty: set on a real port, read back from either side of
// a pty. Uses the kernel's termios2 so that any rate (43000, 56000) works.
#pragma once

#include "sim/linesettings.h"

#include <QString>
#include <optional>

namespace sim {

// Raw mode, 8 data bits, receiver on, no modem control, no flow control, the
// rate, parity and stop bits of line (1.5 stop bits become 2).
bool ConfigureTty(int fd, const LineSettings &line, QString *error);

// What the tty's settings show; on a pty the parity is not known (the kernel
// clears PARENB there, and a PARODD left behind says nothing).
std::optional<ObservedLine> ReadTtyLine(int fd, bool pty);

} // namespace sim
