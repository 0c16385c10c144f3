// What the tool prints: an aligned table, one JSON document (--json) or the
// values alone (--quiet) on stdout; diagnostics on stderr.
#pragma once

#include "master/connection.h"
#include "items/reads.h"
#include "items/writes.h"
#include "cli/output/exitstatus.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace output {

enum class Format { Table, Json, Quiet };

void PrintOut(const QString &text); // UTF-8 to stdout, flushed; checked (StandardOutputError)
void PrintErr(const QString &text); // "corvane-cli: " + text + line break, to stderr

// Whether stdout took everything printed so far, flushed now: false with
// the error ("cannot write standard output: no space left on device").
// Once a write failed nothing more is printed there.
bool StandardOutputOk(connection::Error *error);
// The exit status of a command that returned code, with stdout checked: a
// failure is printed and gives failureCode (unless code already says so).
int FinishStandardOutput(int code, int failureCode);

// "1 entry", "2 entries".
QString Count(int n, const QString &one, const QString &many);

// Rows as an aligned table; wide (CJK) characters count two columns.
QString Table(const QStringList &header, const QVector<QStringList> &rows);

// "CH3", "relay 2", or empty for a module item.
QString WhereColumn(const items::Item &item, int index);

// Each failed row's message once, on stderr, in the rows' order.
void PrintErrors(const QStringList &messages);

// The document's common head: connection and station.
QJsonObject Head(const connection::Settings &s);
// Adds "channel" or "relay" (1-based) to an item's object.
void AddWhere(QJsonObject &o, const items::Item &item, int index);
void PrintJson(const QJsonObject &document);

void PrintRead(const connection::Settings &s, const QVector<items::Row> &rows, Format format);
void PrintWrite(const connection::Settings &s, const QVector<items::WriteRow> &rows, bool verify, Format format);
// The tool's command line that reaches a module on s: "corvane-cli --port
// /dev/ttyUSB0 --baud 19200 --parity even --station 7" (defaults left out).
QString CommandLine(const connection::Settings &s);

// A module command (restart, comm-reset): done or its error; after (if
// given) the line the module answers on now, and the command line for it.
void PrintCommand(const connection::Settings &s, const QString &command, const connection::Error &error, Format format,
                  const connection::Settings *after = nullptr);

} // namespace output
