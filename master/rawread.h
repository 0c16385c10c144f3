// Bytes straight from the descriptor libmodbus reads a serial line on, for a
// reply libmodbus itself would not take (one from a station it did not ask).
// Only where the descriptor is a POSIX one; elsewhere nothing is read.
#pragma once

#include <QByteArray>

namespace connection {

// Whether this system lets the line's descriptor be read directly.
bool RawReadSupported();

// Waits up to waitMs for bytes on fd and appends at most max of them to *to:
// the number appended (0 when none came in time), or -1 with *err an errno.
int ReadSome(int fd, int waitMs, int max, QByteArray *to, int *err);

} // namespace connection
