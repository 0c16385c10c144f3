// What reaches the bridge from outside, on arbitrary bytes: its configuration
// file, and a set message (the item from the topic, the payload).
//
// The first byte chooses. Even: the rest is a configuration file. A refused
// file names each fault; an accepted one has only names every consumer can
// take, each with its own id within Home Assistant's characters, and its
// discovery configs are JSON objects on topics that can be published to.
// Odd: the rest is "SELECTOR\nPAYLOAD". A set message is refused or planned,
// never both; its result is one JSON object of bounded size that echoes a
// long value only by its start; a log line of it holds no control character.
#include "check.h"
#include "bridge/config.h"
#include "bridge/discovery.h"
#include "bridge/log.h"
#include "bridge/names.h"
#include "bridge/setrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cstdint>

namespace {

bool HasControl(const QString &s)
{
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

void Config(const QByteArray &text)
{
    bridge::Config c;
    QStringList errors;
    const bool ok = bridge::ParseConfig(text, QStringLiteral("fuzz.toml"), &c, &errors);
    FUZZ_CHECK(ok == errors.isEmpty(), fuzzcheck::Hex(text));
    for (const QString &e : errors)
        FUZZ_CHECK(!HasControl(bridge::EscapeControls(e)), e);
    if (!ok)
        return;
    static const QRegularExpression idChars(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    QSet<QString> ids;
    for (const bridge::LineConfig &l : c.lines) {
        for (const bridge::ModuleConfig &m : l.modules) {
            FUZZ_CHECK(bridge::ModuleNameFault(m.name).isEmpty(), m.name);
            const QString id = bridge::ModuleId(m.name);
            FUZZ_CHECK(idChars.match(id).hasMatch(), m.name + QStringLiteral(" -> ") + id);
            FUZZ_CHECK(!ids.contains(id), id);
            ids.insert(id);
            bridge::ModuleInfo info;
            info.name = m.name;
            info.units = m.units;
            info.items = m.items;
            info.inputTypes = QVector<int>(12, 13);
            for (const bridge::DiscoveryMessage &d : bridge::DiscoveryMessages(c.mqtt, c.writes, info)) {
                FUZZ_CHECK(bridge::IsPublishTopic(d.topic), d.topic);
                FUZZ_CHECK(QJsonDocument::fromJson(d.payload).isObject(), QString::fromUtf8(d.payload));
            }
        }
    }
}

void Set(const QByteArray &rest)
{
    const int nl = int(rest.indexOf('\n'));
    const QString selector = QString::fromUtf8(nl < 0 ? rest : rest.left(nl));
    const QByteArray payload = nl < 0 ? QByteArray() : rest.mid(nl + 1);
    bridge::WritesConfig writes;
    writes.allow = true;
    writes.items = QStringList{"k", "offset", "enable", "relay", "input-type", "relay-high"};
    bridge::SetRequest r;
    QString reason;
    const bool ok = bridge::CheckSet(writes, QStringLiteral("m"), selector, payload, &r, &reason);
    FUZZ_CHECK(ok == reason.isEmpty(), fuzzcheck::Hex(rest));
    FUZZ_CHECK(!ok || !r.plan.requests.isEmpty(), fuzzcheck::Hex(rest));
    const QByteArray result = bridge::ResultMessage(r, {}, ok ? QStringLiteral("not sent") : reason);
    const QJsonObject o = QJsonDocument::fromJson(result).object();
    FUZZ_CHECK(!o.isEmpty(), QString::fromUtf8(result));
    FUZZ_CHECK(o.value(QStringLiteral("value")).toString().size() <= 100, QString::fromUtf8(result));
    FUZZ_CHECK(o.value(QStringLiteral("item")).toString().size() <= 100, QString::fromUtf8(result));
    // The reason echoes texts shortened; an id from a JSON payload is within the payload's bound.
    FUZZ_CHECK(result.size() <= qsizetype(bridge::kMaxSetPayload) * 7 + 1024, QString::number(result.size()));
    const QString line =
        QStringLiteral("module %1: set %2 refused: %3")
            .arg(bridge::Quoted(QStringLiteral("m")), bridge::Quoted(bridge::Shortened(selector)), reason);
    FUZZ_CHECK(!HasControl(bridge::EscapeControls(line)), line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] % 2 == 0)
        Config(rest);
    else
        Set(rest);
    return 0;
}
