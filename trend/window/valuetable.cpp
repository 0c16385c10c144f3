/*
 * Fills a fixed grid in which the row number is the series number. The constructor creates every
 * cell, and the other methods rely on that: they use item() without a null check. Samples then
 * change the value column, while module facts and user-set units share the unit column, where the
 * later call wins. A right click on a channel's row only emits a signal, so the table sets no unit
 * by itself.
 */
#include "trend/window/valuetable.h"

#include "module/valuetext.h"
#include "trend/chart/trendchart.h"

#include "widgets/language.h"
#include <QHeaderView>
#include <QPixmap>

namespace window {

namespace {

QIcon Swatch(const QColor &colour, int size)
{
    QPixmap p(size, size);
    p.fill(colour);
    return {p};
}

} // namespace

ValueTable::ValueTable(QWidget *parent) : QTableWidget(sampling::kSeriesCount, 3, parent)
{
    setHorizontalHeaderLabels({tr("通道"), tr("数值"), tr("单位")});
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The pixmaps and the icon size share this one number, so the swatches need no scaling and sit
    // a little below the text height.
    const int swatch = fontMetrics().height() - 4;
    setIconSize(QSize(swatch, swatch));
    for (int s = 0; s < sampling::kSeriesCount; ++s) {
        auto *name = new QTableWidgetItem(Swatch(chart::SeriesColour(s), swatch), sampling::SeriesName(s));
        setItem(s, NameColumn, name);
        auto *value = new QTableWidgetItem;
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(s, ValueColumn, value);
        // No module has been read yet, so -1 stands in for the input type until setFacts brings
        // the real ones.
        setItem(s, UnitColumn, new QTableWidgetItem(sampling::SeriesUnit(s, -1)));
    }
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    // Wide enough for the swatch, "设备温度", "-2048.8" and "°C", no wider: the chart takes the rest.
    const QFontMetrics fm = fontMetrics();
    setMaximumWidth(swatch + fm.horizontalAdvance(tr("设备温度")) + fm.horizontalAdvance(QStringLiteral("-2048.8"))
                    + fm.horizontalAdvance(tr("单位")) + 96);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOptionalEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // rowAt gives -1 below the last row, which must be ruled out before the row indexes
        // kSeries. A series that belongs to no channel has a negative ChannelOf and asks for no
        // unit.
        const int row = rowAt(at.y());
        if (row >= 0 && sampling::ChannelOf(sampling::kSeries[std::size_t(row)]) >= 0)
            emit unitRequested(row);
    });
}

void ValueTable::showSample(const sampling::Sample &sample)
{
    // A missed sample keeps the last values, greyed: the state line says why.
    const QBrush text =
        sample.missed ? palette().brush(QPalette::Disabled, QPalette::Text) : palette().brush(QPalette::Text);
    for (int s = 0; s < sampling::kSeriesCount; ++s)
        item(s, ValueColumn)->setForeground(text);
    if (sample.missed)
        return;
    for (int s = 0; s < sampling::kSeriesCount; ++s) {
        // An optional series that this sample does not carry keeps the text it had.
        if (!sampling::kSeries[std::size_t(s)].optional || sample.hasOptional)
            item(s, ValueColumn)->setText(widgets::ShownValue(module::TemperatureText(sample.values[std::size_t(s)])));
    }
}

void ValueTable::setOptionalEnabled(bool enabled)
{
    for (int s = 0; s < sampling::kSeriesCount; ++s) {
        if (sampling::kSeries[std::size_t(s)].optional)
            setRowHidden(s, !enabled);
    }
}

void ValueTable::setFacts(const sampling::ModuleFacts &facts)
{
    // Rewrites the unit of every row, so a unit given through setUnitText is lost here and has to
    // be set again afterwards.
    for (int s = 0; s < sampling::kSeriesCount; ++s)
        item(s, UnitColumn)
            ->setText(sampling::SeriesUnit(s, facts.inputType(sampling::ChannelOf(sampling::kSeries[std::size_t(s)]))));
}

void ValueTable::setUnitText(int series, const QString &unit) { item(series, UnitColumn)->setText(unit); }

QString ValueTable::valueText(int series) const { return item(series, ValueColumn)->text(); }

QString ValueTable::unitText(int series) const { return item(series, UnitColumn)->text(); }

QColor ValueTable::colourShown(int series) const
{
    const QIcon icon = item(series, NameColumn)->icon();
    const QImage image = icon.pixmap(iconSize()).toImage();
    // The swatch is one flat colour, so its middle pixel stands for the whole; without an image
    // the result is an invalid QColor.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace window
