// The bridge's parts for Home Assistant and hostile input, without a line or
// a broker: module names and their ids, the log's escaping, the set payload
// bound, device classes by unit, and the clears a changed discovery needs.
#include "bridge/discovery.h"
#include "bridge/discoverytopics.h"
#include "bridge/log.h"
#include "bridge/names.h"
#include "bridge/setrequest.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Feeds plain strings and small config structs to the bridge's functions and compares the text,
// JSON or message lists that come back. A slot ending in _data fills a table, and QTest runs the
// slot of the same name without the suffix once per row; the other slots run once. The class has
// no fields, so each slot builds its own inputs and none depends on another having run. Two
// file-local helpers serve the discovery test: one builds a module, the other indexes the
// generated messages by topic.
class TestBridgeHaParts : public QObject {
    Q_OBJECT

private slots:
    void nameFaults_data();
    void nameFaults();
    void moduleIds();
    void escaping_data();
    void escaping();
    void payloadBound();
    void shortened();
    void deviceClass_data();
    void deviceClass();
    void entitiesFollowTypes();
    void clearsWhatIsGone();
    void publishTopics();
};

void TestBridgeHaParts::nameFaults_data()
{
    QTest::addColumn<QString>("name");
    // Matched as a part of the returned text, so a row may give just the words that matter to it.
    QTest::addColumn<QString>("fault"); // empty: a good name
    QTest::newRow("plain") << "boiler-1" << "";
    QTest::newRow("Chinese with a blank") << "锅炉 1" << "";
    QTest::newRow("blanks") << "Hall 2 oven" << "";
    QTest::newRow("dollar inside") << "a$b" << "";
    QTest::newRow("dots inside") << "a.b" << "";
    QTest::newRow("bridge inside") << "bridge-2" << "";
    QTest::newRow("tab") << "a\tb" << "character 2 is the control character U+0009 (tab)";
    // Built from a QChar because a string literal would end at the NUL and the row would test an
    // empty name instead.
    QTest::newRow("NUL") << QString(QChar(0)) + "x" << "character 1 is the control character U+0000 (NUL)";
    QTest::newRow("newline") << "x\n" << "character 2 is the control character U+000A (newline)";
    QTest::newRow("carriage return") << "x\ry" << "U+000D (carriage return)";
    QTest::newRow("DEL") << "x\x7f" << "U+007F (DEL)";
    QTest::newRow("C1") << QString("x") + QChar(0x9b) << "U+009B";
    // Each of the two Chinese characters takes three bytes in UTF-8, so the tab is byte 7 but
    // character 3.
    QTest::newRow("counts characters, not bytes") << "锅炉\t" << "character 3 is";
    QTest::newRow("slash") << "a/b" << "character 2 is \"/\"";
    QTest::newRow("plus") << "+" << "character 1 is \"+\"";
    QTest::newRow("hash") << "a#" << "character 2 is \"#\"";
    QTest::newRow("dollar first") << "$SYS" << "must not start with \"$\"";
    QTest::newRow("dot") << "." << "must not be \".\"";
    QTest::newRow("dot dot") << ".." << "must not be \"..\"";
    QTest::newRow("bridge") << "bridge" << "BASE/bridge/";
    QTest::newRow("empty") << "" << "is empty";
    // Length is reported in bytes, unlike the positions above; with ASCII letters the two counts
    // agree.
    QTest::newRow("long") << QString(201, 'a') << "201 bytes long";
    QTest::newRow("replacement character") << QString("a") + QChar(0xfffd) << "U+FFFD, not a character";
}

void TestBridgeHaParts::nameFaults()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    const QString got = bridge::ModuleNameFault(name);
    // Good names need their own branch: every string contains the empty string, so contains(fault)
    // would pass whatever was returned.
    if (fault.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(fault), qPrintable(got));
}

