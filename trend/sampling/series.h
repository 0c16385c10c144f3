// The chart's series, one row each: the name in the legend and the table, the
// register a sample reads, how its unit is found, and its colour. The sampler
// reads the registers of the rows (neighbouring registers in one request), the
// store keeps one value per row, the chart and the table draw and name them
// from here; a new series is one more row.
#pragma once

#include "module/registers.h"

#include <QString>
#include <array>

namespace sampling {

enum class Unit {
    OfInputType, // a channel: °C, Ω or none, by the channel's input type
    Celsius,
};

struct Series {
    const char *name; // UTF-8; shown through tr() in the context "Series"
    quint16 reg;      // one register, read with function 03
    Unit unit;
    quint32 colour; // 0xRRGGBB
    bool optional;  // read only when the connection bar asks for it
};

// The table's size follows from its rows.
template <typename... Rows> constexpr std::array<Series, sizeof...(Rows)> SeriesTable(Rows... rows)
{
    return {{rows...}};
}

// clang-format off
inline constexpr auto kSeries = SeriesTable(
    Series{"CH1", module::reg::Temperature + 0, Unit::OfInputType, 0x1f77b4, false},
    Series{"CH2", module::reg::Temperature + 1, Unit::OfInputType, 0xff7f0e, false},
    Series{"CH3", module::reg::Temperature + 2, Unit::OfInputType, 0x2ca02c, false},
    Series{"CH4", module::reg::Temperature + 3, Unit::OfInputType, 0xd62728, false},
    Series{"CH5", module::reg::Temperature + 4, Unit::OfInputType, 0x6a3d9a, false},
    Series{"CH6", module::reg::Temperature + 5, Unit::OfInputType, 0x8c564b, false},
    Series{"CH7", module::reg::Temperature + 6, Unit::OfInputType, 0xff66cc, false},
    Series{"CH8", module::reg::Temperature + 7, Unit::OfInputType, 0xb0b0b0, false},
    Series{"CH9", module::reg::Temperature + 8, Unit::OfInputType, 0xbcbd22, false},
    Series{"CH10", module::reg::Temperature + 9, Unit::OfInputType, 0x17becf, false},
    Series{"CH11", module::reg::Temperature + 10, Unit::OfInputType, 0x202020, false},
    Series{"CH12", module::reg::Temperature + 11, Unit::OfInputType, 0xc00060, false},
    Series{QT_TRANSLATE_NOOP("Series", "设备温度"), module::reg::ModuleTemperature, Unit::Celsius, 0x00c0a0, true});
// clang-format on

constexpr int kSeriesCount = int(kSeries.size());

// The channel (0..11) whose temperature register a series reads; -1 for another register.
constexpr int ChannelOf(const Series &s)
{
    const int ch = int(s.reg) - int(module::reg::Temperature);
    return ch >= 0 && ch < module::kChannels ? ch : -1;
}

// The one optional series today: the device temperature.
constexpr int kDeviceSeries = [] {
    for (int i = 0; i < kSeriesCount; ++i) {
        if (kSeries[std::size_t(i)].reg == module::reg::ModuleTemperature)
            return i;
    }
    return -1;
}();

QString SeriesName(int series);

// Ten solid colours, then the same weight dashed: a series past the tenth is
// told apart by its dashes too.
constexpr int kSolidSeries = 10;
constexpr bool SeriesDashed(int series) { return series >= kSolidSeries; }

// The unit a series' values are in: "°C", "Ω", or empty for a value scaled
// onto a conversion range, or for a channel whose input type is not known
// (inputType -1) or has no position.
QString SeriesUnit(int series, int inputTypePosition);

// The unit of the axis a series goes on: SeriesUnit, or for a voltage or
// current scaled onto its range the input's own ("mV", "V", "mA"); empty when
// the input type is not known.
QString AxisUnit(int series, int inputTypePosition);

} // namespace sampling
