#include "serial/hostsio.h"

#include "serial/global.h"
#include "serial/porttable.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <climits>

#ifndef Q_OS_WIN
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

HostSio::HostSio() = default;

HostSio::~HostSio()
{
    m_ports.clear();
}

HostSio::Port *HostSio::find(int port)
{
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : &it->second;
}

int HostSio::sio_open(int port)
{
    if (port < 1 || port > kPortTableSize)
        return ErrBadPort;
    if (find(port))
        return ErrOpenFailed;
    const QString path = PortPath(port);
    if (path.isEmpty())
        return ErrBadPort;
    auto dev = std::make_unique<QSerialPort>();
    dev->setPortName(path);
    // Qt takes the device's lock file first; a port that another program holds
    // fails here.
    if (!dev->open(QIODevice::ReadWrite))
        return ErrOpenFailed;
#ifndef Q_OS_WIN
    // Exclusive mode: later opens of the device by others fail (except root's).
    ::ioctl(int(dev->handle()), TIOCEXCL);
#endif
    m_ports[port] = Port{std::move(dev), kDefaultWriteTimeoutMs};
    return 0;
}

int HostSio::sio_close(int port)
{
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return ErrNotOpen;
    it->second.dev->close();
    m_ports.erase(it);
    return 0;
}

int HostSio::sio_ioctl(int port, int baud, int mode)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    const int rate = Global::CodeToBaud(baud);
    if (rate < 0)
        return ErrBadCode;
    if (mode & ~(Global::kParityMask | Global::kDataBitsMask | Global::kStopBitsMask))
        return ErrBadCode;
    QSerialPort::Parity parity;
    switch (mode & Global::kParityMask) {
    case Global::P_NONE: parity = QSerialPort::NoParity; break;
    case Global::P_ODD: parity = QSerialPort::OddParity; break;
    case Global::P_EVEN: parity = QSerialPort::EvenParity; break;
    case Global::P_MRK: parity = QSerialPort::MarkParity; break;
    case Global::P_SPC: parity = QSerialPort::SpaceParity; break;
    default: return ErrBadCode;
    }
    const auto dataBits = QSerialPort::DataBits(5 + (mode & Global::kDataBitsMask));
    const auto stopBits = (mode & Global::kStopBitsMask) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    QSerialPort &dev = *p->dev;
    const bool ok = dev.setBaudRate(rate) && dev.setDataBits(dataBits) && dev.setParity(parity)
                    && dev.setStopBits(stopBits);
    return ok ? 0 : ErrDevice;
}

int HostSio::sio_flowctrl(int port, int mode)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    QSerialPort::FlowControl flow;
    switch (mode) {
    case 0: flow = QSerialPort::NoFlowControl; break;
    case 3: flow = QSerialPort::HardwareControl; break;
    case 12: flow = QSerialPort::SoftwareControl; break;
    default: return ErrBadCode;
    }
    return p->dev->setFlowControl(flow) ? 0 : ErrDevice;
}

int HostSio::setModemLine(int port, bool dtr, int mode)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    QSerialPort &dev = *p->dev;
    dev.clearError();
    const bool on = mode != 0;
    if (dtr ? dev.setDataTerminalReady(on) : dev.setRequestToSend(on))
        return 0;
    // A pty and some adapters have no modem lines; the line works without them.
    if (dev.error() == QSerialPort::UnsupportedOperationError)
        return 0;
    return ErrDevice;
}

int HostSio::sio_DTR(int port, int mode)
{
    return setModemLine(port, true, mode);
}

int HostSio::sio_RTS(int port, int mode)
{
    return setModemLine(port, false, mode);
}

long HostSio::sio_getbaud(int port)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    return long(p->dev->baudRate());
}

int HostSio::sio_GetWriteTimeouts(int port, quint32 &totalTimeoutMs)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    totalTimeoutMs = p->writeTimeoutMs;
    return 0;
}

int HostSio::sio_SetWriteTimeouts(int port, quint32 totalTimeoutMs)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    p->writeTimeoutMs = totalTimeoutMs;
    return 0;
}

int HostSio::sio_write(int port, const char *buf, int len)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    if (len < 0 || (!buf && len > 0))
        return ErrBadArgument;
    if (len == 0)
        return 0;
    QSerialPort &dev = *p->dev;
    dev.clearError();
    if (dev.write(buf, len) != len) {
        dev.clear(QSerialPort::Output);
        return ErrWrite;
    }
    const QDeadlineTimer deadline(qint64(p->writeTimeoutMs));
    // Each wait hands one piece to the device; stop when all went, on an error,
    // or when the timeout has run out and the device takes nothing more at once.
    while (dev.bytesToWrite() > 0) {
        if (!dev.waitForBytesWritten(int(qMin<qint64>(deadline.remainingTime(), INT_MAX))))
            break;
    }
    const qint64 left = dev.bytesToWrite();
    const QSerialPort::SerialPortError err = dev.error();
    if (left > 0)
        dev.clear(QSerialPort::Output);
    const int written = int(len - left);
    if (written == 0 && err != QSerialPort::NoError && err != QSerialPort::TimeoutError)
        return ErrWrite;
    return written;
}

int HostSio::sio_read(int port, char *buf, int len)
{
    Port *p = find(port);
    if (!p)
        return ErrNotOpen;
    if (len < 0 || (!buf && len > 0))
        return ErrBadArgument;
    if (len == 0)
        return 0;
    QSerialPort &dev = *p->dev;
#ifndef Q_OS_WIN
    // Take in what the device holds, without waiting. Asking the descriptor
    // first keeps an idle poll free of Qt's timeout bookkeeping.
    if (dev.bytesAvailable() < len) {
        pollfd pfd{int(dev.handle()), POLLIN, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN))
            dev.waitForReadyRead(0);
    }
#endif
    // On Windows the event loop has already taken in what arrived.
    const qint64 n = dev.read(buf, len);
    return n > 0 ? int(n) : 0;
}
