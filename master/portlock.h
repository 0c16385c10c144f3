// One program holds a serial port at a time. The lock is an exclusive flock on
// the open device, so it holds whatever path names the device (a
// /dev/serial/by-id link, a pty's symlink) and for root too; it goes with the
// process, so a killed program never leaves a port blocked. Beside it, the
// lock file Qt Serial Port takes ("LCK..name", named from the path as given)
// names the holder where one was written, and a lock file named by the
// device's number ("LCK.004.064", as lockdev names it) holds the device
// itself: a flock holds the node's inode, and a second node of the same tty
// (made with mknod) has another. A lock file is stale once its process is
// gone.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace connection {

// The program that holds a port, as its lock file names it.
struct PortHolder {
    QString program; // empty where the lock file names none
    qint64 pid = 0;
};
// The live holder of a port opened by this path (or by the device it names);
// nullopt where no lock file names one, or its process is gone.
std::optional<PortHolder> HolderOf(const QString &path);

// "port /dev/ttyUSB0 is in use by another program (corvane-trend, pid 4711)";
// the part in brackets only where a lock file names the holder.
QString PortInUseMessage(const QString &path);

// The lock file Qt Serial Port takes for a port opened by this path.
QString QtLockFilePath(const QString &path);

// The lock file named by the device number of the character device at path,
// in the folder of Qt's lock files; empty for anything else.
QString DeviceLockFilePath(const QString &path);

// Takes the lock on a descriptor that is already open on the device (Qt Serial
// Port's handle, whose lock file Qt holds itself). False with *why set when
// another program holds the device: its flock, or a lock file of another
// name of the device (a program holding it by another node).
bool LockOpenDevice(int fd, const QString &path, QString *why);

// The lock for a master that opens the device itself (libmodbus): a descriptor
// of its own on the device with the flock, taken before the master opens or
// configures the port, and Qt's lock file for the path as given, so that Qt
// programs see it too. Held until release() or destruction.
class PortLock {
public:
    PortLock();
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // False with *why set: the device is held by another program, or cannot
    // be opened (then *why says why, and the master's own open names it too).
    bool take(const QString &path, QString *why, bool *busy = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_lockFile;       // Qt's, for the path as given
    std::unique_ptr<QLockFile> m_deviceLockFile; // the device number's
};

} // namespace connection
