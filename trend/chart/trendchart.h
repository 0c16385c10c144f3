// The chart of the samples: one line per channel (and the device temperature),
// drawn from the decimated store. Qt Charts draws the frame, the axes, the
// grid and the legend; the lines are painted by LinesItem in the same scene
// (each channel keeps an empty QLineSeries for its legend entry, and clicking
// the entry switches the channel). A failed sensor leaves a gap.
//
// The time axis follows the newest sample over the last 1, 10 or 60 minutes
// or all of the store (growing with the data until it fills the range), its
// ticks on round times; the mouse wheel zooms and a left drag pans, which
// stops following until a range is chosen again. Paused, the view stays put
// while the samples still come in. Temperatures go on the left axis; values
// that are not (a resistance, a voltage or current scaled onto a range) on a
// right axis of their own, each axis titled with the units of its lines. A
// range that crosses midnight puts the date on the time axis.
#pragma once

#include "trend/chart/decimate.h"
#include "trend/chart/linesitem.h"
#include "trend/chart/seriesstore.h"

#include <QChartView>
#include <QLineSeries>
#include <QVector>
#include <array>

class QCategoryAxis;
class QValueAxis;

namespace chart {

// Minutes of the time range; 0 for all of the store.
constexpr std::array<int, 4> kRangeMinutes = {1, 10, 60, 0};

// The colour of a series' line, legend entry and table row.
QColor SeriesColour(int series);

// The round times a time axis over t0..t1 (ms since the epoch) puts its ticks
// on: a step of 1, 2, 5, 10, 15 or 30 s, 1, 2, 5, 10, 15 or 30 min, 1, 2, 3,
// 6 or 12 h or whole days in local time, the smallest that gives at most
// maxTicks ticks.
QVector<qint64> TimeTicks(qint64 t0, qint64 t1, int maxTicks);

class TrendChart : public QChartView {
    Q_OBJECT
public:
    explicit TrendChart(const SeriesStore *store, QWidget *parent = nullptr);

    void setRangeMinutes(int minutes); // follows the newest sample again
    int rangeMinutes() const { return rangeMinutes_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    bool following() const { return following_; }

    // Switches a series on or off, as its legend entry does.
    void setSeriesShown(int series, bool shown);
    bool seriesShown(int series) const { return channels_[series].shown; }
    // The optional series' lines and legend entries exist only when they are sampled.
    void setOptionalEnabled(bool enabled);
    bool seriesEnabled(int series) const { return channels_[series].enabled; }
    // The unit of each series' axis ("°C", "Ω", "mA", or none); a unit other
    // than °C puts the series on the right axis. Each axis names the units of
    // its lines shown.
    void setUnit(int series, const QString &unit);
    QString valueAxisTitle() const;
    QString rightAxisTitle() const;
    bool onRightAxis(int series) const { return channels_[series].right; }
    QValueAxis *rightAxis() const { return rightAxis_; }
    // The time axis' labels as shown.
    QStringList timeLabels() const;
    QColor markerColour(int series) const;

    // Decimates the store anew for the visible range and updates the lines;
    // while paused only when forced (a pan, a zoom, a range chosen).
    void refresh(bool force = false);

    // The visible time range, ms since the epoch.
    qint64 viewStart() const { return t0_; }
    qint64 viewEnd() const { return t1_; }
    void setView(qint64 t0, qint64 t1); // stops following

    // What a series draws now: its runs, empty when it is switched off.
    const Trace &drawn(int series) const;

signals:
    void followingChanged(bool following);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Channel {
        QLineSeries *legend = nullptr; // no points: the legend entry and the axes' link
        bool shown = true;
        bool enabled = true;
        QString unit;
        bool right = false; // on the right axis: not a temperature
    };

    void updateMarker(int series);
    void updateFrame();
    void updateTimeAxis();
    void updateUnits();
    void updateWindow();
    void stopFollowing();
    int columns() const;

    const SeriesStore *store_;
    QCategoryAxis *timeAxis_;
    QValueAxis *valueAxis_;
    QValueAxis *rightAxis_;
    LinesItem *lines_;
    std::array<Channel, sampling::kSeriesCount> channels_;
    int rangeMinutes_ = 10;
    bool paused_ = false;
    bool following_ = true;
    qint64 t0_ = 0;
    qint64 t1_ = 0;
    QVector<qint64> timeAxisTicks_;
    bool dragging_ = false;
    QPoint dragFrom_;
    qint64 dragT0_ = 0, dragT1_ = 0;
};

} // namespace chart
