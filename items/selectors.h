// Item selectors on the command line: "temp" (every channel), "temp:3",
// "k:1-4", "baud", and "all" (every readable item).
#pragma once

#include "items/itemtable.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace items {

// One register of one item: index is the 0-based channel or relay, 0 for a
// module item.
struct Target {
    const Item *item = nullptr;
    int index = 0;

    bool operator==(const Target &o) const { return item == o.item && index == o.index; }
};

// The targets of the selectors in the order given, each once. False with *error
// for an unknown item or a channel or relay outside the item's range.
bool ParseSelectors(const QStringList &selectors, QVector<Target> *targets, QString *error);

// Every readable item, every channel and relay, in the table's order.
QVector<Target> AllReadable();

} // namespace items
