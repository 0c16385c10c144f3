// The settings that a backup holds and a restore writes, in the order a
// restore writes them: channel settings, relay settings, then the
// communication settings, which take effect only at the next restart. Each is
// an item of corvane-cli; its register, texts and rules come from there.
#pragma once

#include "master/itemtable.h"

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

// The value's text in the window's form (items::ReadText).
QString Text(const Setting &s, quint16 raw);

// The register value of a text, by the rules of the window's boxes; with
// the reason in *why when the text is refused.
bool Parse(const Setting &s, const QString &text, quint16 *raw, QString *why);

} // namespace backup
