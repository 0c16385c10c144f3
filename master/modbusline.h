// The exchange's line on libmodbus's open context: RTU requests go out
// through libmodbus (which drives RTS where it must), TCP frames straight onto
// the socket; replies are read from the descriptor by the exchange itself.
#pragma once

#include "master/exchange.h"

// libmodbus's own name for modbus_t, declared so that modbus.h stays out of this header.
struct _modbus; // NOLINT(bugprone-reserved-identifier)

namespace connection {

class ModbusLine : public ByteLine {
public:
    ModbusLine(_modbus *ctx, bool tcp) : m_ctx(ctx), m_tcp(tcp) { }
    int send(const QByteArray &bytes) override;
    int receive(qint64 waitUs, int max, QByteArray *to, int *err) override;
    bool reopen(int *err) override;

private:
    _modbus *m_ctx;
    bool m_tcp;
};

} // namespace connection
