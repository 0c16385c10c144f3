// Reads every setting of a module, with its ID and temperature, in as few
// requests as the register map allows: the communication run 0x001E..0x0023,
// then one run of twelve or six for each channel and relay setting.
#pragma once

#include "backup/document.h"
#include "master/connection.h"

#include <functional>

namespace whole {

// Called after each request with the requests done and their number.
using Progress = std::function<void(int done, int total)>;

// The number of requests ReadModule sends (without fallbacks).
int ReadModuleRequests();

// The module's settings into *doc (values, ID, device temperature; the
// caller fills in tool, time and connection). False with *error on the
// first request that fails.
bool ReadModule(connection::Connection &c, backup::Document *doc, connection::Error *error,
                const Progress &progress = {});

// The line a module's communication settings in doc give: rate, parity, stop
// bits and station (1.5 stop bits are sent as 2). Port and the rest from base.
connection::Settings LineOf(const backup::Document &doc, const connection::Settings &base);

} // namespace whole
