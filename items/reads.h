// Reading items: the registers they need planned as contiguous runs, one
// function-03 read per run, and each value in the window's text.
#pragma once

#include "master/connection.h"
#include "items/faults.h"
#include "items/selectors.h"

#include <QVector>
#include <functional>

namespace items {

struct Run {
    quint16 address = 0;
    int count = 0;
};

// The addresses as runs of consecutive registers, lowest first, each at most
// maxCount long; duplicates are read once.
QVector<Run> PlanRuns(QVector<quint16> addresses, int maxCount = 125);

// The registers that reading the targets needs: their own, and the input type
// of every channel whose raw value is asked for.
QVector<quint16> RegistersFor(const QVector<Target> &targets);

struct Row {
    const Item *item = nullptr;
    int index = 0;   // 0-based channel or relay; 0 for the module
    QString text;    // what the window shows
    quint16 raw = 0; // the register
    bool ok = false;
    connection::Error error; // when not ok

    // The channel or relay, 1-based; 0 for a module item.
    int number() const { return item && item->scope != Scope::Module ? index + 1 : 0; }
};

// Called after each run with the runs done and the runs in all.
using Progress = std::function<void(int done, int total)>;

// Reads the targets and returns one row for each, in the targets' order. A
// run that fails fails its rows; no reply or a lost connection ends the read
// and fails every row not read yet.
QVector<Row> ReadTargets(connection::Connection &c, const QVector<Target> &targets, const Progress &progress = {});

// As ReadTargets, and asks cancelled() before each run: once it says yes, the
// runs not read yet are not sent and their rows fail with "cancelled".
QVector<Row> ReadTargets(connection::Connection &c, const QVector<Target> &targets, const Progress &progress,
                         const std::function<bool()> &cancelled);

// The targets of selectors for a read: false with *error for a bad selector or a
// write-only item.
bool ParseReadSelectors(const QStringList &selectors, QVector<Target> *targets, QString *error);

// Parses the selectors (as ParseReadSelectors) and reads them: false with *error (items::Refused) for a
// bad selector or a write-only item, before anything is sent; else true with the
// rows (which may hold failures: see FirstError).
bool ReadSelectors(connection::Connection &c, const QStringList &selectors, QVector<Row> *rows,
                   connection::Error *error, const Progress &progress = {});

// The first failure among the rows (kind None when every row is ok).
connection::Error FirstError(const QVector<Row> &rows);

} // namespace items