void TestBridgeHaParts::moduleIds()
{
    static const QRegularExpression idChars(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    // Chosen to collide under a simple replacement: "a b", "a.b" and "a_b" would all become a_b,
    // and other pairs differ just in case or in the number of blanks.
    const QStringList names{"boiler-1", "Boiler_1", "锅炉 1", "锅炉 2", "炉子 1", "Hall 2 oven", "Hall 2  oven",
                            "hall 2 oven", "a b", "a_b", "a.b", "温度", "ü"};
    // A set drops duplicates, so two names sharing an id leave it smaller than the list.
    QSet<QString> ids;
    for (const QString &name : names) {
        const QString id = bridge::ModuleId(name);
        QVERIFY2(idChars.match(id).hasMatch(), qPrintable(name + " -> " + id));
        QCOMPARE(bridge::ModuleId(name), id);
        ids.insert(id);
    }
    QCOMPARE(ids.size(), names.size()); // unique
    // Names of id characters keep their ids from before.
    QCOMPARE(bridge::ModuleId(QStringLiteral("boiler-1")), QStringLiteral("boiler-1"));
    QCOMPARE(bridge::ModuleId(QStringLiteral("a_b")), QStringLiteral("a_b"));
    // The others: readable part, then the hash (stable across runs and hosts).
    QCOMPARE(bridge::ModuleId(QStringLiteral("Hall 2 oven")), QStringLiteral("Hall_2_oven_99aeb4e3"));
    // Nothing of the Chinese characters survives in the readable part, so the hash has to keep
    // this apart from a name like "炉子 1".
    QCOMPARE(bridge::ModuleId(QStringLiteral("锅炉 1")), QStringLiteral("1_76092381"));
    QCOMPARE(bridge::EntitySlug(QStringLiteral("corvane_boiler-1_ch1")), QStringLiteral("corvane_boiler_1_ch1"));
    // Beyond turning hyphens into underscores, a slug is lower case and runs of separators merge:
    // "a__B-_ch1" gives "a_b_ch1".
    QCOMPARE(bridge::EntitySlug(QStringLiteral("corvane_a__B-_ch1")), QStringLiteral("corvane_a_b_ch1"));
}

void TestBridgeHaParts::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "set k:3 to 1000" << "set k:3 to 1000";
    QTest::newRow("Chinese") << "锅炉 1" << "锅炉 1";
    // A raw line break would let the text pass for a second log entry; escaped, it stays on one
    // line.
    QTest::newRow("newline") << "abc\nmodule x: done" << "abc\\nmodule x: done";
    QTest::newRow("carriage return and tab") << "a\rb\tc" << "a\\rb\\tc";
    QTest::newRow("escape sequence") << "\x1b[2J" << "\\x1b[2J";
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "a\\x00b";
    QTest::newRow("DEL and C1") << QString("\x7f") + QChar(0x85) << "\\x7f\\x85";
    // Code points that don't fit two hex digits take the braced form, while U+0085 above stays
    // \x85.
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) << "a\\u{2028}";
}

void TestBridgeHaParts::escaping()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(bridge::EscapeControls(text), escaped);
    // Holds for the table because no row has a quote or backslash; Quoted escapes those as well,
    // which the next line checks.
    QCOMPARE(bridge::Quoted(text), QStringLiteral("\"%1\"").arg(escaped));
    QCOMPARE(bridge::Quoted(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
}

void TestBridgeHaParts::payloadBound()
{
    // Writing is allowed and k is listed, so the refusals below come from the payload or selector
    // and not from missing permission.
    bridge::WritesConfig writes;
    writes.allow = true;
    writes.items = QStringList{QStringLiteral("k")};
    bridge::SetRequest r;
    QString reason;
    // At the bound: taken (and checked as a value); one byte past it: refused unread.
    QVERIFY(!bridge::CheckSet(writes, "m", "k:1", QByteArray(int(bridge::kMaxSetPayload), '1'), &r, &reason));
    // CheckSet returns false on both sides of the bound, so the reason is what tells a bad value
    // from an oversized payload. Its own length is checked too, as it must not carry all 4096
    // digits.
    QVERIFY2(reason.startsWith("k accepts"), qPrintable(reason));
    QVERIFY2(reason.contains("(4096 characters)") && reason.size() < 200, qPrintable(reason));
    QVERIFY(!bridge::CheckSet(writes, "m", "k:1", QByteArray(int(bridge::kMaxSetPayload) + 1, '1'), &r, &reason));
    QCOMPARE(reason, QStringLiteral("the payload is 4097 bytes; a set message takes 4096 at most"));
    // The publisher keeps only the start of a long payload and says how long it was.
    QVERIFY(!bridge::CheckSet(writes, "m", "k:1", QByteArray(4097, '1'), &r, &reason, size_t(10) << 20));
    QCOMPARE(reason, QStringLiteral("the payload is 10485760 bytes; a set message takes 4096 at most"));
    QVERIFY(bridge::CheckSet(writes, "m", "k:1", "1000", &r, &reason, 4));
    const QByteArray result = bridge::ResultMessage(r, {}, QStringLiteral("refused"));
    QVERIFY(result.size() < 200);
    // A long selector from a topic is echoed shortened too.
    const QString selector = QStringLiteral("k:") + QString(5000, '9');
    QVERIFY(!bridge::CheckSet(writes, "m", selector, "1", &r, &reason));
    QVERIFY2(reason.size() < 300, qPrintable(reason.left(300)));
    // The reason was measured in characters, this message in bytes, hence the wider limit.
    QVERIFY(bridge::ResultMessage(r, {}, reason).size() < 600);
}

void TestBridgeHaParts::shortened()
{
    QCOMPARE(bridge::Shortened(QString(64, 'a')), QString(64, 'a'));
    // The limit applies to the kept text, not to the result: 65 characters in give 64 plus a
    // 17-character note, 81 in all.
    QCOMPARE(bridge::Shortened(QString(65, 'a')), QString(64, 'a') + QStringLiteral("… (65 characters)"));
}

void TestBridgeHaParts::deviceClass_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("klass");
    QTest::newRow("mV") << "mV" << "voltage";
    QTest::newRow("V") << "V" << "voltage";
    QTest::newRow("mA") << "mA" << "current";
    QTest::newRow("bar") << "bar" << "pressure";
    QTest::newRow("kPa") << "kPa" << "pressure";
    QTest::newRow("°C") << "°C" << "temperature";
    // Units without a device class yield an empty string, not an error.
    QTest::newRow("Ω") << "Ω" << "";
    QTest::newRow("%") << "%" << "";
    QTest::newRow("m³/h") << "m³/h" << "";
    QTest::newRow("none") << "" << "";
    // Lowercasing units before the lookup would turn this into mA and report a current.
    QTest::newRow("case counts") << "MA" << "";
}

