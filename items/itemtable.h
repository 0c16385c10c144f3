// The tool's items: the names of the module's settings, which register each
// one is, how its value shows and what a write takes. The names are the
// tool's interface (docs/cli.md); keep them stable.
#pragma once

#include "module/registers.h"
#include "module/valuetext.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace items {

enum class Scope { Module, Channel, Relay };

// How a register's value reads and what a write of it takes: the forms of
// the window's boxes and lists (module/valuetext.h).
using Form = module::ValueForm;

struct Item {
    const char *name;
    quint16 base; // register of the module, channel 1 or relay 1
    Scope scope;
    Form form;
    module::EntriesFunction entries; // Form::List only
    bool readable;
    bool writable;
    // The module's run of twelve that one function-16 write sets (channels only).
    bool bulk;
};

const QVector<Item> &Items();
const Item *FindItem(const QString &name);
QStringList ItemNames();

// Number of channels or relays of the item's scope; 1 for the module.
int IndexCount(const Item &item);

// The register of the item at index (0-based channel or relay; 0 for the module).
quint16 RegisterOf(const Item &item, int index);

// "k of CH3", "relay-high of relay 2", "baud".
QString Where(const Item &item, int index);

// The list entries of a list or input type item; empty otherwise.
QStringList EntriesOf(const Item &item);

} // namespace items
