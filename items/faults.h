// The failures of the items, above the master's own (master/failure.h): they
// travel in the same connection::Error, and each program maps them as it maps
// the master's.
#pragma once

#include "master/failure.h"

namespace items {

// A selector, a value or a write the item rules refuse; nothing was sent.
constexpr connection::Failure Refused{connection::kFirstAbove};
// A written value that reads back different.
constexpr connection::Failure Mismatch{connection::kFirstAbove + 1};
// A read stopped by its caller before it was done.
constexpr connection::Failure Cancelled{connection::kFirstAbove + 2};

} // namespace items
