// One reading of the module: the register of every series (series.h), the
// optional ones when they are sampled, as the raw register values (tenths,
// the failure marker for a failed sensor).
#pragma once

#include "trend/sampling/series.h"

#include <QMetaType>
#include <QString>
#include <array>

namespace sampling {

struct Sample {
    qint64 wallMs = 0;        // local wall clock, ms since the epoch, when the read started
    qint64 dueMs = 0;         // steady clock: when the read was due
    qint64 startMs = 0;       // steady clock: when it started
    bool missed = false;      // no reply (or no port): no values
    bool hasOptional = false; // the optional series were read
    std::array<qint16, kSeriesCount> values{};

    bool failed(int series) const { return values[series] == module::kFailureMarker; }
};

// What the sampler learnt of the module when it opened the link: each
// channel's input type (the unit of its values) and the hardware id.
struct ModuleFacts {
    bool typesKnown = false;
    std::array<int, module::kChannels> inputTypes{}; // list positions, -1 without one
    bool idKnown = false;
    quint16 hardwareId = 0;

    int inputType(int channel) const { return typesKnown && channel >= 0 ? inputTypes[std::size_t(channel)] : -1; }
};

// What the sampler is doing, for the window's state line.
enum class State {
    Stopped,    // not connected
    Sampling,   // the last read got its reply
    PortBusy,   // another program holds the port
    NoReply,    // the port is open, the module does not answer
    OpenFailed, // the port cannot be opened for another reason
    Exception,  // the module answered with an exception
};

// "正在采样" (sampling), "串口被占用" (port busy), "无应答" (no reply), ...
QString StateText(State state);

} // namespace sampling

Q_DECLARE_METATYPE(sampling::Sample)
Q_DECLARE_METATYPE(sampling::State)
Q_DECLARE_METATYPE(sampling::ModuleFacts)
