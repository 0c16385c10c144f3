// The decimated lines, painted as polylines by one item in the chart's scene
// over the plot area. A QLineSeries would cost a stroked hover outline per
// point on every update and a series of its own per run between gaps; here a
// run is one polyline and a gap is simply where one run ends.
#pragma once

#include "trend/chart/decimate.h"
#include "trend/sampling/sample.h"

#include <QColor>
#include <QGraphicsItem>
#include <array>

namespace chart {

class LinesItem : public QGraphicsItem {
public:
    LinesItem();

    // Lines 2 px wide; a series past the tenth dashed.
    static constexpr int kLineWidth = 2;

    // The plot area in scene coordinates and the value ranges it shows: the
    // left axis' and the right one's (the series that are not temperatures).
    void setFrame(const QRectF &plotArea, qint64 t0, qint64 t1, double y0, double y1, double right0 = 0,
                  double right1 = 1);
    // The series is drawn against the right axis.
    void setRightAxis(int series, bool right) { right_[std::size_t(series)] = right; }
    void setTrace(int series, Trace trace);
    const Trace &trace(int series) const { return traces_[std::size_t(series)]; }
    void setColor(int series, const QColor &color) { colors_[std::size_t(series)] = color; }

    QRectF boundingRect() const override { return area_; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QRectF area_;
    qint64 t0_ = 0, t1_ = 1;
    double y0_ = 0, y1_ = 1;
    double r0_ = 0, r1_ = 1;
    std::array<bool, sampling::kSeriesCount> right_{};
    std::array<Trace, sampling::kSeriesCount> traces_;
    std::array<QColor, sampling::kSeriesCount> colors_;
};

} // namespace chart
