// What differs between two sets of a module's settings: the restore's plan
// and the diff's table.
#pragma once

#include "backup/document.h"

namespace backup {

struct Change {
    const Setting *setting = nullptr;
    int index = 0;
    QString fromText;
    quint16 fromRaw = 0;
    QString toText;
    quint16 toRaw = 0;

    QString item() const { return ItemName(*setting, index); }
    quint16 address() const { return Address(*setting, index); }
};

// The settings whose register differs, in restore order (channels, relays,
// then the communication settings when withComm). A setting that one of the
// two lacks is left out.
QVector<Change> Differences(const Document &from, const Document &to, bool withComm = true);

} // namespace backup
