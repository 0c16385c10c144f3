/*
 * Turns the bridge's TOML text into a Config, or into a list of faults with file name, line and
 * key. LoadConfig() reads the file up to a size limit and passes the text to ParseConfig(), which
 * parses it and lets a Reader walk from the root table to the lines and their modules. The Reader
 * notes a fault and goes on, so one run can report several mistakes, and the caller's Config is
 * replaced only when there are none. The comparisons and names at the top serve the reload, which
 * uses them to decide what may keep running.
 */
#include "bridge/config.h"

#include "backup/files.h"
#include "bridge/gateway/rules.h"
#include "bridge/names.h"
#include "items/itemtable.h"
#include "module/registers.h"

#include <QFile>
#include <QSet>

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace bridge {

// Bridge::reload() connects to the broker again when this is false. A setting added to MqttConfig
// has to be added here too, or a reload that changes it alone keeps the old connection.
bool MqttConfig::operator==(const MqttConfig &o) const
{
    return url == o.url && caFile == o.caFile && clientId == o.clientId && username == o.username
           && password == o.password && baseTopic == o.baseTopic && buffer == o.buffer
           && homeAssistant == o.homeAssistant && discoveryPrefix == o.discoveryPrefix;
}

// Part of the line's comparison: a new interval or unit on one module restarts the poller of its
// whole line.
bool ModuleConfig::operator==(const ModuleConfig &o) const
{
    return station == o.station && name == o.name && interval == o.interval && items == o.items && units == o.units;
}

// The key by which gateways find their line and duplicate lines are found. It leaves out baud rate
// and timing, so a line keeps its name when those change. A TCP host takes precedence over a
// serial port.
QString LineConfig::name() const
{
    if (!settings.tcpHost.isEmpty())
        return QStringLiteral("tcp %1:%2").arg(settings.tcpHost).arg(settings.tcpPort);
    return settings.port;
}

QString GatewayConfig::address() const
{
    // An IPv6 host is stored without brackets and gets them back here, so that its colons stay
    // apart from the port's: "::1" and 502 give "[::1]:502".
    return QStringLiteral("%1:%2")
        .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
        .arg(port);
}

// Bridge::applyGateways() keeps a gateway and its connected clients only while these four are
// unchanged.
bool GatewayConfig::operator==(const GatewayConfig &o) const
{
    return host == o.host && port == o.port && writes == o.writes && clients == o.clients;
}

// The gateway is left out on purpose of the comparison's use: applyGateways() compares it
// separately, so a changed gateway does not interrupt polling. Any other setting that the poller
// uses belongs in this list.
bool LineConfig::operator==(const LineConfig &o) const
{
    const connection::Settings &a = settings, &b = o.settings;
    return a.port == b.port && a.baud == b.baud && a.parity == b.parity && a.stopBits == b.stopBits
           && a.rs485 == b.rs485 && a.echo == b.echo && a.tcpHost == b.tcpHost && a.tcpPort == b.tcpPort
           && timeoutMs == o.timeoutMs && pauseMs == o.pauseMs && pauseAfterConnectMs == o.pauseAfterConnectMs
           && keepOpen == o.keepOpen && modules == o.modules;
}

namespace {

// Settings a message could cut a module off the line with.
bool IsCommunicationItem(const QString &name)
{
    // Matched by exact item name. writes() refuses these four before it looks at whether the item
    // is writable.
    return name == QLatin1String("address") || name == QLatin1String("baud") || name == QLatin1String("parity")
           || name == QLatin1String("stop");
}

// "host:port" with a port 1..65535 (0 too where the system may choose it);
// the host may be a bracketed IPv6 address.
bool SplitHostPort(const QString &text, QString *host, int *port, bool anyPort = false)
{
    // The last colon separates the port, as an IPv6 host has colons of its own: "[::1]:1883" gives
    // "::1" and 1883. A text with no colon, or with nothing before it, is refused, and *host and
    // *port are written only on success.
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    // The host is checked again after the brackets are removed, since "[]:502" gets past the first
    // test and leaves nothing.
    if (!ok || p < (anyPort ? 0 : 1) || p > 65535 || h.isEmpty())
        return false;
    *host = h;
    *port = p;
    return true;
}

// A slash would split the value into two levels, and + and # are MQTT wildcards that a topic to
// publish on may not contain.
bool ValidTopicLevel(const QString &s)
{
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && !s.contains(QLatin1Char('+'))
           && !s.contains(QLatin1Char('#'));
}

// Reads one parsed file into a Config. The getters return nullopt both for a missing key, without
// a fault, and for a wrong value, with one; in either case the caller leaves the field's default
// alone. Where a key is required, the caller asks t.get() itself, so a value of the wrong type is
// not reported as missing too.
class Reader {
public:
    // The two lists are borrowed, not owned, and have to outlive the reader.
    Reader(QString file, QStringList *errors, QStringList *warnings)
        : m_file(std::move(file)), m_errors(errors), m_warnings(warnings)
    {
    }

    // A warning does not reject the configuration; it ends up in Config::warnings.
    void warn(const toml::source_region &where, const QString &key, const QString &what)
    {
        m_warnings->append(QStringLiteral("%1:%2: %3: warning: %4").arg(m_file).arg(where.begin.line).arg(key, what));
    }

    // One entry here is enough for ParseConfig() to refuse the file. That is why callers may go on
    // and store a faulty value after reporting it.
    void fault(const toml::source_region &where, const QString &key, const QString &what)
    {
        m_errors->append(QStringLiteral("%1:%2: %3: %4").arg(m_file).arg(where.begin.line).arg(key, what));
    }

    // Every key of the table must be one of known.
    void onlyKeys(const toml::table &t, const QString &path, std::initializer_list<const char *> known)
    {
        // A misspelt key would otherwise be passed over and its default used without a word. Each
        // unknown key is reported at its own line.
        for (auto &&[k, v] : t) {
            bool found = false;
            for (const char *name : known)
                found = found || k.str() == name;
            if (!found)
                fault(k.source(), Join(path, QString::fromStdString(std::string(k.str()))),
                      QStringLiteral("unknown key"));
        }
    }

    // Builds the key as messages show it: "line[1]" and "baud" give "line[1].baud", and a key of
    // the root table stands alone.
    static QString Join(const QString &path, const QString &key) { return path.isEmpty() ? key : path + '.' + key; }

    std::optional<QString> string(const toml::table &t, const QString &path, const char *key)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return std::nullopt;
        if (const auto *s = n->as_string())
            return QString::fromStdString(s->get());
        fault(n->source(), Join(path, key), QStringLiteral("must be a string"));
        return std::nullopt;
    }

    std::optional<bool> boolean(const toml::table &t, const QString &path, const char *key)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return std::nullopt;
        if (const auto *b = n->as_boolean())
            return b->get();
        fault(n->source(), Join(path, key), QStringLiteral("must be true or false"));
        return std::nullopt;
    }

    std::optional<qint64> integer(const toml::table &t, const QString &path, const char *key, qint64 min, qint64 max)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return std::nullopt;
        // Strict about the type: 9600.0 is a floating-point value in TOML and is refused here,
        // even though it is whole. Both limits are included in the range.
        const auto *i = n->as_integer();
        if (!i || i->get() < min || i->get() > max) {
            fault(n->source(), Join(path, key),
                  QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
            return std::nullopt;
        }
        return i->get();
    }

    std::optional<double> number(const toml::table &t, const QString &path, const char *key, double min, double max)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return std::nullopt;
        std::optional<double> v;
        // Takes both kinds of TOML number, so that an interval can be written as 1 or as 1.0.
        if (const auto *f = n->as_floating_point())
            v = f->get();
        else if (const auto *i = n->as_integer())
            v = double(i->get());
        // TOML has inf and nan. A nan compares false with both limits and would pass the range
        // test, so it is caught by isfinite().
        if (!v || !std::isfinite(*v) || *v < min || *v > max) {
            fault(n->source(), Join(path, key), QStringLiteral("must be a number from %1 to %2").arg(min).arg(max));
            return std::nullopt;
        }
        return v;
    }

    // An array of strings; nullopt (after a fault) for anything else.
    std::optional<QStringList> strings(const toml::table &t, const QString &path, const char *key)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return std::nullopt;
        const toml::array *a = n->as_array();
        QStringList out;
        bool ok = a != nullptr;
        // One wrong entry refuses the whole list, but the fault is reported once for the list, not
        // once for each entry.
        if (a) {
            for (const toml::node &e : *a) {
                if (const auto *s = e.as_string())
                    out << QString::fromStdString(s->get());
                else
                    ok = false;
            }
        }
        if (!ok) {
            fault(n->source(), Join(path, key), QStringLiteral("must be a list of strings"));
            return std::nullopt;
        }
        return out;
    }

    // The tables of an array of tables ([[line]]), or of none.
    std::vector<const toml::table *> tables(const toml::table &t, const QString &path, const char *key)
    {
        // The pointers lead into the parsed root table and are valid as long as it is. Entries
        // that are not tables are left out of the result and reported with a single fault.
        std::vector<const toml::table *> out;
        const toml::node *n = t.get(key);
        if (!n)
            return out;
        const toml::array *a = n->as_array();
        bool ok = a != nullptr;
        if (a) {
            for (const toml::node &e : *a) {
                if (const auto *tt = e.as_table())
                    out.push_back(tt);
                else
                    ok = false;
            }
        }
        if (!ok)
            fault(n->source(), Join(path, key), QStringLiteral("must be tables ([[%1]])").arg(Join(path, key)));
        return out;
    }

    // For the tables that occur once in the root, so the key needs no path in front of it. A
    // missing table gives nullptr and no fault.
    const toml::table *table(const toml::table &t, const char *key)
    {
        const toml::node *n = t.get(key);
        if (!n)
            return nullptr;
        if (const auto *tt = n->as_table())
            return tt;
        fault(n->source(), QString::fromLatin1(key), QStringLiteral("must be a table ([%1])").arg(key));
        return nullptr;
    }

    // Fills only the fields whose keys are present; the others keep the defaults that MqttConfig
    // came with.
    void mqtt(const toml::table &t, MqttConfig *m)
    {
        const QString p = QStringLiteral("mqtt");
        onlyKeys(t, p,
                 {"url", "ca_file", "client_id", "username", "password", "password_env", "base_topic", "buffer",
                  "homeassistant", "discovery_prefix"});
        if (auto url = string(t, p, "url")) {
            QString host;
            int port = 0;
            const bool tls = url->startsWith(QLatin1String("mqtts://"));
            const bool plain = url->startsWith(QLatin1String("mqtt://"));
            if ((!tls && !plain) || !SplitHostPort(url->mid(tls ? 8 : 7), &host, &port))
                fault(t.get("url")->source(), Join(p, "url"),
                      QStringLiteral("must be mqtt://HOST:PORT or mqtts://HOST:PORT, got \"%1\"").arg(*url));
            else
                m->url = *url;
        }
        if (auto ca = string(t, p, "ca_file")) {
            // This checks only that the file exists, not that it holds a usable certificate.
            if (!QFile::exists(*ca))
                fault(t.get("ca_file")->source(), Join(p, "ca_file"), QStringLiteral("no file %1").arg(*ca));
            m->caFile = *ca;
        }
        if (auto id = string(t, p, "client_id")) {
            if (!ValidTopicLevel(*id))
                fault(t.get("client_id")->source(), Join(p, "client_id"),
                      QStringLiteral("must be one topic level: not empty, no /, + or #"));
            m->clientId = *id;
        }
        if (auto user = string(t, p, "username"))
            m->username = *user;
        // A password in the file is accepted, with a warning that names the key but does not show
        // the value.
        if (auto pw = string(t, p, "password")) {
            m->password = *pw;
            warn(t.get("password")->source(), Join(p, "password"),
                 QStringLiteral("the password is in this file; keep it in a root-owned 0600 file given to the "
                                "service's EnvironmentFile= and name its variable with password_env"));
        }
        if (auto env = string(t, p, "password_env")) {
            // Tested by the key's presence, so the conflict is reported even if password has the
            // wrong type.
            if (t.get("password"))
                fault(t.get("password_env")->source(), Join(p, "password_env"),
                      QStringLiteral("give password or password_env, not both"));
            // Looked up in the bridge's own environment. A variable that is set but empty counts
            // as given; only a missing one is a fault.
            const char *value = std::getenv(env->toLocal8Bit().constData());
            if (!value)
                fault(t.get("password_env")->source(), Join(p, "password_env"),
                      QStringLiteral("the environment has no variable %1").arg(*env));
            else
                m->password = QString::fromLocal8Bit(value);
        }
        if (auto base = string(t, p, "base_topic")) {
            // May have several levels, such as "site/hall2". A slash at the end would put an empty
            // level into each topic, as in "site//m1/state".
            if (base->isEmpty() || base->contains(QLatin1Char('+')) || base->contains(QLatin1Char('#'))
                || base->startsWith(QLatin1Char('/')) || base->endsWith(QLatin1Char('/')))
                fault(t.get("base_topic")->source(), Join(p, "base_topic"),
                      QStringLiteral("must be a topic without + or # and without a / at either end"));
            m->baseTopic = *base;
        }
        if (auto buffer = integer(t, p, "buffer", 1, 10000000))
            m->buffer = int(*buffer);
        if (auto ha = boolean(t, p, "homeassistant"))
            m->homeAssistant = *ha;
        // One level only, unlike the base topic. Bridge::onSet() also uses it to keep results out
        // of Home Assistant's topics.
        if (auto prefix = string(t, p, "discovery_prefix")) {
            if (!ValidTopicLevel(*prefix))
                fault(t.get("discovery_prefix")->source(), Join(p, "discovery_prefix"),
                      QStringLiteral("must be one topic level: not empty, no /, + or #"));
            m->discoveryPrefix = *prefix;
        }
    }

    void metrics(const toml::table &t, Config *c)
    {
        onlyKeys(t, QStringLiteral("metrics"), {"listen"});
        if (auto listen = string(t, QStringLiteral("metrics"), "listen")) {
            QString host;
            int port = 0;
            // An empty text turns the metrics off and is not split. Port 0 is allowed here, as the
            // system may then choose the port.
            if (!listen->isEmpty() && !SplitHostPort(*listen, &host, &port, true))
                fault(t.get("listen")->source(), QStringLiteral("metrics.listen"),
                      QStringLiteral("must be HOST:PORT (or \"\" for no metrics), got \"%1\"").arg(*listen));
            c->metricsListen = *listen;
        }
    }

    // The list limits which items a set message may write, so each name is checked here, at load
    // time, and not first when a message arrives.
    void writes(const toml::table &t, WritesConfig *w)
    {
        const QString p = QStringLiteral("writes");
        onlyKeys(t, p, {"allow", "items"});
        if (auto allow = boolean(t, p, "allow"))
            w->allow = *allow;
        if (auto list = strings(t, p, "items")) {
            const toml::source_region &where = t.get("items")->source();
            for (const QString &name : *list) {
                // The order of the tests picks the message: an unknown name has no item to look
                // at, and a communication setting gets its own explanation even though the item
                // may be writable.
                const items::Item *item = items::FindItem(name);
                if (!item)
                    fault(where, Join(p, "items"), QStringLiteral("no item %1 (see corvane-cli items)").arg(name));
                else if (IsCommunicationItem(name))
                    fault(where, Join(p, "items"),
                          QStringLiteral("%1 is a communication setting, never written by the bridge").arg(name));
                else if (!item->writable)
                    fault(where, Join(p, "items"), QStringLiteral("%1 is read only").arg(name));
            }
            w->items = *list;
        }
    }

    // p is the module's place in the file, such as "line[1].module[2]", and is used only in
    // messages.
    void module(const toml::table &t, const QString &p, ModuleConfig *m)
    {
        onlyKeys(t, p, {"station", "name", "interval", "items", "units"});
        if (!t.get("station"))
            fault(t.source(), Join(p, "station"), QStringLiteral("missing"));
        // The addresses Modbus gives to single stations. Address 0 is the broadcast, which no
        // station answers, so it could not be polled.
        if (auto station = integer(t, p, "station", 1, 247))
            m->station = int(*station);
        if (!t.get("name"))
            fault(t.source(), Join(p, "name"), QStringLiteral("missing"));
        if (auto name = string(t, p, "name")) {
            const QString why = ModuleNameFault(*name);
            if (!why.isEmpty())
                fault(t.get("name")->source(), Join(p, "name"), why);
            // Stored even after a fault, so that config() can still compare the name with those of
            // the other modules.
            m->name = *name;
        }
        if (auto interval = number(t, p, "interval", 0.05, 3600))
            m->interval = *interval;
        if (auto list = strings(t, p, "items")) {
            const toml::source_region &where = t.get("items")->source();
            // An empty list is a mistake, while leaving the key out keeps the default items.
            if (list->isEmpty())
                fault(where, Join(p, "items"), QStringLiteral("names no item"));
            // Finds repeats within this module only; other modules may read the same items.
            QSet<QString> seen;
            for (const QString &name : *list) {
                const items::Item *item = items::FindItem(name);
                if (!item)
                    fault(where, Join(p, "items"), QStringLiteral("no item %1 (see corvane-cli items)").arg(name));
                else if (!item->readable)
                    fault(where, Join(p, "items"), QStringLiteral("%1 cannot be read").arg(name));
                else if (seen.contains(name))
                    fault(where, Join(p, "items"), QStringLiteral("%1 twice").arg(name));
                seen.insert(name);
            }
            m->items = *list;
        }
        if (const toml::node *n = t.get("units")) {
            const toml::table *u = n->as_table();
            if (!u)
                fault(n->source(), Join(p, "units"), QStringLiteral("must be a table of channel = \"unit\""));
            else {
                // TOML keys are text, so the channel number is parsed from the key: 3 = "bar" sets
                // the unit of channel 3. Channels count from 1, and each bad entry is reported
                // under its own key.
                for (auto &&[k, v] : *u) {
                    bool ok = false;
                    const int ch = QString::fromStdString(std::string(k.str())).toInt(&ok);
                    const QString key =
                        Join(p, QStringLiteral("units.%1").arg(QString::fromStdString(std::string(k.str()))));
                    if (!ok || ch < 1 || ch > module::kChannels)
                        fault(k.source(), key, QStringLiteral("must name a channel 1 to %1").arg(module::kChannels));
                    else if (!v.as_string())
                        fault(v.source(), key, QStringLiteral("must be a string"));
                    else
                        m->units.insert(ch, QString::fromStdString(v.as_string()->get()));
                }
            }
        }
    }

    // Reads one [[line]] with its modules. What has to be unique across lines is not checked here
    // but in config(), which sees them all.
    void line(const toml::table &t, const QString &p, LineConfig *l)
    {
        onlyKeys(t, p,
                 {"port", "tcp", "baud", "parity", "stop", "rs485", "echo", "timeout", "pause", "pause_after_connect",
                  "keep_open", "gateway", "gateway_writes", "gateway_clients", "module"});
        const auto port = string(t, p, "port");
        const auto tcp = string(t, p, "tcp");
        // Exactly one of the two is needed. The first test uses the values read and the second the
        // keys' presence, so a port of the wrong type gets its type fault and not "missing" as
        // well.
        if (port && tcp)
            fault(t.get("tcp")->source(), Join(p, "tcp"),
                  QStringLiteral("a line has a port or a tcp gateway, not both"));
        else if (!t.get("port") && !t.get("tcp"))
            fault(t.source(), Join(p, "port"), QStringLiteral("missing (or tcp = \"HOST:PORT\")"));
        if (port) {
            if (port->isEmpty())
                fault(t.get("port")->source(), Join(p, "port"), QStringLiteral("is empty"));
            l->settings.port = *port;
        }
        if (tcp) {
            // Writes straight into the settings, which works because SplitHostPort() leaves both
            // untouched when it fails.
            if (!SplitHostPort(*tcp, &l->settings.tcpHost, &l->settings.tcpPort))
                fault(t.get("tcp")->source(), Join(p, "tcp"),
                      QStringLiteral("must be HOST:PORT, got \"%1\"").arg(*tcp));
        }
        // The wide range only keeps the number within an int; the table of rates the module knows
        // makes the real choice, and its entries are listed in the message.
        if (auto baud = integer(t, p, "baud", 1, 4000000)) {
            if (module::BaudCodeOf(int(*baud)) < 0)
                fault(t.get("baud")->source(), Join(p, "baud"),
                      QStringLiteral("must be one of %1").arg(module::BaudRateEntries().join(QLatin1Char(' '))));
            l->settings.baud = int(*baud);
        }
        if (auto parity = string(t, p, "parity")) {
            if (*parity == QLatin1String("none"))
                l->settings.parity = 'N';
            else if (*parity == QLatin1String("even"))
                l->settings.parity = 'E';
            else if (*parity == QLatin1String("odd"))
                l->settings.parity = 'O';
            else
                fault(t.get("parity")->source(), Join(p, "parity"), QStringLiteral("must be none, even or odd"));
        }
        if (auto stop = integer(t, p, "stop", 1, 2))
            l->settings.stopBits = int(*stop);
        if (auto rs485 = boolean(t, p, "rs485"))
            l->settings.rs485 = *rs485;
        if (auto echo = string(t, p, "echo")) {
            // EchoModeOf() gives no value for a word it does not know, so the accepted words are
            // kept in one place outside this reader.
            if (const auto mode = connection::EchoModeOf(*echo))
                l->settings.echo = *mode;
            else
                fault(t.get("echo")->source(), Join(p, "echo"), QStringLiteral("must be auto, yes or no"));
        }
        if (auto v = integer(t, p, "timeout", 0, 60000))
            l->timeoutMs = int(*v);
        if (auto v = integer(t, p, "pause", 0, 60000))
            l->pauseMs = int(*v);
        if (auto v = integer(t, p, "pause_after_connect", 0, 60000))
            l->pauseAfterConnectMs = int(*v);
        if (auto v = boolean(t, p, "keep_open"))
            l->keepOpen = *v;
        if (auto g = string(t, p, "gateway")) {
            // Port 0 is allowed, so the system can choose a free port for the gateway.
            if (!SplitHostPort(*g, &l->gateway.host, &l->gateway.port, true))
                fault(t.get("gateway")->source(), Join(p, "gateway"),
                      QStringLiteral("must be HOST:PORT, got \"%1\"").arg(*g));
        }
        if (auto w = string(t, p, "gateway_writes")) {
            if (*w == QLatin1String("local"))
                l->gateway.writes = GatewayConfig::Writes::Local;
            else if (*w == QLatin1String("any"))
                l->gateway.writes = GatewayConfig::Writes::Any;
            else if (*w == QLatin1String("none"))
                l->gateway.writes = GatewayConfig::Writes::None;
            else
                fault(t.get("gateway_writes")->source(), Join(p, "gateway_writes"),
                      QStringLiteral("must be local, any or none"));
        }
        if (auto v = integer(t, p, "gateway_clients", 1, 1024))
            l->gateway.clients = int(*v);
        // Looked at only after host and writes are both read, as the warning depends on the two
        // together: writes from any client matter when the gateway can be reached from other
        // machines, not on a loopback address.
        if (l->gateway.enabled() && l->gateway.writes == GatewayConfig::Writes::Any
            && !gateway::IsLoopbackHost(l->gateway.host))
            warn(t.get("gateway_writes")->source(), Join(p, "gateway_writes"),
                 QStringLiteral("the gateway on %1 takes writes from any client that reaches it: keep the port "
                                "behind a firewall")
                     .arg(l->gateway.address()));
        const std::vector<const toml::table *> modules = tables(t, p, "module");
        // If module is there but is not an array, tables() has already reported it, and a second
        // fault about a missing module would mislead.
        if (modules.empty() && (!t.get("module") || t.get("module")->as_array()))
            fault(t.source(), Join(p, "module"), QStringLiteral("the line has no [[line.module]]"));
        QSet<int> stations;
        for (size_t i = 0; i < modules.size(); ++i) {
            ModuleConfig m;
            const QString mp = QStringLiteral("%1.module[%2]").arg(p).arg(i + 1);
            module(*modules[i], mp, &m);
            // A module without a station has been reported as such; the default it carries is not
            // a repeat the user wrote. Stations need to be unique on one line only, so the set
            // starts empty for each line.
            if (modules[i]->get("station") && stations.contains(m.station))
                fault(modules[i]->get("station")->source(), Join(mp, "station"),
                      QStringLiteral("station %1 twice on this line").arg(m.station));
            stations.insert(m.station);
            // Added for each module, faulty or not, so that the index in this list stays in step
            // with the modules of the line.
            m_moduleSources.append(&modules[i]->source());
            l->modules.append(m);
        }
    }

    // Reads the parts in turn and then makes the checks that need several lines at once: ports,
    // gateway addresses, module names and Home Assistant ids.
    void config(const toml::table &root, Config *c)
    {
        onlyKeys(root, QString(), {"mqtt", "metrics", "writes", "line"});
        if (const toml::table *t = table(root, "mqtt"))
            mqtt(*t, &c->mqtt);
        if (const toml::table *t = table(root, "metrics"))
            metrics(*t, c);
        if (const toml::table *t = table(root, "writes"))
            writes(*t, &c->writes);
        const std::vector<const toml::table *> lines = tables(root, QString(), "line");
        if (lines.empty() && (!root.get("line") || root.get("line")->as_array()))
            fault(root.source(), QStringLiteral("line"), QStringLiteral("the file has no [[line]]"));
        // Module names are unique across the whole file, not just on one line, because the name is
        // the module's level in the topics.
        QSet<QString> names, ports, gateways;
        QMap<QString, QString> ids; // Home Assistant id -> the name it came from
        for (size_t i = 0; i < lines.size(); ++i) {
            LineConfig l;
            const QString p = QStringLiteral("line[%1]").arg(i + 1);
            // m_moduleSources runs on over all lines, so this is where the current line's modules
            // begin. After a first line with two modules it is 2, and the second module of the
            // next line is found at 2 + 1 = 3.
            const int first = int(m_moduleSources.size());
            line(*lines[i], p, &l);
            // A line with neither key has an empty name and is already reported as missing its
            // port; the test keeps two of them from being called duplicates.
            if ((lines[i]->get("port") || lines[i]->get("tcp")) && ports.contains(l.name()))
                fault(lines[i]->source(), p, QStringLiteral("%1 is on an earlier line too").arg(l.name()));
            ports.insert(l.name());
            if (l.gateway.enabled() && l.gateway.port != 0) { // port 0: each gets a port of its own
                if (gateways.contains(l.gateway.address()))
                    fault(lines[i]->get("gateway")->source(), Join(p, "gateway"),
                          QStringLiteral("%1 is the gateway of an earlier line too").arg(l.gateway.address()));
                gateways.insert(l.gateway.address());
            }
            for (int m = 0; m < l.modules.size(); ++m) {
                const QString &name = l.modules.at(m).name;
                const QString key = QStringLiteral("%1.module[%2].name").arg(p).arg(m + 1);
                // Two different names can still give the same id, and their entities would collide
                // in Home Assistant. The plain repeat is tested first, since equal names also give
                // equal ids and deserve the simpler message.
                if (!name.isEmpty() && names.contains(name))
                    fault(*m_moduleSources.at(first + m), key,
                          QStringLiteral("the name %1 is taken by another module").arg(name));
                else if (!name.isEmpty() && ids.contains(ModuleId(name)))
                    fault(*m_moduleSources.at(first + m), key,
                          QStringLiteral("the name %1 gives the Home Assistant id %2, as the name %3 does")
                              .arg(name, ModuleId(name), ids.value(ModuleId(name))));
                names.insert(name);
                ids.insert(ModuleId(name), name);
            }
            c->lines.append(l);
        }
    }

