// The sampler's source on the command-line tool's connection (libmodbus):
// RTU on a serial device, or Modbus TCP to a gateway.
#pragma once

#include "master/connection.h"
#include "trend/sampling/source.h"

#include <memory>

namespace sampling {

class ModbusSource : public Source {
public:
    // A held port is reached through its holder's gateway unless direct.
    explicit ModbusSource(connection::Settings settings, bool direct = false);
    ~ModbusSource() override;

    bool open(Failure *failure, QString *message) override;
    void close() override;
    bool isOpen() const override;
    bool read(quint16 address, int count, QVector<quint16> *values, Failure *failure, QString *message) override;
    QString route() const override { return route_; }

private:
    connection::Settings settings_;
    bool direct_ = false;
    QString route_;
    std::unique_ptr<connection::Connection> link_;
};

// A factory for the sampler thread.
SourceFactory ModbusSourceFactory(const connection::Settings &settings, bool direct = false);

} // namespace sampling
