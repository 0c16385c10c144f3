// The chart as a picture file: PNG at the view's size, or SVG drawn as vectors,
// each with a title band over the chart (the view itself shows none).
#pragma once

#include <QString>

class QChartView;

namespace chart {

bool ExportPng(QChartView *view, const QString &path, const QString &title, QString *error);
bool ExportSvg(QChartView *view, const QString &path, const QString &title, QString *error);

} // namespace chart
