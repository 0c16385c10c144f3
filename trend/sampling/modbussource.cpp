#include "trend/sampling/modbussource.h"

namespace sampling {

namespace {

Failure FailureOf(const connection::Error &e)
{
    switch (e.kind) {
    case connection::Failure::Exception:
        return Failure::Exception;
    case connection::Failure::PortBusy:
        return Failure::Busy;
    case connection::Failure::BadSettings:
    case connection::Failure::CannotOpen:
    case connection::Failure::Closed:
        return Failure::Open;
    default:
        break;
    }
    return Failure::NoReply;
}

} // namespace

ModbusSource::ModbusSource(connection::Settings settings) : settings_(std::move(settings)) { }

ModbusSource::~ModbusSource() = default;

bool ModbusSource::open(Failure *failure, QString *message)
{
    close();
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
