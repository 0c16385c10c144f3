#include "trend/chart/export.h"

#include <QChartView>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace chart {

namespace {

constexpr int kMargin = 8;

// The title over the chart, wrapped to its width; the band's height.
int TitleHeight(const QFont &font, int width, const QString &title)
{
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, width - 2 * kMargin, 100000),
                                                    Qt::TextWordWrap | Qt::AlignHCenter, title);
    return r.height() + 2 * kMargin;
}

QFont TitleFont(const QChartView *view)
{
    QFont f = view->chart()->titleFont();
    f.setBold(true);
    return f;
}

// The title band, then the chart as the view shows it.
void Draw(QPainter *painter, QChartView *view, const QString &title, int band)
{
    const int width = view->width();
    painter->fillRect(QRect(0, 0, width, band), view->chart()->backgroundBrush());
    painter->setFont(TitleFont(view));
    painter->setPen(view->chart()->titleBrush().color());
    painter->drawText(QRect(kMargin, kMargin, width - 2 * kMargin, band - 2 * kMargin),
                      Qt::TextWordWrap | Qt::AlignHCenter, title);
    painter->translate(0, band);
    view->render(painter);
}

QString CannotWrite(const QString &path, const QString &why)
{
    return QCoreApplication::translate("Export", "无法写入 %1: %2").arg(path, why);
}

} // namespace

bool ExportPng(QChartView *view, const QString &path, const QString &title, QString *error)
{
    const int band = TitleHeight(TitleFont(view), view->width(), title);
    const qreal ratio = view->devicePixelRatioF();
    QImage picture(QSize(view->width(), view->height() + band) * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        Draw(&painter, view, title, band);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
        *error = CannotWrite(path, file.errorString());
        return false;
    }
    return true;
}

bool ExportSvg(QChartView *view, const QString &path, const QString &title, QString *error)
{
    // Written to a temporary file and renamed, so that a failed export leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = CannotWrite(path, file.errorString());
        return false;
    }
    const int band = TitleHeight(TitleFont(view), view->width(), title);
    const QSize size(view->width(), view->height() + band);
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    {
        QPainter painter(&svg);
        Draw(&painter, view, title, band);
    }
    if (!file.commit()) {
        *error = CannotWrite(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace chart
