#include "record/csvrecorder.h"

namespace record {

const char *StatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Ok:
        return "ok";
    case RowStatus::SensorFailed:
        return "sensor-failed";
    case RowStatus::Missed:
        return "missed";
    case RowStatus::Gap:
        return "gap";
    }
    return "ok";
}

QString TimeText(const QDateTime &time)
{
    // Qt::ISODateWithMs writes "Z" for UTC and nothing for local time; a
    // recording needs the offset on every row to survive a change of DST.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QString CsvField(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        quote = quote || special.contains(c);
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CsvRecorder::~CsvRecorder() { close(); }

bool CsvRecorder::open(const QString &path, const QStringList &columns, QString *error)
{
    close();
    m_file.setFileName(path);
    // Unbuffered: each row goes to the file at once, and a failed write is
    // seen at the row that failed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, m_file.errorString());
        return false;
    }
    m_columns = int(columns.size());
    m_rows = 0;
    m_size = 0;
    QStringList fields{QStringLiteral("time")};
    for (const QString &c : columns)
        fields << CsvField(c);
    fields << QStringLiteral("status");
    if (!writeLine(fields.join(QLatin1Char(',')), error)) {
        m_file.close();
        return false;
    }
    return true;
}

bool CsvRecorder::append(const QDateTime &time, const QVector<Cell> &cells, QString *error)
{
    if (cells.size() != m_columns) {
        if (error)
            *error = QStringLiteral("a row of %1 values for %2 columns").arg(cells.size()).arg(m_columns);
        return false;
    }
    QStringList fields{TimeText(time)};
    RowStatus status = RowStatus::Ok;
    for (const Cell &c : cells) {
        if (c.failed)
            status = RowStatus::SensorFailed;
        fields << (c.failed ? QString() : CsvField(c.text));
    }
    fields << QLatin1String(StatusText(status));
    if (!writeLine(fields.join(QLatin1Char(',')), error))
        return false;
    ++m_rows;
    return true;
}

bool CsvRecorder::appendMissed(const QDateTime &time, QString *error)
{
    return appendEmpty(time, QLatin1String(StatusText(RowStatus::Missed)), error);
}

bool CsvRecorder::appendGap(const QDateTime &time, const QString &why, QString *error)
{
    // One line per row whatever the reason says.
    QString reason = why.simplified();
    const QString status = QLatin1String(StatusText(RowStatus::Gap));
    return appendEmpty(time, reason.isEmpty() ? status : status + QStringLiteral(": ") + reason, error);
}

bool CsvRecorder::appendEmpty(const QDateTime &time, const QString &status, QString *error)
{
    QStringList fields{TimeText(time)};
    for (int i = 0; i < m_columns; ++i)
        fields << QString();
    fields << CsvField(status);
    if (!writeLine(fields.join(QLatin1Char(',')), error))
        return false;
    ++m_rows;
    return true;
}

void CsvRecorder::close()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

bool CsvRecorder::writeLine(const QString &line, QString *error)
{
    if (!m_file.isOpen()) {
        if (error)
            *error = QStringLiteral("the recording is not open");
        return false;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    // A write may take part of the row (the disk fills up within it); the
    // rest is written again until it all went or the write fails, which is
    // when the error is known.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done < bytes.size()) {
        QString why = m_file.errorString();
        if (!why.isEmpty())
            why[0] = why.at(0).toLower();
        // The file ends at the last whole row.
        if (done > 0)
            m_file.resize(m_size);
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), why);
        return false;
    }
    m_size += bytes.size();
    return true;
}

} // namespace record
