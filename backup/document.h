// A backup of one module's settings as a JSON document: what the file holds,
// writing it, and reading it back with every check done before anything is
// written to a module.
#pragma once

#include "backup/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace backup {

// The format written; a file of any other version is refused.
constexpr int kFormatVersion = 1;
// The "format" member that marks a backup of this tool.
inline const QString kFormatName = QStringLiteral("corvane-backup");

struct Value {
    const Setting *setting = nullptr;
    int index = 0; // channel or relay, 0-based; 0 for a module setting
    QString text;  // the window's form
    quint16 raw = 0;

    QString item() const { return ItemName(*setting, index); }
};

struct Document {
    int version = kFormatVersion;
    QString tool;       // "corvane-cli 1.1"
    QDateTime time;     // when the module was read
    QString connection; // "/dev/ttyUSB0 at 9600 8N1"
    int station = 1;    // the station the module was read from
    quint16 moduleId = 0;
    QString deviceTemp;    // information only, never restored
    QVector<Value> values; // every setting of Settings(), in that order
    // The module's values with edits applied that were never written ("unwritten-edits": true):
    // not a backup of any module, but read and restored as one.
    bool unwrittenEdits = false;

    QByteArray ToJson() const;
    // The value of a setting; nullptr when the document lacks it.
    const Value *find(const Setting &s, int index) const;
};

// A document of raw register values, texts filled in from them.
// raws[i] belongs to Settings()[i] and holds Count() registers.
Document FromRegisters(const QVector<QVector<quint16>> &raws);

struct Problem {
    QString item; // "k:3", or "" for the document as a whole
    QString reason;

    QString text() const { return item.isEmpty() ? reason : item + QStringLiteral(": ") + reason; }
};

// The document in json, complete and every value valid; nullopt with every
// problem found otherwise.
std::optional<Document> ParseDocument(const QByteArray &json, QVector<Problem> *problems);
// The largest file that is read as a backup.
constexpr qint64 kLargestFile = 4 << 20;

// The same for a file ("-": standard input), read up to kLargestFile bytes;
// a file that is not a regular file, or cannot be read, is one problem.
std::optional<Document> ReadDocumentFile(const QString &path, QVector<Problem> *problems);

} // namespace backup
