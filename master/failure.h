// What the master met when a request or a connection failed: its own words,
// typed, so that each program maps them to its own outcomes (the tool's exit
// statuses, the bridge's request outcomes, a window's messages) without
// reading message texts.
#pragma once

#include <QString>
#include <QtGlobal>

namespace connection {

enum class Failure : quint8 {
    None,
    BadSettings, // settings or a request the master cannot use; nothing was sent
    CannotOpen,  // the port or the gateway does not open, or cannot be used here
    PortBusy,    // another program holds the port
    Closed,      // the line is not open, or was lost while in use
    NoReply,     // nothing answered in time
    BadCrc,      // a reply came with a wrong CRC
    Garbled,     // bytes that are no answer to the request: cut, or another shape
    Echo,        // only the adapter's own echo of the request came back
    TwoAnswers,  // a second answer to one request: two modules may share the address
    Exception,   // the module refused the request (Error::exceptionCode says why)
};

// The layers above the master add their own kinds to this type, from here on
// (items/faults.h from kFirstAbove, the programs from kFirstAbove + 32), so one
// Error carries any failure and a program's table maps every kind it meets.
constexpr quint8 kFirstAbove = 64;

struct Error {
    Failure kind = Failure::None;
    int exceptionCode = 0; // Failure::Exception only
    QString message;
};

// The line itself failed: another request will not help until it is opened again.
constexpr bool LineDown(Failure k)
{
    return k == Failure::CannotOpen || k == Failure::PortBusy || k == Failure::Closed;
}

// No valid answer came (nothing, or nothing that answers the request).
constexpr bool Unanswered(Failure k)
{
    return k == Failure::NoReply || k == Failure::BadCrc || k == Failure::Garbled || k == Failure::Echo;
}

} // namespace connection