void TestBridgeHaParts::deviceClass()
{
    QFETCH(QString, unit);
    QFETCH(QString, klass);
    QCOMPARE(bridge::DeviceClassOfUnit(unit), klass);
}

namespace {

// Messages with the same topic overwrite each other, so the map's size counts distinct topics. A
// payload that isn't a JSON object becomes an empty object.
std::map<QString, QJsonObject> ByTopic(const QVector<bridge::DiscoveryMessage> &messages)
{
    std::map<QString, QJsonObject> out;
    for (const bridge::DiscoveryMessage &d : messages)
        out[d.topic] = QJsonDocument::fromJson(d.payload).object();
    return out;
}

bridge::ModuleInfo Info(const QString &name)
{
    bridge::ModuleInfo m;
    m.name = name;
    m.hardwareId = 23101;
    m.inputTypes = QVector<int>(module::kChannels, module::kTypePT100ThreeWire);
    // Units are keyed by channel number from 1, whereas inputTypes is indexed from 0. Channel 4
    // gets a unit although its type is a temperature, so the test can show which of the two wins.
    m.units = {{4, QStringLiteral("V")}};
    m.items = QStringList{QStringLiteral("temp"), QStringLiteral("device-temp"), QStringLiteral("k")};
    return m;
}

} // namespace

