// The drawing side of the chart: min/max decimation, gaps, and the store.
#include "trend/chart/decimate.h"
#include "trend/chart/seriesstore.h"

#include <QTest>
#include <map>
#include <vector>

using chart::Decimate;
using chart::SeriesView;
using chart::Trace;

namespace {

// Short alias so that failed readings stand out in the value lists of the rows below.
constexpr qint16 F = module::kFailureMarker;

// Owns the samples as parallel arrays: times[i] belongs to values[i], in ascending time order.
struct Series {
    std::vector<qint64> times;
    std::vector<qint16> values;
    // The view borrows both arrays, so it is valid only while this Series lives and its vectors
    // are not resized.
    SeriesView view() const
    {
        SeriesView v;
        v.times = times.data();
        v.values = values.data();
        v.size = int(times.size());
        return v;
    }
};

// Sample i lies at i * step, so every series made here starts at time 0; three values at the
// default step get 0, 10 and 20.
Series Make(const std::vector<qint16> &values, qint64 step = 10)
{
    Series s;
    for (std::size_t i = 0; i < values.size(); ++i)
        s.times.push_back(qint64(i) * step);
    s.values = values;
    return s;
}

// Same rule as the decimation, computed the plain way.
qint64 Column(qint64 t, qint64 t0, qint64 t1, int columns)
{
    // Floor rather than a cast: a sample before t0 must land in a negative column, where
    // truncation would merge it into column 0. With t0 = 15, t1 = 55 and two columns, t = 0 gives
    // -0.75 and so column -1.
    const double f = double(t - t0) * columns / double(t1 - t0);
    return qint64(std::floor(f));
}

} // namespace

// Lets QVariant carry a Series through the test table; it has to stand at global scope, after the
// type is complete.
Q_DECLARE_METATYPE(Series)

