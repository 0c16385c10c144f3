// The latest values beside the chart: one row per series with its colour, the
// value as the configuration window shows it ("错误" for a failed sensor) and
// its unit, which for a channel follows its input type.
#pragma once

#include "trend/sampling/sample.h"

#include <QTableWidget>

namespace window {

class ValueTable : public QTableWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, ValueColumn, UnitColumn };

    explicit ValueTable(QWidget *parent = nullptr);

    void showSample(const sampling::Sample &sample);
    void setOptionalEnabled(bool enabled);
    void setFacts(const sampling::ModuleFacts &facts);
    void setUnitText(int series, const QString &unit);
    QString valueText(int series) const;
    QString unitText(int series) const;
    QColor colourShown(int series) const;

signals:
    // A right click on a channel's row: the user would set its unit.
    void unitRequested(int series);
};

} // namespace window
