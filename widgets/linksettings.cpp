#include "widgets/linksettings.h"

#include "widgets/portpanel.h"
#include "module/registers.h"
#include "serial/porttable.h"

#include <QCoreApplication>
#include <QSettings>

namespace widgets {

int StoredInt(QSettings &store, const QString &key, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = store.value(key).toString().toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

LinkSettings LoadLinkSettings(QSettings &store)
{
    LinkSettings d;
    LinkSettings s;
    store.beginGroup(kLinkGroup);
    s.port = StoredInt(store, QStringLiteral("Port"), d.port, 1, kPortTableSize);
    s.device = store.value(QStringLiteral("Device")).toString().trimmed();
    s.baud = StoredInt(store, QStringLiteral("Baud"), d.baud, 1, 1000000);
    if (module::BaudCodeOf(s.baud) < 0)
        s.baud = d.baud;
    const QString parity = store.value(QStringLiteral("Parity")).toString();
    s.parity = parity == QLatin1String("E") ? 'E' : parity == QLatin1String("O") ? 'O' : 'N';
    s.stopBits = StoredInt(store, QStringLiteral("StopBits"), d.stopBits, 1, 2);
    s.station = StoredInt(store, QStringLiteral("Station"), d.station, 1, 247);
    s.tcp = store.value(QStringLiteral("Tcp")).toString() == QLatin1String("1");
    const QString host = store.value(QStringLiteral("TcpHost")).toString().trimmed();
    s.tcpHost = host.isEmpty() ? d.tcpHost : host;
    s.tcpPort = StoredInt(store, QStringLiteral("TcpPort"), d.tcpPort, 1, 65535);
    s.direct = store.value(QStringLiteral("Direct")).toString() == QLatin1String("1");
    s.echo = connection::EchoModeOf(store.value(QStringLiteral("Echo")).toString()).value_or(d.echo);
    store.endGroup();
    return s;
}

void SaveLinkSettings(QSettings &store, const LinkSettings &s)
{
    store.beginGroup(kLinkGroup);
    store.setValue(QStringLiteral("Port"), QString::number(s.port));
    store.setValue(QStringLiteral("Device"), s.device);
    store.setValue(QStringLiteral("Baud"), QString::number(s.baud));
    store.setValue(QStringLiteral("Parity"), QString(QLatin1Char(s.parity)));
    store.setValue(QStringLiteral("StopBits"), QString::number(s.stopBits));
    store.setValue(QStringLiteral("Station"), QString::number(s.station));
    store.setValue(QStringLiteral("Tcp"), s.tcp ? QStringLiteral("1") : QStringLiteral("0"));
    store.setValue(QStringLiteral("TcpHost"), s.tcpHost);
    store.setValue(QStringLiteral("TcpPort"), QString::number(s.tcpPort));
    store.setValue(QStringLiteral("Direct"), s.direct ? QStringLiteral("1") : QStringLiteral("0"));
    store.setValue(QStringLiteral("Echo"), connection::EchoModeText(s.echo));
    store.endGroup();
}

QString LinkDevice(const LinkSettings &s) { return s.device.isEmpty() ? PortPath(s.port) : s.device; }

connection::Settings ConnectionSettingsOf(const LinkSettings &s)
{
    connection::Settings c;
    if (s.tcp) {
        c.tcpHost = s.tcpHost;
        c.tcpPort = s.tcpPort;
    } else {
        c.port = LinkDevice(s);
        c.baud = s.baud;
        c.parity = s.parity;
        c.stopBits = s.stopBits;
        c.echo = s.echo;
    }
    c.station = s.station;
    return c;
}

QString DescribeLink(const LinkSettings &s)
{
    const QString station = QCoreApplication::translate("Link", "站地址 %1").arg(s.station);
    if (s.tcp)
        return QCoreApplication::translate("Link", "网关 %1:%2，%3").arg(s.tcpHost).arg(s.tcpPort).arg(station);
    const QString line = QStringLiteral("%1 8%2%3").arg(s.baud).arg(QLatin1Char(s.parity)).arg(s.stopBits);
    if (!s.device.isEmpty())
        return QCoreApplication::translate("Link", "%1，%2，%3").arg(s.device, line, station);
    const QString path = PortPath(s.port);
    const QString port = QStringLiteral("%1 (%2)").arg(
        PortName(s.port), path.isEmpty() ? QCoreApplication::translate("Link", "无设备") : path);
    return QCoreApplication::translate("Link", "%1，%2，%3").arg(port, line, station);
}

} // namespace widgets
