// A recording of samples as CSV, written and flushed one row at a time so that
// the file is complete whenever the recording ends.
//
// Format (UTF-8, LF line ends, one header line):
//   time,<column>...,status
//   2026-12-31T08:03:03.120+01:00,25.0,,31.5,sensor-failed
// time is ISO 8601 local time with milliseconds and the UTC offset; a value is
// the text the window shows; a failed sensor leaves its cell empty and the
// row's status is "sensor-failed"; a sample without a reply has every cell
// empty and the status "missed"; where the recording spans a break in the link
// (it went away and was opened again, or was closed and connected again), a
// row with every cell empty and the status "gap: " and why marks it, at the
// time the samples resume; any other row is "ok".
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

namespace record {

struct Cell {
    QString text;        // the value as the window shows it
    bool failed = false; // a failed sensor: written as an empty cell
};

enum class RowStatus { Ok, SensorFailed, Missed, Gap };

const char *StatusText(RowStatus status);

// "2026-12-31T08:03:03.120+01:00"
QString TimeText(const QDateTime &time);

// A field quoted as CSV needs it: commas, quotes and line breaks inside quotes.
QString CsvField(const QString &text);

class CsvRecorder {
public:
    CsvRecorder() = default;
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder &) = delete;
    CsvRecorder &operator=(const CsvRecorder &) = delete;

    // Creates or empties path and writes the header. On failure *error says why.
    bool open(const QString &path, const QStringList &columns, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    int columnCount() const { return m_columns; }
    qint64 rowCount() const { return m_rows; }

    // One sample; cells must hold one cell per column. The status follows from
    // the cells: "sensor-failed" if any failed, else "ok".
    bool append(const QDateTime &time, const QVector<Cell> &cells, QString *error);
    // A sample that got no reply.
    bool appendMissed(const QDateTime &time, QString *error);
    // A break in the link, and why ("gap: link closed and connected again").
    bool appendGap(const QDateTime &time, const QString &why, QString *error);

    void close();

private:
    bool writeLine(const QString &line, QString *error);
    bool appendEmpty(const QDateTime &time, const QString &status, QString *error);

    QFile m_file;
    int m_columns = 0;
    qint64 m_rows = 0;
    qint64 m_size = 0; // bytes of the whole rows written
};

} // namespace record
