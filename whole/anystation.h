// A read from station 00 on a serial line, which a module answers under its
// own address. libmodbus drops every reply that is not from the station it
// asked, so this one request is the connection's raw exchange; the reply is
// taken whole, until the line goes quiet, to tell one module's answer from a
// collision.
#pragma once

#include "master/connection.h"

#include <QString>
#include <QVector>

namespace whole {

enum class AnyStationAnswer {
    Module,    // one valid reply: station and values
    Garbled,   // bytes that are no reply to the request (a collision, noise, an exception)
    Silent,    // nothing within the timeout
    PortError, // the port could not be opened or set
};

struct AnyStationReply {
    AnyStationAnswer answer = AnyStationAnswer::Silent;
    int station = 0;
    QVector<quint16> values;
    QString what; // Garbled and PortError: what came, or why
};

// One function-03 read of count registers from `from` at station 00, on
// line.port at line's rate, parity and stop bits, waiting line.timeoutMs.
AnyStationReply AskAnyStation(const connection::Settings &line, quint16 from, int count);

// The verdict on the bytes that arrived for such a request (pure; tested alone).
AnyStationReply JudgeAnyStationReply(const QByteArray &bytes, int count);

} // namespace whole
