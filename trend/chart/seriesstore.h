// Every sample the window holds for drawing, stored compactly: the wall time
// in ms and the raw tenths of the thirteen series (26 bytes) plus a flag byte,
// about 35 bytes a sample, 3 MB for a day at 1 s. Beyond capacity the oldest
// samples go (the CSV keeps them all).
#pragma once

#include "trend/sampling/sample.h"

#include <vector>

namespace chart {

// Two days at 1 s, nine and a half hours at 0.2 s; about 6 MB when full.
constexpr int kDefaultCapacity = 2 * 86400;

// The raw values of one series as the decimation reads them: sample i is at
// times[i] with the value values[i * stride]; it is a gap when its flags lack
// any bit of need, when missed is set, or when the value is the failure marker.
struct SeriesView {
    const qint64 *times = nullptr;
    const qint16 *values = nullptr;
    const quint8 *flags = nullptr; // may be null: every sample present
    int stride = 1;
    quint8 need = 0;
    int size = 0;

    bool valid(int i) const;
    double y(int i) const { return values[std::size_t(i) * std::size_t(stride)] / 10.0; }
};

class SeriesStore {
public:
    static constexpr quint8 kMissed = 0x01;
    static constexpr quint8 kHasOptional = 0x02;

    explicit SeriesStore(int capacity = kDefaultCapacity);

    void append(const sampling::Sample &sample);
    void clear();

    int size() const { return int(times_.size()); }
    int capacity() const { return capacity_; }
    qint64 timeAt(int i) const { return times_[std::size_t(i)]; }
    qint16 valueAt(int series, int i) const
    {
        return values_[std::size_t(i) * sampling::kSeriesCount + std::size_t(series)];
    }
    bool missedAt(int i) const { return flags_[std::size_t(i)] & kMissed; }
    // First index whose time is at or after ms (size() when none).
    int lowerBound(qint64 ms) const;

    SeriesView view(int series) const;
    // Bytes held by the samples (reserved storage included).
    std::size_t bytes() const;

private:
    int capacity_;
    std::vector<qint64> times_;
    std::vector<qint16> values_; // kSeriesCount per sample
    std::vector<quint8> flags_;
};

} // namespace chart
