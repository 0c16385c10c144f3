#include "cli/output/exitstatus.h"

namespace output {

int ExitStatus(connection::Failure kind)
{
    using connection::Failure;
    switch (kind) {
    case Failure::None:
        return 0;
    case Failure::BadSettings:
        return 1;
    case Failure::CannotOpen:
    case Failure::PortBusy:
    case Failure::Closed:
        return 2;
    case Failure::NoReply:
    case Failure::BadCrc:
    case Failure::Garbled:
    case Failure::Echo:
    case Failure::TwoAnswers: // the values taken are void: no reply to trust
        return 3;
    case Failure::Exception:
        return 4;
    }
    if (kind == items::Refused || kind == items::Cancelled || kind == Usage)
        return 1;
    if (kind == items::Mismatch)
        return 5;
    if (kind == FileFailed)
        return 6;
    return 2; // a kind this table does not know yet: never 0
}

} // namespace output
