// The chart over a long run: 86,400 samples (a day at 1 s) of twelve channels
// and the device temperature in the store, drawn in a 1280x720 view offscreen.
// Prints the redraw time (decimation, the lines' update and a paint of the
// view) for the ranges 1, 10, 60 minutes and all, and the resident memory,
// beside the goals. Usage: bench_trend_chart [SAMPLES [PICTURE.png]]
#include "trend/chart/trendchart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double ResidentMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 86400;
    const int rounds = 40;

    const double rssStart = ResidentMB();
    chart::SeriesStore store;
    chart::TrendChart view(&store);
    view.resize(1280, 720);
    view.setOptionalEnabled(true);
    view.show();
    QApplication::processEvents();
    const double rssEmpty = ResidentMB();

    // Slow sines with noise, a channel that fails now and then, one missed reply a minute.
    const qint64 start = 1798761600000; // 2027-01-01
    quint32 noise = 12345;
    for (int i = 0; i < samples; ++i) {
        sampling::Sample s;
        s.wallMs = start + qint64(i) * 1000;
        s.missed = i % 60 == 59;
        s.hasOptional = true;
        for (int ch = 0; ch < sampling::kSeriesCount; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 20 + 10 * ch + 5 * std::sin(i / (300.0 + 40 * ch)) + double(noise >> 24) / 128.0;
            s.values[ch] = qint16(std::lround(v * 10));
        }
        if (i % 997 < 20)
            s.values[6] = module::kFailureMarker;
        store.append(s);
    }
    const double rssFilled = ResidentMB();

    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::printf("samples: %d x %d series, store %.1f MB, view %dx%d, platform %s\n", store.size(),
                sampling::kSeriesCount, double(store.bytes()) / 1048576.0, view.width(), view.height(),
                qPrintable(QApplication::platformName()));
    double worstP95 = 0;
    for (int minutes : chart::kRangeMinutes) {
        view.setRangeMinutes(minutes);
        std::vector<double> ms, decimateMs, updateMs;
        int points = 0;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            {
                // The decimation alone, as refresh() runs it.
                QElapsedTimer d;
                d.start();
                const int begin = std::max(0, store.lowerBound(view.viewStart()) - 1);
                const int end = std::min(store.size(), store.lowerBound(view.viewEnd() + 1) + 1);
                int n = 0;
                for (int s = 0; s < sampling::kSeriesCount; ++s)
                    n +=
                        chart::Decimate(store.view(s), begin, end, view.viewStart(), view.viewEnd(), 1180).pointCount();
                decimateMs.push_back(double(d.nsecsElapsed()) / 1e6 + 0 * n);
            }
            t.start();
            view.refresh();
            updateMs.push_back(double(t.nsecsElapsed()) / 1e6);
            QPainter p(&frame);
            view.render(&p);
            p.end();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        for (int s = 0; s < sampling::kSeriesCount; ++s)
            points += view.drawn(s).pointCount();
        const double p95 = Percentile(ms, 0.95);
        worstP95 = std::max(worstP95, p95);
        std::printf(
            "redraw, range %-4s: median %6.2f ms, p95 %6.2f ms (%d points drawn; median decimation %.2f ms, "
            "decimation and line update %.2f ms)\n",
            minutes ? qPrintable(QString::number(minutes) + "m") : "all", Percentile(ms, 0.5), p95, points,
            Percentile(decimateMs, 0.5), Percentile(updateMs, 0.5));
    }
    if (argc > 2) // a picture of the last redraw, to look at
        view.grab().save(QString::fromLocal8Bit(argv[2]));
    const double rssEnd = ResidentMB();
    std::printf(
        "resident memory: %.1f MB at start, %.1f MB with the empty chart, %.1f MB filled, %.1f MB after the redraws\n",
        rssStart, rssEmpty, rssFilled, rssEnd);
    std::printf("goal: redraw < 16 ms: %.2f ms worst p95 -> %s\n", worstP95, worstP95 < 16 ? "met" : "NOT met");
    std::printf("goal: memory < 150 MB: %.1f MB -> %s\n", rssEnd, rssEnd < 150 ? "met" : "NOT met");
    return 0;
}
