// The bridge's words for what the master met: a request's outcome for the
// requests counter, from the master's failure kind and the exchange's counts.
#pragma once

#include "bridge/metrics.h"
#include "master/failure.h"

namespace bridge {

// The outcome of one request that failed with kind (Failure::None: it was
// answered), during which the exchange dropped staleReplies replies to
// earlier requests.
Outcome OutcomeOf(connection::Failure kind, int staleReplies);

} // namespace bridge
