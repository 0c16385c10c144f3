// Value texts of items: what a read shows, and what a write takes, through
// the module library's texts and number rules.
#pragma once

#include "items/itemtable.h"

#include <QString>
#include <optional>

namespace items {

// The text the window shows for a register value of the item. inputType is
// the list position of the channel's input type (Form::RawByType only). A
// list code without an entry, and the raw value of a type that is neither a
// voltage nor a current, give an empty text.
QString ReadText(const Item &item, quint16 raw, int inputType = -1);

// The register word that a write of text sends, or nullopt with *error saying
// what the item accepts ("k accepts whole numbers from 1 to 65535, got 70000").
// K and B (Form::Whole) take a whole number exactly as typed, in the module's
// range (module::WholeSettingEntry), unlike the window's boxes.
// Lists take an entry's text (ASCII letter case aside; "1" for "1.0"), or its
// position as a number or as "#N".
std::optional<quint16> WriteWord(const Item &item, const QString &text, QString *error);

// What the item accepts, for messages and help.
QString Accepts(const Item &item);

// The range and step of a number item's writes, in the value's own units
// (k: whole numbers; offset: tenths), as WriteWord takes them; nullopt for a
// list, a switch or an item that is not written.
struct NumberRule {
    double min = 0;
    double max = 0;
    double step = 1;
};
std::optional<NumberRule> NumberRuleOf(const Item &item);

} // namespace items
