// The line a module answers on after a restart: the communication settings
// it holds (address, rate, parity, stop bits) take effect only then.
#pragma once

#include "master/connection.h"

namespace whole {

// The line the module's stored communication settings give, read in one
// request at c's station; port and the rest from c's settings. False with
// *error when the read fails.
bool StoredLine(connection::Connection &c, connection::Settings *after, connection::Error *error);

// Whether two lines reach the module differently (rate, parity, stop bits,
// station).
bool LineDiffers(const connection::Settings &a, const connection::Settings &b);

// Opens line and asks until the module answers (it takes a moment to come
// back from a restart), at most waitMs. False with *error otherwise.
bool AwaitModule(const connection::Settings &line, int waitMs, connection::Error *error);

} // namespace whole