private:
    QString m_file;
    QStringList *m_errors;
    QStringList *m_warnings;
    // Where each module stands in the file, for faults found after line() has returned. The
    // pointers belong to the parsed root table, which has to live until config() is done.
    QVector<const toml::source_region *> m_moduleSources;
};

} // namespace

// name is used only in messages. On false, *errors says why and *config is as it was before the
// call.
bool ParseConfig(const QByteArray &text, const QString &name, Config *config, QStringList *errors)
{
    errors->clear();
    Config c;
    Reader reader(name, errors, &c.warnings);
    try {
        // A syntax error throws and ends the reading at the first one, as there is no table to
        // look at. Faults in the values are found only once the whole text parses.
        const toml::table root =
            toml::parse(std::string_view(text.constData(), size_t(text.size())), std::string_view(name.toStdString()));
        reader.config(root, &c);
    } catch (const toml::parse_error &e) {
        reader.fault(e.source(), QStringLiteral("syntax"), QString::fromStdString(std::string(e.description())));
    }
    if (!errors->isEmpty())
        return false;
    // With Home Assistant's entities, a writable item is polled too: its
    // number or select shows the module's value, and what a set did.
    if (c.writes.allow && c.mqtt.homeAssistant) {
        // Done on the parsed result, so the added items count in ModuleConfig's comparison: a
        // reload with a longer writes.items can change a module's list and so restart its line.
        // Items that cannot be read are skipped, and those already listed are not added twice.
        for (LineConfig &l : c.lines) {
            for (ModuleConfig &m : l.modules) {
                for (const QString &item : c.writes.items) {
                    const items::Item *i = items::FindItem(item);
                    if (i && i->readable && !m.items.contains(item))
                        m.items.append(item);
                }
            }
        }
    }
    *config = c;
    // Warnings travel inside the Config, so the caller gets them together with the accepted
    // settings.
    return true;
}

