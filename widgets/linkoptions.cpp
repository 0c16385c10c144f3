#include "widgets/linkoptions.h"

#include "module/registers.h"
#include "serial/porttable.h"

#include <QCommandLineParser>

namespace widgets {

QList<QCommandLineOption> LinkOptions()
{
    return {
        {QStringLiteral("port"), QStringLiteral("The serial port: COMn of the port table, or a device path."),
         QStringLiteral("PORT")},
        {QStringLiteral("baud"), QStringLiteral("The line's baud rate (default 9600)."), QStringLiteral("RATE")},
        {QStringLiteral("parity"), QStringLiteral("none, even or odd (default none)."), QStringLiteral("P")},
        {QStringLiteral("stop"), QStringLiteral("Stop bits: 1 or 2 (default 1)."), QStringLiteral("N")},
        {QStringLiteral("station"), QStringLiteral("The module's station address, 1 to 247 (default 1)."),
         QStringLiteral("N")},
        {QStringLiteral("tcp"), QStringLiteral("A Modbus TCP gateway instead of the port."),
         QStringLiteral("HOST[:PORT]")},
        {QStringLiteral("direct"),
         QStringLiteral("Refuse a port another program holds instead of going through its gateway.")},
    };
}

bool ParseLinkOptions(const QCommandLineParser &p, widgets::LinkSettings *s, QString *error)
{
    if (p.isSet(QStringLiteral("port"))) {
        const QString port = p.value(QStringLiteral("port")).trimmed();
        s->tcp = false;
        if (const std::optional<int> n = PortNumberOfName(port, Qt::CaseInsensitive)) {
            s->port = *n;
            s->device.clear();
        } else {
            s->device = port;
        }
    }
    if (p.isSet(QStringLiteral("tcp"))) {
        const QString gateway = p.value(QStringLiteral("tcp")).trimmed();
        s->tcp = true;
        const qsizetype colon = gateway.lastIndexOf(QLatin1Char(':'));
        s->tcpHost = colon > 0 ? gateway.left(colon) : gateway;
        if (colon > 0) {
            bool ok = false;
            s->tcpPort = gateway.mid(colon + 1).toInt(&ok);
            if (!ok || s->tcpPort < 1 || s->tcpPort > 65535) {
                *error = QStringLiteral("--tcp: the port must be from 1 to 65535, got %1").arg(gateway.mid(colon + 1));
                return false;
            }
        }
    }
    if (p.isSet(QStringLiteral("baud"))) {
        bool ok = false;
        s->baud = p.value(QStringLiteral("baud")).toInt(&ok);
        if (!ok || module::BaudCodeOf(s->baud) < 0) {
            *error = QStringLiteral("--baud: not a rate of the module: %1").arg(p.value(QStringLiteral("baud")));
            return false;
        }
    }
    if (p.isSet(QStringLiteral("parity"))) {
        const QString v = p.value(QStringLiteral("parity")).toLower();
        if (v == QLatin1String("none") || v == QLatin1String("n"))
            s->parity = 'N';
        else if (v == QLatin1String("even") || v == QLatin1String("e"))
            s->parity = 'E';
        else if (v == QLatin1String("odd") || v == QLatin1String("o"))
            s->parity = 'O';
        else {
            *error = QStringLiteral("--parity: none, even or odd, got %1").arg(v);
            return false;
        }
    }
    if (p.isSet(QStringLiteral("stop"))) {
        const QString v = p.value(QStringLiteral("stop"));
        if (v != QLatin1String("1") && v != QLatin1String("2")) {
            *error = QStringLiteral("--stop: 1 or 2, got %1").arg(v);
            return false;
        }
        s->stopBits = v.toInt();
    }
    if (p.isSet(QStringLiteral("station"))) {
        bool ok = false;
        s->station = p.value(QStringLiteral("station")).toInt(&ok);
        if (!ok || s->station < 1 || s->station > 247) {
            *error = QStringLiteral("--station: 1 to 247, got %1").arg(p.value(QStringLiteral("station")));
            return false;
        }
    }
    if (p.isSet(QStringLiteral("direct")))
        s->direct = true;
    return true;
}

bool LinkGiven(const QCommandLineParser &p)
{
    return p.isSet(QStringLiteral("port")) || p.isSet(QStringLiteral("tcp"));
}

} // namespace widgets
