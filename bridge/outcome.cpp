#include "bridge/outcome.h"

namespace bridge {

Outcome OutcomeOf(connection::Failure kind, int staleReplies)
{
    using connection::Failure;
    switch (kind) {
    case Failure::None:
        return Outcome::Ok;
    case Failure::Exception:
        return Outcome::Exception;
    case Failure::BadCrc:
        return Outcome::Crc;
    case Failure::NoReply:
    case Failure::Echo: // no module answered, only the adapter
        return staleReplies > 0 ? Outcome::LateReply : Outcome::NoReply;
    case Failure::Garbled:
        // What came after a dropped late reply may be more of it; else the
        // reply itself was cut or not one.
        return staleReplies > 0 ? Outcome::LateReply : Outcome::InvalidReply;
    case Failure::TwoAnswers:
        return Outcome::TwoAnswers;
    case Failure::BadSettings:
    case Failure::CannotOpen:
    case Failure::PortBusy:
    case Failure::Closed:
        break;
    }
    return Outcome::LineLost;
}

} // namespace bridge
