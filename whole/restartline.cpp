/*
 * Finds out where a module will answer after a restart, and waits for it there. StoredLine reads
 * the settings over the present connection, LineDiffers tells whether they change how the module
 * is reached, and AwaitModule opens a connection of its own on a given line and polls it.
 */
#include "whole/restartline.h"

#include "module/registers.h"

#include <QDeadlineTimer>

namespace whole {

bool StoredLine(connection::Connection &c, connection::Settings *after, connection::Error *error)
{
    // The communication run: address, baud, two others, stop bits, parity.
    constexpr quint16 kFrom = module::reg::StationAddress;
    constexpr int kCount = module::reg::Parity - module::reg::StationAddress + 1;
    QVector<quint16> v;
    if (!c.read(kFrom, kCount, &v, error) || v.size() != kCount)
        return false;
    connection::Settings s = c.settings();
    // Only the low byte holds the code; a code that gives no positive rate keeps the connection's
    // own.
    const int baud = module::BaudRateOfCode(v.at(module::reg::BaudRate - kFrom) & 0xFF);
    if (baud > 0)
        s.baud = baud;
    s.parity = module::ParityLetterOfCode(v.at(module::reg::Parity - kFrom) & 0xFF);
    s.stopBits = (v.at(module::reg::StopBits - kFrom) & 0xFF) == 0 ? 1 : 2; // a host sends 1.5 as 2
    const int station = v.at(0) & 0xFF;
    // An address outside 1 to 254 keeps the station the connection uses now.
    if (station >= 1 && station <= 254)
        s.station = station;
    *after = s;
    return true;
}

bool LineDiffers(const connection::Settings &a, const connection::Settings &b)
{
    // One TCP side is enough to leave rate, parity and stop bits out of the comparison.
    if (!a.tcpHost.isEmpty() || !b.tcpHost.isEmpty())
        return a.station != b.station; // the gateway keeps its own line
    return a.baud != b.baud || a.parity != b.parity || a.stopBits != b.stopBits || a.station != b.station;
}

bool AwaitModule(const connection::Settings &line, int waitMs, connection::Error *error)
{
    connection::Connection c(line);
    if (!c.open(error))
        return false;
    const QDeadlineTimer deadline(waitMs);
    QVector<quint16> id;
    // The deadline is looked at only after a failed read, so the module is asked at least once and
    // the last read may end past waitMs. An error that is not a missing answer ends the wait at
    // once.
    for (;;) {
        *error = connection::Error();
        if (c.read(module::reg::HardwareId, 1, &id, error))
            return true;
        if (!connection::Unanswered(error->kind) || deadline.hasExpired()) {
            error->message += QStringLiteral(" (after the restart)");
            return false;
        }
    }
}

} // namespace whole