class TestTrendDecimate : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryColumnsMinAndMax_data()
    {
        QTest::addColumn<Series>("series");
        QTest::addColumn<int>("columns");
        QTest::newRow("one column") << Make({5, 1, 9, 3, 7}) << 1;
        QTest::newRow("a column per sample") << Make({5, 1, 9, 3, 7}) << 5;
        QTest::newRow("more columns than samples") << Make({5, 1, 9, 3}) << 17;
        // With t1 = 111 the spike at t = 40 falls in column 1 (40 * 3 / 111 = 1.08) beside three
        // zeros, so both 0 and 90.0 must survive.
        QTest::newRow("spike of one sample") << Make({0, 0, 0, 0, 900, 0, 0, 0, 0, 0, 0, 0}) << 3;
        QTest::newRow("dip of one sample") << Make({0, 0, 0, -900, 0, 0, 0, 0, 0}) << 2;
        QTest::newRow("rising") << Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) << 4;
        QTest::newRow("falling") << Make({13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}) << 4;
        QTest::newRow("flat") << Make({4, 4, 4, 4, 4, 4}) << 2;
        // The failure at t = 20 has its neighbours, 10 and 30, both in column 0, so the line stays
        // one run.
        QTest::newRow("gap inside a column") << Make({3, 8, F, 1, 6, 2, 9}) << 2;
        // Here the neighbours lie in columns 1 and 5; the columns between are empty and the line
        // breaks into two runs.
        QTest::newRow("gap over empty columns") << Make({3, 8, F, F, F, 1, 6, 2, 9}) << 9;
        QTest::newRow("gaps at both ends") << Make({F, 3, 8, 1, 6, F}) << 3;
        QTest::newRow("alternating gaps, wide columns") << Make({1, F, 5, F, 2, F, 7, F}) << 2;
        // The real samples fall in columns 0, 4, 9 and 13, so each becomes a run of its own; with
        // two columns the same values make a single run.
        QTest::newRow("alternating gaps, narrow columns") << Make({1, F, 5, F, 2, F, 7, F}) << 16;
        QTest::newRow("all failed") << Make({F, F, F}) << 2;
        QTest::newRow("extremes of the register") << Make({32767, -32768, 0, 32767}) << 2;
        QTest::newRow("uneven steps") << Series{{0, 1, 2, 50, 51, 99}, {4, 9, 2, 7, 1, 8}} << 3;
    }
    void keepsEveryColumnsMinAndMax()
    {
        QFETCH(Series, series);
        QFETCH(int, columns);
        const qint64 t0 = series.times.front();
        // The range is half open: without the + 1 the last sample would map to index columns, one
        // past the last column.
        const qint64 t1 = series.times.back() + 1;
        const Trace trace = Decimate(series.view(), 0, int(series.times.size()), t0, t1, columns);

        // Per column and per run between gaps: the plain min and max of the input.
        struct Extremes {
            double lo, hi;
        };
        std::map<std::pair<qint64, int>, Extremes> expected;
        // A gap ends a run when it leaves a whole column empty.
        int run = 0;
        // inRun is set by the first real sample and stays set, so failures at the start open no
        // run and a series of failures alone counts none.
        bool inRun = false, gap = false;
        qint64 lastColumn = 0;
        for (std::size_t i = 0; i < series.times.size(); ++i) {
            if (series.values[i] == F) {
                gap = true;
                continue;
            }
            const qint64 c = Column(series.times[i], t0, t1, columns);
            // Both conditions matter. Two adjacent columns have none empty between them, and a
            // wide step without a failure is no gap: four samples over 17 columns jump five
            // columns at a time yet remain one run.
            if (gap && inRun && c - lastColumn >= 2)
                ++run;
            gap = false;
            inRun = true;
            lastColumn = c;
            const double y = series.values[i] / 10.0;
            const auto key = std::make_pair(c, run);
            auto it = expected.find(key);
            if (it == expected.end())
                expected[key] = {y, y};
            else
                it->second = {std::min(it->second.lo, y), std::max(it->second.hi, y)};
        }
        QCOMPARE(trace.runs.size(), qsizetype(inRun ? run + 1 : 0));

        std::map<std::pair<qint64, int>, std::vector<double>> got;
        for (int r = 0; r < trace.runs.size(); ++r) {
            // Below the earliest time, 0, and reset for each run. The strict comparison also
            // rejects a sample emitted twice when it is both min and max.
            double lastX = -1;
            for (const QPointF &p : trace.runs[r]) {
                QVERIFY2(p.x() > lastX, "points in time order");
                lastX = p.x();
                // Every point is a real sample, never the failure marker.
                const auto at = std::find(series.times.begin(), series.times.end(), qint64(p.x()));
                QVERIFY(at != series.times.end());
                const qint16 raw = series.values[std::size_t(at - series.times.begin())];
                QVERIFY(raw != F);
                QCOMPARE(p.y(), raw / 10.0);
                got[{Column(qint64(p.x()), t0, t1, columns), r}].push_back(p.y());
            }
        }
        // Must precede the loop below, whose got[key] inserts an empty entry for a missing key and
        // would change the size.
        QCOMPARE(got.size(), expected.size());
        for (const auto &[key, e] : expected) {
            const auto &ys = got[key];
            QVERIFY2(ys.size() <= 2, "at most a min and a max per column and run");
            // Exact equality, so the decimation has to yield the same double as raw / 10.0;
            // multiplying by 0.1 can differ in the last bit.
            QVERIFY2(std::find(ys.begin(), ys.end(), e.lo) != ys.end(),
                     qPrintable(QString("min %1 of column %2").arg(e.lo).arg(key.first)));
            QVERIFY2(std::find(ys.begin(), ys.end(), e.hi) != ys.end(),
                     qPrintable(QString("max %1 of column %2").arg(e.hi).arg(key.first)));
        }
        // With only failures there are no extremes to compare, and minY and maxY are left
        // unchecked.
        if (!expected.empty()) {
            double lo = 1e9, hi = -1e9;
            for (const auto &[key, e] : expected) {
                lo = std::min(lo, e.lo);
                hi = std::max(hi, e.hi);
            }
            QCOMPARE(trace.minY, lo);
            QCOMPARE(trace.maxY, hi);
        }
    }

    // Samples just outside the range stay as points of their own: the lines
    // reach the plot's borders instead of ending one column short.
    void edgeSamplesAreKept()
    {
        const Series s = Make({1, 2, 3, 4, 5, 6, 7, 8}); // t = 0..70
        // The index range 0 to 8 decides what is kept, not the times: 0 and 10 share column -1, 60
        // and 70 share column 2, and each pair survives as a min and a max.
        const Trace t = Decimate(s.view(), 0, 8, 15, 55, 2);
        QCOMPARE(t.runs.size(), qsizetype(1));
        QCOMPARE(t.runs[0].first(), QPointF(0, 0.1));
        QCOMPARE(t.runs[0].last(), QPointF(70, 0.8));
    }

    void emptyInputs_data()
    {
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("t1");
        QTest::addColumn<int>("columns");
        QTest::newRow("no samples") << 2 << 2 << qint64(100) << 10;
        QTest::newRow("reversed") << 3 << 1 << qint64(100) << 10;
        // t1 equals t0 here, which would make the column formula divide by zero.
        QTest::newRow("empty range") << 0 << 4 << qint64(0) << 10;
        QTest::newRow("no columns") << 0 << 4 << qint64(100) << 0;
    }
    void emptyInputs()
    {
        QFETCH(int, begin);
        QFETCH(int, end);
        QFETCH(qint64, t1);
        QFETCH(int, columns);
        const Series s = Make({1, 2, 3, 4});
        QVERIFY(Decimate(s.view(), begin, end, 0, t1, columns).empty());
    }

    // The store: missed samples and an absent device temperature are gaps,
    // and beyond its capacity the oldest samples go.
    void storeGaps()
    {
        chart::SeriesStore store;
        for (int i = 0; i < 6; ++i) {
            sampling::Sample s;
            s.wallMs = qint64(1000) * i;
            s.missed = i == 2;
            s.hasOptional = i >= 4;
            // Every series gets a value in every sample, so the gaps checked below can come only
            // from the two flags.
            s.values.fill(qint16(100 + i));
            store.append(s);
        }
        // Samples lie over 16 columns apart, so the missed one at 2000 leaves empty columns and
        // splits the line into two and three points.
        const Trace ch = Decimate(store.view(0), 0, store.size(), 0, 6000, 100);
        QCOMPARE(ch.runs.size(), qsizetype(2));
        QCOMPARE(ch.pointCount(), 5);
        const Trace dev = Decimate(store.view(sampling::kDeviceSeries), 0, store.size(), 0, 6000, 100);
        QCOMPARE(dev.runs.size(), qsizetype(1));
        QCOMPARE(dev.runs[0], (QVector<QPointF>{{4000, 10.4}, {5000, 10.5}}));
    }

    void storeDropsTheOldest()
    {
        chart::SeriesStore store(100);
        for (int i = 0; i < 250; ++i) {
            sampling::Sample s;
            s.wallMs = i;
            // Value equals time, so the loop below notices if dropping shifts one array against
            // the other.
            s.values[3] = qint16(i);
            store.append(s);
        }
        QVERIFY(store.size() <= 100);
        // The lower bound leaves the store free to drop old samples in blocks instead of one at a
        // time.
        QVERIFY(store.size() > 80);
        QCOMPARE(store.timeAt(store.size() - 1), qint64(249));
        for (int i = 0; i < store.size(); ++i)
            QCOMPARE(store.valueAt(3, i), qint16(store.timeAt(i)));
        QCOMPARE(store.lowerBound(store.timeAt(10)), 10);
        // A time after the last sample gives size(), one past the final valid index.
        QCOMPARE(store.lowerBound(1000), store.size());
    }
};

QTEST_APPLESS_MAIN(TestTrendDecimate)
#include "test_trend_decimate.moc"
