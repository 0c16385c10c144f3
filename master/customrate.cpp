// Kept apart from the rest of the connection: <asm/termbits.h> and the C
// library's <termios.h> do not go into one file. termios2 is Linux's own.
#include "master/customrate.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#endif

namespace connection {

bool StandardRate(int baud)
{
    static const int rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    for (int r : rates) {
        if (r == baud)
            return true;
    }
    return false;
}

#if defined(__linux__)

bool SetCustomRate(int fd, int baud, QString *error)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) == 0) {
        t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
        t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        t.c_ispeed = speed_t(baud);
        t.c_ospeed = speed_t(baud);
        if (ioctl(fd, TCSETS2, &t) == 0)
            return true;
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

#else

bool SetCustomRate(int, int, QString *error)
{
    if (error)
        *error = QStringLiteral("rates outside the standard ones are not supported on this system");
    return false;
}

#endif

} // namespace connection
