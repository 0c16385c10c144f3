// The line settings and request frames that the simulator's tests build
// their cases from.
#pragma once

#include "modbus/frame.h"
#include "sim/linesettings.h"

#include <QByteArray>
#include <QString>

namespace simtest {

inline sim::LineSettings Line(int baud, sim::Parity p = sim::Parity::None, sim::StopBits s = sim::StopBits::One)
{
    sim::LineSettings l;
    l.baud = baud;
    l.parity = p;
    l.stop = s;
    return l;
}

// A request text as a frame with its CRC; a text that is no frame ends the run.
inline QByteArray Frame(const QString &text)
{
    const FrameResult r = FrameFromText(text);
    if (!r.ok)
        qFatal("no frame in test text \"%s\": %s", qPrintable(text), qPrintable(r.error));
    return r.frame;
}

} // namespace simtest
