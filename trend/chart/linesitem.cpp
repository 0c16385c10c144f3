#include "trend/chart/linesitem.h"

#include <QPainter>
#include <QPolygonF>

namespace chart {

namespace {

// Three 1 px lines a pixel apart: 2 px across in both directions.
const QVector<QPointF> kThinOffsets = {{0, 0}, {1, 0}, {0, 1}};
const QVector<QPointF> kWideOffsets = {{0, 0}};

} // namespace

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
    // One device pixel per scene unit: no density, no scaling (a translation is fine).
    const QPaintDevice *device = painter->device();
    const bool fast = device && qFuzzyCompare(device->devicePixelRatioF(), 1.0)
                      && painter->deviceTransform().type() <= QTransform::TxTranslate;
    const double sx = area_.width() / double(t1_ - t0_);
    QPolygonF line;
    for (std::size_t s = 0; s < traces_.size(); ++s) {
        const Trace &t = traces_[s];
        if (t.empty())
            continue;
        const double y0 = right_[s] ? r0_ : y0_;
        const double sy = area_.height() / ((right_[s] ? r1_ : y1_) - y0);
        QPen pen(colors_[s]);
        // At one device pixel per scene unit (the screen, mostly), a 2 px line is the 1 px line
        // drawn three times a pixel apart: Qt's fast path for thin lines, where a wide pen goes
        // through the stroker at ten times the cost. Elsewhere (a picture at twice the density, a
        // high-density screen, SVG) a true 2 px pen in scene units.
        const bool thin = fast;
        pen.setWidth(thin ? 1 : kLineWidth);
        pen.setCosmetic(thin);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::BevelJoin);
        if (sampling::SeriesDashed(int(s))) // 10 px on, 6 px off, in pen widths
            pen.setDashPattern(thin ? QVector<qreal>{10, 6} : QVector<qreal>{5, 3});
        painter->setPen(pen);
        for (const auto &run : t.runs) {
            line.resize(run.size());
            for (qsizetype i = 0; i < run.size(); ++i)
                line[i] =
                    QPointF(area_.left() + (run[i].x() - double(t0_)) * sx, area_.bottom() - (run[i].y() - y0) * sy);
            for (const QPointF &offset : (thin ? kThinOffsets : kWideOffsets)) {
                painter->translate(offset);
                if (line.size() == 1) // a sample between two gaps: a short mark, not nothing
                    painter->drawLine(line[0] - QPointF(1, 0), line[0] + QPointF(1, 0));
                else
                    painter->drawPolyline(line);
                painter->translate(-offset);
            }
        }
    }
    painter->restore();
}

} // namespace chart
