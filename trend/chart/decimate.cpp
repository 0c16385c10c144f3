#include "trend/chart/decimate.h"

#include <cmath>
#include <limits>

namespace chart {

int Trace::pointCount() const
{
    int n = 0;
    for (const auto &r : runs)
        n += int(r.size());
    return n;
}

namespace {

struct Bucket {
    int minIndex = -1;
    int maxIndex = -1;
};

qint64 ColumnOf(qint64 t, qint64 t0, qint64 span, int columns)
{
    // Floor division, also for times before t0.
    const qint64 num = (t - t0) * columns;
    qint64 c = num / span;
    if (num % span != 0 && num < 0)
        --c;
    return c;
}

qint64 CeilDiv(qint64 num, qint64 den)
{
    qint64 q = num / den;
    if (num % den != 0 && num > 0)
        ++q;
    return q;
}

} // namespace

Trace Decimate(const SeriesView &v, int begin, int end, qint64 t0, qint64 t1, int columns)
{
    Trace trace;
    if (begin < 0)
        begin = 0;
    if (end > v.size)
        end = v.size;
    if (begin >= end || t1 <= t0 || columns < 1)
        return trace;
    const qint64 span = t1 - t0;
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();

    QVector<QPointF> run;
    Bucket bucket;
    qint64 column = std::numeric_limits<qint64>::min();
    auto flush = [&] {
        if (bucket.minIndex < 0)
            return;
        const int a = bucket.minIndex < bucket.maxIndex ? bucket.minIndex : bucket.maxIndex;
        const int b = bucket.minIndex < bucket.maxIndex ? bucket.maxIndex : bucket.minIndex;
        run.append(QPointF(double(v.times[a]), v.y(a)));
        if (b != a)
            run.append(QPointF(double(v.times[b]), v.y(b)));
        lo = std::min(lo, v.y(bucket.minIndex));
        hi = std::max(hi, v.y(bucket.maxIndex));
        bucket = Bucket();
    };
    auto endRun = [&] {
        flush();
        if (!run.isEmpty())
            trace.runs.append(run);
        run.clear();
    };

    bool gap = false; // invalid samples since the last valid one
    // The column's time bounds, so that most samples need no division.
    qint64 columnStart = 0, columnEnd = 0;
    qint16 minValue = 0, maxValue = 0;
    const auto stride = std::size_t(v.stride);
    for (int i = begin; i < end; ++i) {
        const qint16 raw = v.values[std::size_t(i) * stride];
        if (raw == module::kFailureMarker
            || (v.flags && ((v.flags[i] & SeriesStore::kMissed) || (v.flags[i] & v.need) != v.need))) {
            gap = true;
            continue;
        }
        const qint64 t = v.times[i];
        qint64 c = column;
        if (bucket.minIndex < 0 || t < columnStart || t >= columnEnd) {
            c = ColumnOf(t, t0, span, columns);
            // Times of column c: [t0 + ceil(c * span / columns), t0 + ceil((c + 1) * span / columns)).
            columnStart = t0 + CeilDiv(c * span, columns);
            columnEnd = t0 + CeilDiv((c + 1) * span, columns);
        }
        // A gap is drawn when it leaves at least one pixel column without a
        // sample; a narrower one could not be seen, and breaking the line
        // there would only multiply the lines to draw.
        if (gap && bucket.minIndex >= 0 && c - column >= 2)
            endRun();
        gap = false;
        if (c != column || bucket.minIndex < 0) {
            flush();
            column = c;
            bucket.minIndex = bucket.maxIndex = i;
            minValue = maxValue = raw;
            continue;
        }
        if (raw < minValue) {
            minValue = raw;
            bucket.minIndex = i;
        }
        if (raw > maxValue) {
            maxValue = raw;
            bucket.maxIndex = i;
        }
    }
    endRun();
    if (!trace.runs.isEmpty()) {
        trace.minY = lo;
        trace.maxY = hi;
    }
    return trace;
}

} // namespace chart
