// The host serial layer as tests and benchmarks set it up: the port table set
// to their own devices, and a serial port object with a poll timer of its own
// (the window's timerPCComm). Header only; link corvane_serial_host.
//
//   e2e::PtyPair pty;
//   e2e::HostPort port({pty.path()});          // COM1 is the pty
//   port.comm.OpenComm(1, 9600, 0, 0);
#pragma once

#include "serial/ccomm.h"
#include "serial/hostsio.h"
#include "serial/porttable.h"

#include <QStringList>
#include <QTimer>

namespace e2e {

// Port n is devices[n - 1]; an empty entry is a port that is not there.
inline void UsePorts(const QStringList &devices)
{
    qputenv("CORVANE_PORTS", devices.join(QLatin1Char(':')).toLocal8Bit());
    ReloadPortTable();
}

struct HostPort {
    explicit HostPort(const QStringList &devices)
    {
        UsePorts(devices);
        comm.InitObject(&timerPCComm);
    }
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    HostSio sio;
    QTimer timerPCComm;
    cComm comm{&sio};
};

} // namespace e2e
