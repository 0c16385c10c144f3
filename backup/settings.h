// The settings that a backup holds and a restore writes, in the order a
// restore writes them: channel settings, relay settings, then the
// communication settings, which take effect only at the next restart. Each is
// an item of corvane-cli; its register, texts and rules come from there.
#pragma once

#include "items/itemtable.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace backup {

using items::Scope;

struct Setting {
    const items::Item *item;
    bool comm; // a communication setting: restored only when asked

    QString name() const { return QString::fromLatin1(item->name); }
    Scope scope() const { return item->scope; }
};

// Every setting, in restore order.
const QVector<Setting> &Settings();
const Setting *FindSetting(const QString &item);

// 1 for a module setting, 12 for a channel's, 6 for a relay's.
int Count(const Setting &s);
// The register of index (0-based channel or relay).
quint16 Address(const Setting &s, int index);
// "address", "k:3", "relay-mode:2" (index 0-based; shown from 1).
QString ItemName(const Setting &s, int index);

// The value's text as the window shows it (items::ReadText), which may stand
// for another register value (an address word with a high byte) or be empty
// (a list code without an entry).
QString WindowText(const Setting &s, quint16 raw);
// Whether text, written back, gives raw.
bool TextShows(const Setting &s, const QString &text, quint16 raw);

// The value's text for people: the window's text where it gives raw back,
// else one that says what the register holds ("44 (register value 300)",
// "no text (register value 12)").
QString Text(const Setting &s, quint16 raw);

// The register value of a text, by the rules of the window's boxes; with
// the reason in *why when the text is refused.
bool Parse(const Setting &s, const QString &text, quint16 *raw, QString *why);

// A station address the module takes (1 to 254, high byte 0: a word with a
// high byte is refused, whatever its low byte); text, when not empty, is
// what *why quotes. Other settings are always in range.
bool StationInRange(const Setting &s, quint16 raw, const QString &text, QString *why);

// Whether the register of s at index holds raw by its encoding
// (module::InEncoding): a code with a high byte is refused.
bool InEncoding(const Setting &s, int index, quint16 raw, QString *why);

} // namespace backup
