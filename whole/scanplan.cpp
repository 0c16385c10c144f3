/*
 * Turns the typed lists of rates, parities and stations into values, and combines ports, rates and
 * parities into the sequence of lines a scan tries. The three parsers work alike: they trim each
 * piece, keep the order typed, drop repeats, and end at the first bad piece with nullopt and a
 * message in *error. An empty piece is bad too, so a returned list holds at least one value.
 */
#include "whole/scanplan.h"

#include "module/registers.h"

namespace whole {

const QVector<int> &DefaultScanRates()
{
    // In order of trying, not of size: a port's scan ends at the first line that answers, so rates
    // near the front are found sooner.
    static const QVector<int> rates = {9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200, 600, 300};
    return rates;
}

const QVector<char> &DefaultScanParities()
{
    static const QVector<char> parities = {'N', 'E', 'O'};
    return parities;
}

std::optional<QVector<int>> ParseRates(const QString &text, QString *error)
{
    QVector<int> out;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int rate = piece.trimmed().toInt(&ok);
        if (!ok || module::BaudCodeOf(rate) < 0) {
            *error = QStringLiteral("--baud: \"%1\" is not a rate of the module (%2)")
                         .arg(piece.trimmed(), module::BaudRateEntries().join(QLatin1String(", ")));
            return std::nullopt;
        }
        if (!out.contains(rate))
            out.append(rate);
    }
    return out;
}

std::optional<QVector<char>> ParseParities(const QString &text, QString *error)
{
    QVector<char> out;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString p = piece.trimmed().toLower();
        char c = 0;
        if (p == QLatin1String("none") || p == QLatin1String("n"))
            c = 'N';
        else if (p == QLatin1String("even") || p == QLatin1String("e"))
            c = 'E';
        else if (p == QLatin1String("odd") || p == QLatin1String("o"))
            c = 'O';
        // Still 0 when no spelling matched.
        if (!c) {
            *error = QStringLiteral("--parity: \"%1\" is not none, even or odd").arg(piece.trimmed());
            return std::nullopt;
        }
        if (!out.contains(c))
            out.append(c);
    }
    return out;
}

std::optional<QVector<int>> ParseStations(const QString &text, QString *error)
{
    QVector<int> out;
    auto bad = [&](const QString &piece) {
        *error = QStringLiteral(
                     "--stations: \"%1\" is not a station or a range of stations from 1 to 247 (1-247, 5, 1,5,9-12)")
                     .arg(piece);
        return std::nullopt;
    };
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        // "9-12" gives two ends and "5" one; "-5" gives an empty first end, which toInt refuses
        // below.
        const QStringList ends = piece.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return bad(piece);
        bool ok1 = false, ok2 = false;
        const int from = ends.first().trimmed().toInt(&ok1);
        const int to = ends.size() == 2 ? ends.last().trimmed().toInt(&ok2) : from;
        // Since from is at least 1 and not above to, these checks keep both ends within 1 to 247
        // before the loop expands them.
        if (!ok1 || (ends.size() == 2 && !ok2) || from < 1 || to > 247 || from > to)
            return bad(piece);
        for (int s = from; s <= to; ++s) {
            if (!out.contains(s))
                out.append(s);
        }
    }
    return out;
}

QString ParityName(char parity)
{
    switch (parity) {
    case 'E':
        return QStringLiteral("even");
    case 'O':
        return QStringLiteral("odd");
    default:
        return QStringLiteral("none");
    }
}

// Ports vary fastest, then parities, then rates: two ports, two rates and two parities give eight
// lines, the first four at the first rate. Scan picks out each port's lines in this order, so a
// worker tries every parity of a rate before the next rate.
QVector<LineProbe> ProbeOrder(const QStringList &ports, const QVector<int> &rates, const QVector<char> &parities)
{
    QVector<LineProbe> out;
    for (int rate : rates) {
        for (char parity : parities) {
            for (const QString &port : ports)
                out.append({port, rate, parity});
        }
    }
    return out;
}

} // namespace whole