void TestBridgeHaParts::entitiesFollowTypes()
{
    // The topics expected below rest on the defaults here: homeassistant as the discovery prefix
    // and corvane as the base.
    bridge::MqttConfig mqtt;
    bridge::WritesConfig writes;
    writes.allow = true;
    // Info() doesn't list relay among the module's items, yet its buttons are expected: they
    // follow this list.
    writes.items = QStringList{QStringLiteral("k"), QStringLiteral("relay")};
    bridge::ModuleInfo m = Info(QStringLiteral("m"));
    auto configs = ByTopic(bridge::DiscoveryMessages(mqtt, writes, m));
    const QString ch4 = QStringLiteral("homeassistant/sensor/corvane_m_ch4/config");
    // The PT100 type overrides the configured "V" for this channel.
    QCOMPARE(configs[ch4].value("unit_of_measurement").toString(), QStringLiteral("°C"));
    QCOMPARE(configs[ch4].value("device_class").toString(), QStringLiteral("temperature"));
    // 12 channels, the device, 12 k, 2 buttons for each of 6 relays.
    QCOMPARE(configs.size(), size_t(12 + 1 + 12 + 12));
    // Uses count() because operator[] would insert a missing topic and hide its absence. For the
    // same reason the size is compared before further lookups.
    QVERIFY(configs.count("homeassistant/button/corvane_m_relay_relay6_off/config"));
    QCOMPARE(configs["homeassistant/number/corvane_m_k_ch1/config"].value("min").toDouble(), 1.0);

    // Index 3 is channel 4; with a voltage type its configured unit now applies.
    m.inputTypes[3] = module::kType1V;
    configs = ByTopic(bridge::DiscoveryMessages(mqtt, writes, m));
    QCOMPARE(configs[ch4].value("unit_of_measurement").toString(), QStringLiteral("V"));
    QCOMPARE(configs[ch4].value("device_class").toString(), QStringLiteral("voltage"));
    m.units.clear();
    configs = ByTopic(bridge::DiscoveryMessages(mqtt, writes, m));
    // With no unit the keys must be absent, not present with an empty value.
    QVERIFY(!configs[ch4].contains("unit_of_measurement") && !configs[ch4].contains("device_class"));
    QCOMPARE(configs[ch4].value("state_class").toString(), QStringLiteral("measurement"));

    // Without writes, sensors only.
    writes.allow = false;
    // 12 channels plus the device temperature; the numbers and buttons are gone.
    QCOMPARE(bridge::DiscoveryMessages(mqtt, writes, m).size(), 13);
    // A name in another language: ids from it, the name for display.
    const QString name = QStringLiteral("锅炉 1");
    configs = ByTopic(bridge::DiscoveryMessages(mqtt, writes, Info(name)));
    const QJsonObject ch1 = configs["homeassistant/sensor/corvane_1_76092381_ch1/config"];
    QCOMPARE(ch1.value("device").toObject().value("name").toString(), name);
    // The state topic carries the name unchanged, while the discovery topic and entity id use the
    // module id.
    QCOMPARE(ch1.value("state_topic").toString(), QStringLiteral("corvane/锅炉 1/state"));
    QCOMPARE(ch1.value("default_entity_id").toString(), QStringLiteral("sensor.corvane_1_76092381_ch1"));
}

void TestBridgeHaParts::clearsWhatIsGone()
{
    bridge::DiscoveryTopics topics;
    const QVector<bridge::DiscoveryMessage> three{{"t/a", "1"}, {"t/b", "2"}, {"t/c", "3"}};
    // The first update has nothing earlier to compare with, so it returns the messages as given.
    QCOMPARE(topics.update("m", three).size(), 3);
    QCOMPARE(topics.modules(), QStringList{"m"});
    // b leaves: published again are a and c, and b is cleared.
    const QVector<bridge::DiscoveryMessage> two = topics.update("m", {{"t/a", "1"}, {"t/c", "3"}});
    QCOMPARE(two.size(), 3);
    // Clears come after the current messages, so the third entry is the one for b.
    QCOMPARE(two.at(2).topic, QStringLiteral("t/b"));
    // An empty payload is the clear itself: published retained, it deletes the broker's stored
    // message, and Home Assistant drops the entity.
    QVERIFY(two.at(2).payload.isEmpty());
    // The module goes: both cleared, once.
    const QVector<bridge::DiscoveryMessage> gone = topics.remove("m");
    // Two and not three, since b was forgotten once its clear had been handed out.
    QCOMPARE(gone.size(), 2);
    for (const bridge::DiscoveryMessage &d : gone)
        QVERIFY(d.payload.isEmpty());
    // Removing a module that is no longer known is harmless and yields nothing to publish.
    QVERIFY(topics.remove("m").isEmpty());
    QVERIFY(topics.modules().isEmpty());
}

void TestBridgeHaParts::publishTopics()
{
    QVERIFY(bridge::IsPublishTopic(QStringLiteral("app/replies/42")));
    QVERIFY(bridge::IsPublishTopic(QStringLiteral("应用/回复")));
    QVERIFY(!bridge::IsPublishTopic(QString()));
    // Wildcards belong to subscriptions; MQTT forbids publishing to a topic that contains + or #.
    QVERIFY(!bridge::IsPublishTopic(QStringLiteral("app/+/x")));
    QVERIFY(!bridge::IsPublishTopic(QStringLiteral("app/#")));
    QVERIFY(!bridge::IsPublishTopic(QStringLiteral("app\nx")));
    // MQTT prefixes a topic with a 16-bit length, so 65535 bytes is the most it can carry.
    QVERIFY(!bridge::IsPublishTopic(QString(70000, 'a')));
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBridgeHaParts)
#include "test_bridge_ha_parts.moc"
