// The one thread that talks to the module: it owns the connection and runs
// the read of everything, the live refresh and the writes one after another,
// in the order the window asks for them. The window never waits on the line.
#pragma once

#include "backup/document.h"
#include "master/connection.h"
#include "items/reads.h"
#include "whole/restorejob.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

namespace worker {

// What a write did, for the window.
struct WriteOutcome {
    whole::RestoreResult result;
    QStringList report;            // the restore's lines and its summary
    bool reconnected = false;      // after a restart: the line at the module's new settings
    connection::Settings settings; // the line now
};

class LinkWorker : public QObject {
    Q_OBJECT
public:
    LinkWorker();
    ~LinkWorker() override;

    // Asked from the window's thread: the read under way (or the next one
    // posted) stops before its next run; rearm() before posting a new read.
    void cancel() { cancelled_ = true; }
    void rearm() { cancelled_ = false; }

public slots:
    void open(const connection::Settings &settings);
    void close();
    void readAll();
    void readLive();
    // Writes the file's settings that differ from the module's through the
    // restore job; withComm also writes the communication settings, restarts
    // the module and reconnects at its new settings.
    void write(const backup::Document &file, bool withComm);

signals:
    void opened(bool ok, const QString &message);
    void closed();
    void readProgress(int done, int total);
    void readDone(const QVector<items::Row> &rows, bool cancelled);
    void liveDone(const QVector<items::Row> &rows);
    void writeProgress(int done, int total);
    void writeDone(const worker::WriteOutcome &outcome);
    // The port or the gateway failed under a job (an adapter pulled out, a
    // gateway gone): the connection is closed; open() again to go on.
    void lost(const QString &message);

private:
    // Closes the connection and tells lost() when e is a failure of the link
    // itself; true then.
    bool lostOn(const connection::Error &e);
    bool lostOn(const QVector<items::Row> &rows);

    std::unique_ptr<connection::Connection> c_;
    std::atomic<bool> cancelled_{false};
};

// The worker in a thread of its own, for the window's life.
class LinkThread {
public:
    LinkThread();
    ~LinkThread();
    LinkWorker *worker() const { return worker_; }

private:
    QThread thread_;
    LinkWorker *worker_;
};

} // namespace worker

Q_DECLARE_METATYPE(connection::Settings)
Q_DECLARE_METATYPE(backup::Document)
Q_DECLARE_METATYPE(worker::WriteOutcome)
