/*
 * Ties each item name to a module register and answers questions about the result. One constant
 * table is built on first use, with scope, form and access rights looked up in the module library
 * from the register's base address. The lookups hand out pointers into that table, and other code
 * compares items by those pointers. Scope then decides how an index becomes a count, a register
 * address or a label.
 */
#include "items/itemtable.h"

namespace items {

using namespace module;

namespace {

// An exact match on the run's base is needed; an address further inside a run gives false.
bool BulkRegister(quint16 base)
{
    for (const Register *r : BulkRuns()) {
        if (r->base == base)
            return true;
    }
    return false;
}

// Everything but the name comes from the module library.
Item Make(const char *name, quint16 base)
{
    const Register *r = FindRegister(base);
    // A new table row must name the first register of a block the module library knows, because
    // the fields below are read through r.
    Q_ASSERT(r && r->base == base);
    const Scope scope = r->index == Indexed::Channel ? Scope::Channel
                        : r->index == Indexed::Relay ? Scope::Relay
                                                     : Scope::Module;
    // The values fill Item by position, so their order must follow the struct's fields. bulk also
    // needs write access.
    return Item{name,
                base,
                scope,
                FormOfRegister(base),
                ListEntriesOfRegister(base),
                r->read,
                r->write,
                r->write && BulkRegister(base)};
}

} // namespace

const QVector<Item> &Items()
{
    // Built once and never changed, so the addresses of its elements stay valid for Target and Row
    // to keep.
    static const QVector<Item> items = {
        // module
        Make("address", reg::StationAddress),
        Make("baud", reg::BaudRate),
        Make("parity", reg::Parity),
        Make("stop", reg::StopBits),
        Make("id", reg::HardwareId),
        Make("device-temp", reg::ModuleTemperature),
        // channels
        Make("temp", reg::Temperature),
        Make("input-type", reg::InputType),
        Make("enable", reg::ChannelEnable),
        Make("offset", reg::Offset),
        Make("conv-high", reg::ConversionUpper),
        Make("conv-low", reg::ConversionLower),
        Make("error-output", reg::ErrorOutput),
        Make("k", reg::KValue),
        Make("b", reg::BValue),
        Make("raw", reg::RawValue),
        Make("resistance", reg::Resistance),
        // relays
        Make("relay", reg::RelaySwitch),
        Make("relay-mode", reg::RelayMode),
        Make("relay-source", reg::RelaySource),
        Make("relay-high", reg::RelayUpper),
        Make("relay-low", reg::RelayLower),
    };
    return items;
}

// The match is exact and case-sensitive; an unknown name gives nullptr, which callers must test.
const Item *FindItem(const QString &name)
{
    // Iterating by reference matters: the address of a copy would dangle after the return.
    for (const Item &item : Items()) {
        if (name == QLatin1String(item.name))
            return &item;
    }
    return nullptr;
}

QStringList ItemNames()
{
    QStringList names;
    for (const Item &item : Items())
        names << QString::fromLatin1(item.name);
    return names;
}

int IndexCount(const Item &item)
{
    switch (item.scope) {
    case Scope::Channel:
        return kChannels;
    case Scope::Relay:
        return kRelays;
    case Scope::Module:
        // A module item counts as one, so loops over the indexes run once with index 0.
        break;
    }
    return 1;
}

quint16 RegisterOf(const Item &item, int index)
{
    // The index is ignored for a module item.
    return item.scope == Scope::Module ? item.base : Indexed16(item.base, index);
}

QString Where(const Item &item, int index)
{
    QString name = QString::fromLatin1(item.name);
    switch (item.scope) {
    case Scope::Channel:
        // Indexes are 0-based inside and 1-based in texts: index 2 reads "CH3".
        return QStringLiteral("%1 of CH%2").arg(name).arg(index + 1);
    case Scope::Relay:
        return QStringLiteral("%1 of relay %2").arg(name).arg(index + 1);
    case Scope::Module:
        break;
    }
    return name;
}

QStringList EntriesOf(const Item &item)
{
    // Input types take their entries from the module library directly; item.entries is called for
    // Form::List alone.
    if (item.form == Form::InputType)
        return InputTypeEntries();
    if (item.form == Form::List)
        return item.entries();
    return {};
}

} // namespace items
