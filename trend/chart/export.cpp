#include "trend/chart/export.h"

#include <QChartView>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace chart {

namespace {

// The chart carries the title while it is drawn into the file.
class TitleFor {
public:
    TitleFor(QChartView *view, const QString &title) : chart_(view->chart()), was_(chart_->title()) { set(title); }
    ~TitleFor() { set(was_); }
    TitleFor(const TitleFor &) = delete;
    TitleFor &operator=(const TitleFor &) = delete;

private:
    void set(const QString &title)
    {
        chart_->setTitle(title);
        // Laid out now, not at the next event: the plot area shrinks under the title.
        if (chart_->layout())
            chart_->layout()->activate();
    }
    QChart *chart_;
    QString was_;
};

QString CannotWrite(const QString &path, const QString &why)
{
    return QCoreApplication::translate("Export", "无法写入 %1: %2").arg(path, why);
}

} // namespace

bool ExportPng(QChartView *view, const QString &path, const QString &title, QString *error)
{
    QPixmap picture;
    {
        TitleFor titled(view, title);
        picture = view->grab();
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
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(view->size());
    svg.setViewBox(QRect(QPoint(0, 0), view->size()));
    svg.setTitle(title);
    {
        TitleFor titled(view, title);
        QPainter painter(&svg);
        view->render(&painter);
    }
    if (!file.commit()) {
        *error = CannotWrite(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace chart
