#include "trend/sampling/modbussource.h"

#include <QFileInfo>
#include <QSerialPort>
#include <unistd.h>

namespace sampling {

namespace {

Failure FailureOf(const connection::Error &e)
{
    switch (e.kind) {
    case connection::ErrorKind::Exception:
        return Failure::Exception;
    case connection::ErrorKind::Connection:
    case connection::ErrorKind::Usage:
        return Failure::Open;
    default:
        break;
    }
    return Failure::NoReply;
}

} // namespace

bool SerialPortBusy(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::access(native.constData(), R_OK | W_OK) != 0)
        return false; // missing or not ours: the connection says why
    // Qt Serial Port names its lock after the path it was given: a port table
    // entry may be a link (/dev/serial/by-id/...) or the device itself.
    QStringList names{QFileInfo(path).absoluteFilePath()};
    const QString device = QFileInfo(path).canonicalFilePath();
    if (!device.isEmpty() && device != names.first())
        names << device;
    for (const QString &name : names) {
        QSerialPort probe;
        probe.setPortName(name);
        if (probe.open(QIODevice::ReadWrite)) {
            probe.close();
            continue;
        }
        if (probe.error() == QSerialPort::PermissionError)
            return true;
    }
    return false;
}

ModbusSource::ModbusSource(const connection::Settings &settings) : settings_(settings) { }

ModbusSource::~ModbusSource() = default;

bool ModbusSource::open(Failure *failure, QString *message)
{
    close();
    if (settings_.tcpHost.isEmpty() && SerialPortBusy(settings_.port)) {
        *failure = Failure::Busy;
        *message = QStringLiteral("%1 is in use by another program (the configuration window may hold it)")
                       .arg(settings_.port);
        return false;
    }
    auto link = std::make_unique<connection::Connection>(settings_);
    connection::Error e;
    if (!link->open(&e)) {
        *failure = FailureOf(e);
        *message = e.message;
        return false;
    }
    link_ = std::move(link);
    return true;
}

void ModbusSource::close()
{
    if (link_)
        link_->close();
    link_.reset();
}

bool ModbusSource::isOpen() const { return link_ && link_->isOpen(); }

bool ModbusSource::read(quint16 address, int count, QVector<quint16> *values, Failure *failure, QString *message)
{
    if (!isOpen()) {
        *failure = Failure::Open;
        *message = QStringLiteral("the link is closed");
        return false;
    }
    connection::Error e;
    if (link_->read(address, count, values, &e))
        return true;
    *failure = FailureOf(e);
    if (*failure == Failure::Open)
        *failure = Failure::Lost; // an open link that fails mid-read
    *message = e.message;
    return false;
}

SourceFactory ModbusSourceFactory(const connection::Settings &settings)
{
    return [settings] { return std::unique_ptr<Source>(new ModbusSource(settings)); };
}

} // namespace sampling
