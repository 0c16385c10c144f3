/*
 * Runs the watch loop: each turn waits for its slot on the clock, takes one reading through the
 * caller's callback and classes it as ok, sensor failure or missed. The row goes to the CSV
 * recording first and then to out, as a JSON line, a redrawn table or a text row. The row count, a
 * stop signal, a fatal reading or a failed write ends the loop, and from each of these control
 * reaches the close of the CSV and the return of the exit code.
 */
#include "whole/watchjob.h"

#include "master/connection.h"
#include "whole/stopsignals.h"
#include "module/valuetext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

namespace whole {

namespace {

bool Stopped() { return StopSignals::requested(); }

// Sleeps until ms on the timer, or until a stop signal: in short steps, as a
// signal need not end a sleep everywhere.
void SleepUntil(const QElapsedTimer &t, qint64 ms)
{
    // With 50 ms left the sleeps are about 20, 20 and 10 ms, so a stop request is noticed within
    // roughly one step.
    constexpr qint64 kStepMs = 20;
    while (!Stopped()) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin(left, kStepMs)));
    }
}

QString Pad(const QString &s, int width) { return module::PadToColumns(s, width); }

// Whether out took every row so far; the error on err when not.
bool Flushed(FILE *out, FILE *err)
{
    // Cleared so that an old errno is not reported. If an earlier write set the stream's error
    // flag and this flush itself succeeds, errno stays 0 and the message falls back to EIO.
    errno = 0;
    if (std::fflush(out) == 0 && !std::ferror(out))
        return true;
    QString why = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    if (!why.isEmpty())
        why[0] = why.at(0).toLower();
    std::fprintf(err, "corvane-cli: cannot write standard output: %s\n", qPrintable(why));
    return false;
}

} // namespace

int RunWatch(const QStringList &columns, const WatchRound &round, const WatchOptions &options, FILE *out, FILE *err,
             WatchCounts *counts)
{
    WatchCounts unused;
    WatchCounts &tally = counts ? *counts : unused;
    // Reset before anything can fail, so a caller gets zeros when the watch ends before its first
    // row.
    tally = WatchCounts();
    record::CsvRecorder csv;
    QString error;
    if (!options.csvPath.isEmpty() && !csv.open(options.csvPath, columns, &error)) {
        std::fprintf(err, "corvane-cli: %s\n", qPrintable(error));
        return options.outputFailure;
    }
    // Created after the CSV is open and alive until the return, so a signal that comes during the
    // final close still only sets the flag.
    const StopSignals stopSignals;

    int width = 6;
    for (const QString &c : columns)
        width = std::max(width, module::DisplayColumns(c) + 1);
    if (!options.live && !options.json) {
        QStringList head{Pad(QStringLiteral("time"), 29)};
        for (const QString &c : columns)
            head << Pad(c, width);
        head << QStringLiteral("status");
        std::fprintf(out, "%s\n", head.join(QLatin1Char(' ')).toUtf8().constData());
    }
    // An unwritable output ends the watch here, before the first reading is taken.
    if (!Flushed(out, err))
        return options.outputFailure;

    QElapsedTimer clock;
    clock.start();
    int code = 0;
    int drawn = 0; // lines of the live table on screen
    for (qint64 n = 0; !Stopped() && (options.count <= 0 || n < options.count); ++n) {
        // Slots count from the start, not from the last reading, so delays do not add up: at 1000
        // ms, a reading that took 300 ms is followed by a wait of 700. A slot already past is read
        // at once. The 64-bit n keeps the product from overflowing on long watches.
        if (n > 0)
            SleepUntil(clock, n * options.intervalMs);
        if (Stopped())
            break;
        const QDateTime when = QDateTime::currentDateTime();
        const Reading s = round();
        if (s.fatal) {
            std::fprintf(err, "corvane-cli: %s\n", qPrintable(s.error));
            code = s.fatal;
            break;
        }
        // A wrong number of cells counts as missed too; the output code below relies on this when
        // it indexes the cells by column.
        const bool missed = s.missed || s.cells.size() != columns.size();
        bool failed = false;
        for (const record::Cell &c : s.cells)
            failed = failed || c.failed;
        const char *status = record::StatusText(missed   ? record::RowStatus::Missed
                                                : failed ? record::RowStatus::SensorFailed
                                                         : record::RowStatus::Ok);
        if (csv.isOpen()) {
            // A row that did not reach the file is not counted: the file ends at the last whole row.
            const bool ok = missed ? csv.appendMissed(when, &error) : csv.append(when, s.cells, &error);
            if (!ok) {
                std::fprintf(err, "corvane-cli: %s\n", qPrintable(error));
                code = options.outputFailure;
                break;
            }
        }
        ++tally.rows;
        if (missed)
            ++tally.missed;
        if (options.json) {
            QJsonObject values;
            // A missed row keeps its keys with JSON null as the values, so each line has the same
            // columns.
            for (int i = 0; i < columns.size(); ++i)
                values.insert(columns.at(i), missed ? QJsonValue() : QJsonValue(s.cells.at(i).text));
            QJsonObject o{{QStringLiteral("time"), record::TimeText(when)},
                          {QStringLiteral("status"), QString::fromLatin1(status)},
                          {QStringLiteral("values"), values}};
            if (missed)
                o.insert(QStringLiteral("error"), s.error);
            std::fprintf(out, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        } else if (options.live) {
            // Moves the cursor back over the previous table: a status line and three columns make
            // 4 lines. The first round must skip this, as terminals commonly take a count of 0 as
            // 1.
            if (drawn)
                std::fprintf(out, "\033[%dA", drawn);
            drawn = 0;
            std::fprintf(out, "\033[2K%s  %s%s\n", qPrintable(record::TimeText(when)), status,
                         missed ? qPrintable(QStringLiteral(" (%1)").arg(s.error)) : "");
            ++drawn;
            for (int i = 0; i < columns.size(); ++i) {
                const QString value = missed ? QStringLiteral("-") : s.cells.at(i).text;
                std::fprintf(out, "\033[2K%s %s\n", Pad(columns.at(i), width).toUtf8().constData(),
                             value.toUtf8().constData());
                ++drawn;
            }
        } else {
            QStringList row{Pad(record::TimeText(when), 29)};
            for (int i = 0; i < columns.size(); ++i)
                row << Pad(missed ? QStringLiteral("-") : s.cells.at(i).text, width);
            row << QString::fromLatin1(status);
            std::fprintf(out, "%s\n", row.join(QLatin1Char(' ')).toUtf8().constData());
        }
        if (!Flushed(out, err)) {
            code = options.outputFailure;
            break;
        }
    }
    csv.close();
    return code;
}

} // namespace whole
