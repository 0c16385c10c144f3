// corvane-cli's exit statuses: the one place that gives them their numbers
// (docs/cli.md lists them), from the kinds of failure of the layers below and
// the tool's own.
#pragma once

#include "items/faults.h"

namespace output {

// The tool's refusal of its command line: options that do not go together, a
// bad argument. Nothing is sent.
constexpr connection::Failure Usage{connection::kFirstAbove + 32};
// A file or an output that cannot be read or written.
constexpr connection::Failure FileFailed{connection::kFirstAbove + 33};

// 0 ok, 1 usage, 2 connection, 3 no reply, 4 exception, 5 mismatch, 6 file.
int ExitStatus(connection::Failure);

} // namespace output