// A file that cannot be read gives a single error with the path; otherwise the errors are those of
// ParseConfig().
bool LoadConfig(const QString &path, Config *config, QStringList *errors)
{
    auto refuse = [&](const QString &why) {
        *errors = QStringList{QStringLiteral("%1: cannot read: %2").arg(path, why)};
        return false;
    };
    QString why;
    // On failure there is no descriptor to close, and why holds the reason. From here on the
    // descriptor belongs to this function and is closed after the loop, whichever way that ends.
    const int fd = backup::OpenRegularFile(path, &why);
    if (fd < 0)
        return refuse(why);
    // Read to one byte past the limit: a file that grows while it is read is
    // refused as well as one that was long already.
    QByteArray text;
    char buffer[65536];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read() before it has any data; that is not an error, so the read
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // errno is saved at once because close() below may change it.
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        text.append(buffer, int(n));
        // The test comes after the append, so text can pass the limit by at most one buffer before
        // the loop ends. A file of exactly kMaxConfigBytes does not stop here and is accepted.
        if (text.size() > kMaxConfigBytes)
            break;
    }
    ::close(fd);
    if (err != 0)
        return refuse(backup::ErrnoText(err));
    if (text.size() > kMaxConfigBytes)
        return refuse(QStringLiteral("longer than %1 bytes (1 MiB), the most a configuration file may hold")
                          .arg(kMaxConfigBytes));
    return ParseConfig(text, path, config, errors);
}

} // namespace bridge
