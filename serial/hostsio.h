// The serial library over the host's serial ports (Qt Serial Port).
//
// Port n is the device of entry n of the port table (serial/porttable.h).
// Results: 0 or a count for success, one of the negative Error codes otherwise.
// Everything runs on the thread that made the object; nothing blocks except
// sio_write, for at most the total write timeout that was set.
#pragma once

#include "serial/siolib.h"

#include <QSerialPort>
#include <functional>
#include <map>
#include <memory>

class HostSio : public SioLib {
public:
    enum Error {
        ErrBadPort = -1,     // number outside 1..100, or no device in the table
        ErrNotOpen = -2,     // the port is not open in this library
        ErrOpenFailed = -3,  // missing, no permission, or held by another program
        ErrBadCode = -4,     // a baud code or mode word outside the library's tables
        ErrDevice = -5,      // the device refused a setting
        ErrWrite = -6,       // the device refused the bytes
        ErrBadArgument = -7, // negative length, or no buffer
        ErrGone = -8,        // the device went away while open (see sio_gone)
    };

    // Line settings of a baud code and a mode word of Global.
    struct LineSettings {
        qint32 rate = 0;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    // False for a code outside the tables (the port is then left as it was).
    static bool LineSettingsFromCodes(int baudCode, int mode, LineSettings &out);
    // Flow modes: 0 none, 3 RTS/CTS, 12 XON/XOFF; false for any other.
    static bool FlowFromCode(int mode, QSerialPort::FlowControl &out);

    // Total write timeout of a port right after sio_open.
    static constexpr quint32 kDefaultWriteTimeoutMs = 1000;

    HostSio();
    ~HostSio() override;
    HostSio(const HostSio &) = delete;
    HostSio &operator=(const HostSio &) = delete;

    // Opens the device of the port for this program alone: Qt's lock file and
    // the terminal's exclusive mode keep other programs out, and a port that
    // another program holds does not open. An open port is not opened twice.
    int sio_open(int port) override;
    // Asked with the open device's handle before sio_open succeeds; false
    // closes the device again and sio_open fails with ErrOpenFailed. The
    // program sets the project's port lock here (root passes exclusive mode,
    // and the lock file is named from the path as given).
    using OpenCheck = std::function<bool(int handle, const QString &path)>;
    void setOpenCheck(OpenCheck check) { m_openCheck = std::move(check); }
    int sio_close(int port) override;
    // A pseudo-terminal has no line: it always carries 8-bit bytes and keeps no
    // parity, so a parity or data-bits setting it cannot hold is accepted there
    // (the bytes pass unchanged). A real port that refuses a setting fails.
    int sio_ioctl(int port, int baud, int mode) override;
    // Accepts 0 (none), 3 (RTS/CTS) and 12 (XON/XOFF).
    int sio_flowctrl(int port, int mode) override;
    // A device without modem lines (a pty) ignores these with success.
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, quint32 &totalTimeoutMs) override;
    // 0 means: hand over what the device takes at once, never wait.
    int sio_SetWriteTimeouts(int port, quint32 totalTimeoutMs) override;
    // Returns the bytes the device took within the timeout; the rest of a write
    // that timed out is discarded, so that no stale tail follows later.
    int sio_write(int port, const char *buf, int len) override;
    int sio_read(int port, char *buf, int len) override;
    // Qt's resource error, or a descriptor that hung up or failed (a USB
    // adapter pulled out, the master side of a pty closed).
    bool sio_gone(int port) override;

private:
    struct Port {
        std::unique_ptr<QSerialPort> dev;
        quint32 writeTimeoutMs = kDefaultWriteTimeoutMs;
        bool pseudoTerminal = false;
        bool gone = false;
    };
    OpenCheck m_openCheck;
    // Marks the port gone when the device reports that it went.
    static bool noteGone(Port &p, bool hungUp);
    Port *find(int port);
    int setModemLine(int port, bool dtr, int mode);

    std::map<int, Port> m_ports;
};
