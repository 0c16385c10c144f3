#include "trend/window/linksettings.h"

#include "widgets/portpanel.h"
#include "module/registers.h"
#include "serial/porttable.h"
#include "trend/chart/trendchart.h"
#include "trend/sampling/sampler.h"

#include <QSettings>
#include <algorithm>

namespace window {

namespace {

const QString kGroup = QStringLiteral("Link");

int IntIn(QSettings &store, const QString &key, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = store.value(key).toString().toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

} // namespace

LinkSettings LoadLinkSettings(QSettings &store)
{
    LinkSettings d;
    LinkSettings s;
    store.beginGroup(kGroup);
    s.port = IntIn(store, QStringLiteral("Port"), d.port, 1, kPortTableSize);
    s.baud = IntIn(store, QStringLiteral("Baud"), d.baud, 1, 1000000);
    if (module::BaudCodeOf(s.baud) < 0)
        s.baud = d.baud;
    const QString parity = store.value(QStringLiteral("Parity")).toString();
    s.parity = parity == QLatin1String("E") ? 'E' : parity == QLatin1String("O") ? 'O' : 'N';
    s.stopBits = IntIn(store, QStringLiteral("StopBits"), d.stopBits, 1, 2);
    s.station = IntIn(store, QStringLiteral("Station"), d.station, 1, 247);
    s.tcp = store.value(QStringLiteral("Tcp")).toString() == QLatin1String("1");
    const QString host = store.value(QStringLiteral("TcpHost")).toString().trimmed();
    s.tcpHost = host.isEmpty() ? d.tcpHost : host;
    s.tcpPort = IntIn(store, QStringLiteral("TcpPort"), d.tcpPort, 1, 65535);
    s.intervalMs =
        IntIn(store, QStringLiteral("IntervalMs"), d.intervalMs, sampling::kMinIntervalMs, sampling::kMaxIntervalMs);
    s.deviceTemperature = store.value(QStringLiteral("DeviceTemperature")).toString() == QLatin1String("1");
    s.rangeMinutes = IntIn(store, QStringLiteral("RangeMinutes"), d.rangeMinutes, 0, 60);
    if (std::find(chart::kRangeMinutes.begin(), chart::kRangeMinutes.end(), s.rangeMinutes)
        == chart::kRangeMinutes.end())
        s.rangeMinutes = d.rangeMinutes;
    store.endGroup();
    return s;
}

void SaveLinkSettings(QSettings &store, const LinkSettings &s)
{
    store.beginGroup(kGroup);
    store.setValue(QStringLiteral("Port"), QString::number(s.port));
    store.setValue(QStringLiteral("Baud"), QString::number(s.baud));
    store.setValue(QStringLiteral("Parity"), QString(QLatin1Char(s.parity)));
    store.setValue(QStringLiteral("StopBits"), QString::number(s.stopBits));
    store.setValue(QStringLiteral("Station"), QString::number(s.station));
    store.setValue(QStringLiteral("Tcp"), s.tcp ? QStringLiteral("1") : QStringLiteral("0"));
    store.setValue(QStringLiteral("TcpHost"), s.tcpHost);
    store.setValue(QStringLiteral("TcpPort"), QString::number(s.tcpPort));
    store.setValue(QStringLiteral("IntervalMs"), QString::number(s.intervalMs));
    store.setValue(QStringLiteral("DeviceTemperature"),
                   s.deviceTemperature ? QStringLiteral("1") : QStringLiteral("0"));
    store.setValue(QStringLiteral("RangeMinutes"), QString::number(s.rangeMinutes));
    store.endGroup();
    store.sync();
}

std::unique_ptr<QSettings> OpenTrendStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app::settings::Organization,
                                       QStringLiteral("corvane-trend"));
}

QString DescribeLink(const LinkSettings &s)
{
    if (s.tcp)
        return QStringLiteral("gateway %1:%2, station %3").arg(s.tcpHost).arg(s.tcpPort).arg(s.station);
    const QString path = PortPath(s.port);
    return QStringLiteral("%1 (%2) at %3 8%4%5, station %6")
        .arg(PortName(s.port), path.isEmpty() ? QStringLiteral("no device") : path)
        .arg(s.baud)
        .arg(QLatin1Char(s.parity))
        .arg(s.stopBits)
        .arg(s.station);
}

} // namespace window
