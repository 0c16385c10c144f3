#include "trend/chart/linesitem.h"

#include <QPainter>
#include <QPolygonF>

namespace chart {

LinesItem::LinesItem()
{
    setZValue(10); // over the grid and the (empty) series of the legend
}

void LinesItem::setFrame(const QRectF &plotArea, qint64 t0, qint64 t1, double y0, double y1, double right0,
                         double right1)
{
    r0_ = right0;
    r1_ = right1 > right0 ? right1 : right0 + 1;
    if (plotArea != area_)
        prepareGeometryChange();
    area_ = plotArea;
    t0_ = t0;
    t1_ = t1 > t0 ? t1 : t0 + 1;
    y0_ = y0;
    y1_ = y1 > y0 ? y1 : y0 + 1;
    update();
}

void LinesItem::setTrace(int series, Trace trace)
{
    traces_[std::size_t(series)] = std::move(trace);
    update();
}

void LinesItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (area_.isEmpty())
        return;
    painter->save();
    painter->setClipRect(area_);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double sx = area_.width() / double(t1_ - t0_);
    QPolygonF line;
    for (std::size_t s = 0; s < traces_.size(); ++s) {
        const Trace &t = traces_[s];
        if (t.empty())
            continue;
        const double y0 = right_[s] ? r0_ : y0_;
        const double sy = area_.height() / ((right_[s] ? r1_ : y1_) - y0);
        QPen pen(colors_[s]);
        pen.setWidth(kLineWidth);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (sampling::SeriesDashed(int(s)))
            pen.setDashPattern({5, 3}); // in line widths: 10 px on, 6 px off
        painter->setPen(pen);
        for (const auto &run : t.runs) {
            line.resize(run.size());
            for (qsizetype i = 0; i < run.size(); ++i)
                line[i] =
                    QPointF(area_.left() + (run[i].x() - double(t0_)) * sx, area_.bottom() - (run[i].y() - y0) * sy);
            if (line.size() == 1) // a sample between two gaps: a short mark, not nothing
                painter->drawLine(line[0] - QPointF(1, 0), line[0] + QPointF(1, 0));
            else
                painter->drawPolyline(line);
        }
    }
    painter->restore();
}

} // namespace chart
