// Writing items: the value checked by the window's rules before anything is
// sent, one function-16 write where the module has a run for all the targets,
// and a read-back of what was written.
#pragma once

#include "master/connection.h"
#include "items/faults.h"
#include "items/selectors.h"

#include <QString>
#include <QVector>

namespace items {

struct WriteRequest {
    quint16 address = 0;
    QVector<quint16> words; // one: function 06; more: function 16
};

struct WritePlan {
    QVector<Target> targets;
    quint16 word = 0;
    QVector<WriteRequest> requests;
};

// Checks the targets and the value and plans the requests; false with *error
// (items::Refused) when an item is read only or the value is refused.
// Nothing is sent.
bool PlanWrite(const QVector<Target> &targets, const QString &value, WritePlan *plan, connection::Error *error);

struct WriteRow {
    Target target;
    quint16 word = 0;      // sent
    bool verified = false; // read back and equal
    quint16 readBack = 0;  // when verified or on a mismatch
    QString text;          // the value as the window shows the word sent
    bool ok = false;
    connection::Error error;
};

// Sends the plan, then (verify) reads the written registers back; a value that
// reads back different is items::Mismatch. Write-only items are never read back.
QVector<WriteRow> RunWrite(connection::Connection &c, const WritePlan &plan, bool verify);

// Parses the selector, checks the value and writes it: false with *error
// (items::Refused) before anything is sent; else true with the rows.
bool WriteSelector(connection::Connection &c, const QString &selector, const QString &value, bool verify,
                   QVector<WriteRow> *rows, connection::Error *error);

connection::Error FirstError(const QVector<WriteRow> &rows);

} // namespace items
