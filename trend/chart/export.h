// The chart as a picture file: PNG at least 1600 pixels wide (drawn at twice
// the pixel density), or SVG drawn as vectors; each with a title band over the
// chart (the view itself shows none) and the latest values under it.
#pragma once

#include <QColor>
#include <QString>
#include <QVector>

class QChartView;

namespace chart {

// One line of the latest-values table under the chart.
struct ValueRow {
    QColor colour;
    bool dashed = false;
    QString name, value, unit;
};

// The narrowest a PNG is, in pixels; it is drawn at kPngPixelRatio.
constexpr int kPngMinWidth = 1600;
constexpr qreal kPngPixelRatio = 2.0;
// The font families the SVG's texts name, the generic one last, so that any
// viewer finds one.
inline constexpr char kSvgFontFallback[] = "sans-serif";

// The title band's height over a chart of this view's width, in logical pixels.
int TitleBandHeight(const QChartView *view, const QString &title, int minWidth = 0);

bool ExportPng(QChartView *view, const QString &path, const QString &title, const QVector<ValueRow> &values,
               QString *error);
bool ExportSvg(QChartView *view, const QString &path, const QString &title, const QVector<ValueRow> &values,
               QString *error);

} // namespace chart
