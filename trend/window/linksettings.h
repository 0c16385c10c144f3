// What the chart keeps between runs: the connection bar's link and the chart's
// own choices (sampling interval, device temperature, time range).
#pragma once

#include "widgets/linksettings.h"

#include <QString>
#include <memory>

class QSettings;

namespace window {

struct LinkSettings : widgets::LinkSettings {
    int intervalMs = 1000; // 200..60000
    bool deviceTemperature = false;
    int rangeMinutes = 10; // 1, 10, 60, or 0 for all
};

// Values outside their ranges (a damaged or hand-edited store) fall back to
// the defaults one by one.
LinkSettings LoadLinkSettings(QSettings &store);
void SaveLinkSettings(QSettings &store, const LinkSettings &s);

// The program's own store: per user, organization as the configuration window's.
std::unique_ptr<QSettings> OpenTrendStore();

} // namespace window
