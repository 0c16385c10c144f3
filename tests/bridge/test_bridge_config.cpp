// The bridge's configuration file: a good file read as written, every fault
// named by line and key, and --check saying so without starting anything.
#include "bridge/config.h"
#include "bridge/names.h"
#include "support/programrun.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Checks the bridge's configuration parser in two ways: by calling ParseConfig or LoadConfig in
// this process, and by starting the bridge program on files written to a temporary directory. The
// in-process tests look at the filled Config or at the list of errors, while the program tests
// look at exit code, standard output and standard error. Sample texts come from one complete file
// and from a helper that builds a minimal one around a single changed key. Expected line numbers
// are counted from those texts, so adding or removing a line in a sample shifts what the tests
// must expect.
class TestBridgeConfig : public QObject {
    Q_OBJECT

private slots:
    void goodFile();
    // Qt Test calls the slot ending in _data first and then runs faults() once for each row it
    // added, so the two names must stay paired.
    void faults_data();
    void faults();
    void namesInAnyLanguage();
    void fileKinds();
    void passwordInFile();
    void passwordFromEnvironment();
    void checkProgram();
    void exampleFile();
};

namespace {

// Two lines with three modules in all: goodFile() checks the values one by one and checkProgram()
// expects just these counts in the program's output. The second module and the second line leave
// keys out on purpose of showing defaults, so filling them in would lose those checks.
const char kGood[] = R"([mqtt]
url = "mqtt://127.0.0.1:1883"
base_topic = "plant"
client_id = "bridge-hall-1"
buffer = 500
homeassistant = true

[metrics]
listen = "127.0.0.1:9105"

[writes]
allow = true
items = ["k", "b", "relay-high", "relay-low"]

[[line]]
port = "/dev/ttyUSB0"
baud = 19200
parity = "even"
stop = 2
echo = "yes"
timeout = 250
pause = 5
pause_after_connect = 100

[[line.module]]
station = 1
name = "boiler-1"
interval = 2.5
items = ["temp", "device-temp", "k"]
units = { 11 = "bar" }

[[line.module]]
station = 5
name = "boiler-5"

[[line]]
tcp = "192.168.1.20:502"
keep_open = false

[[line.module]]
station = 3
name = "oven"
)";

// A small good file with one key replaced or added.
QByteArray Line(const char *extra)
{
    return QByteArray("[[line]]\nport = \"/dev/ttyUSB0\"\n") + extra + "\n[[line.module]]\nstation = 1\nname = \"m1\"\n";
}

} // namespace

// Follows each value from the sample text to its field, including those that change form on the
// way, such as a word that becomes a letter or an enum value, and an address that is split into
// host and port.
void TestBridgeConfig::goodFile()
{
    bridge::Config c;
    QStringList errors;
    QVERIFY2(bridge::ParseConfig(kGood, QStringLiteral("good.toml"), &c, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(c.mqtt.url, QStringLiteral("mqtt://127.0.0.1:1883"));
    QCOMPARE(c.mqtt.baseTopic, QStringLiteral("plant"));
    QCOMPARE(c.mqtt.clientId, QStringLiteral("bridge-hall-1"));
    QCOMPARE(c.mqtt.buffer, 500);
    QVERIFY(c.mqtt.homeAssistant);
    QCOMPARE(c.metricsListen, QStringLiteral("127.0.0.1:9105"));
    QVERIFY(c.writes.allow);
    QCOMPARE(c.writes.items, (QStringList{"k", "b", "relay-high", "relay-low"}));
    QCOMPARE(c.lines.size(), 2);
    const bridge::LineConfig &serial = c.lines.at(0);
    QCOMPARE(serial.settings.port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(serial.settings.baud, 19200);
    // The word "even" is kept as the single letter E.
    QCOMPARE(serial.settings.parity, 'E');
    QCOMPARE(serial.settings.stopBits, 2);
    QCOMPARE(serial.settings.echo, connection::EchoMode::Yes);
    QCOMPARE(serial.timeoutMs, 250);
    QCOMPARE(serial.pauseMs, 5);
    QCOMPARE(serial.pauseAfterConnectMs, 100);
    QCOMPARE(serial.modules.size(), 2);
    QCOMPARE(serial.modules.at(0).name, QStringLiteral("boiler-1"));
    QCOMPARE(serial.modules.at(0).interval, 2.5);
    // With Home Assistant's entities, the writable items are polled too.
    QCOMPARE(serial.modules.at(0).items, (QStringList{"temp", "device-temp", "k", "b", "relay-high", "relay-low"}));
    QCOMPARE(serial.modules.at(0).units.value(11), QStringLiteral("bar"));
    // Defaults: one second, the twelve temperatures and the device's own.
    QCOMPARE(serial.modules.at(1).interval, 1.0);
    // This module lists no items, so the two defaults come first and the four items of the writes
    // table follow. In the first module k was already listed: it keeps its place and is not added
    // twice, so only b, relay-high and relay-low were appended.
    QCOMPARE(serial.modules.at(1).items, (QStringList{"temp", "device-temp", "k", "b", "relay-high", "relay-low"}));
    const bridge::LineConfig &tcp = c.lines.at(1);
    QCOMPARE(tcp.settings.tcpHost, QStringLiteral("192.168.1.20"));
    QCOMPARE(tcp.settings.tcpPort, 502);
    QVERIFY(!tcp.keepOpen);
    // The second line has no echo key, so this is the default.
    QCOMPARE(tcp.settings.echo, connection::EchoMode::Auto);
    // A line has no name of its own in the file; this one is formed from the kind of connection
    // and its address.
    QCOMPARE(tcp.name(), QStringLiteral("tcp 192.168.1.20:502"));
}

// Each row gives a faulty text, the line and the dotted key that the first error must name, and a
// piece of its wording. Tables that can repeat are counted from 1 in the key, so line[1].module[2]
// is the second module of the first line.
void TestBridgeConfig::faults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("what");

    QTest::newRow("syntax") << QByteArray("[mqtt]\nurl = \"mqtt://x:1\"\nbuffer = = 3\n") << 3 << "syntax" << "";
    QTest::newRow("no line") << QByteArray("[mqtt]\nurl = \"mqtt://h:1883\"\n") << 1 << "line" << "no [[line]]";
    // The faulty table comes before the good line, so its line numbers count from the top of the
    // text. Without the added line, the missing [[line]] would be a second fault.
    QTest::newRow("url scheme") << QByteArray("[mqtt]\nurl = \"http://h:1883\"\n") + Line("") << 2 << "mqtt.url"
                                << "mqtt://HOST:PORT";
    QTest::newRow("url port") << QByteArray("[mqtt]\n\nurl = \"mqtt://h:99999\"\n") + Line("") << 3 << "mqtt.url"
                              << "mqtt://HOST:PORT";
    QTest::newRow("client id level") << QByteArray("[mqtt]\nclient_id = \"a/b\"\n") + Line("") << 2
                                     << "mqtt.client_id" << "one topic level";
    // In MQTT, + and # are wildcards for subscriptions and cannot be part of a topic that is
    // published to.
    QTest::newRow("base topic wildcard") << QByteArray("[mqtt]\nbase_topic = \"plant/#\"\n") + Line("") << 2
                                         << "mqtt.base_topic" << "without + or #";
    QTest::newRow("buffer zero") << QByteArray("[mqtt]\nbuffer = 0\n") + Line("") << 2 << "mqtt.buffer"
                                 << "from 1 to";
    QTest::newRow("buffer string") << QByteArray("[mqtt]\nbuffer = \"10\"\n") + Line("") << 2 << "mqtt.buffer"
                                   << "whole number";
    // The parser itself looks for the file, so a wrong path is found before any connection is
    // tried.
    QTest::newRow("no such ca file") << QByteArray("[mqtt]\nurl = \"mqtts://h:8883\"\nca_file = \"/nonexistent/ca\"\n")
                                            + Line("")
                                     << 3 << "mqtt.ca_file" << "no file";
    // This variable must stay unset wherever the tests run; passwordFromEnvironment() sets one of
    // a different name.
    QTest::newRow("unset password variable")
        << QByteArray("[mqtt]\npassword_env = \"CORVANE_TEST_NO_SUCH_VARIABLE\"\n") + Line("") << 2
        << "mqtt.password_env" << "no variable";
    // A misspelt key is refused instead of being skipped, which would leave the default buffer
    // size in force unnoticed.
    QTest::newRow("unknown key") << QByteArray("[mqtt]\nurl = \"mqtt://h:1\"\nbufer = 10\n") + Line("") << 3
                                 << "mqtt.bufer" << "unknown key";
    QTest::newRow("metrics address") << QByteArray("[metrics]\nlisten = \"9105\"\n") + Line("") << 2
                                     << "metrics.listen" << "HOST:PORT";
    // The first item, k, is valid; the message must name the one that is not.
    QTest::newRow("writes unknown item") << QByteArray("[writes]\nallow = true\nitems = [\"k\", \"kk\"]\n") + Line("")
                                         << 3 << "writes.items" << "no item kk";
    // This row and the next do not set allow, so the item list is checked even when the file does
    // not switch writes on.
    QTest::newRow("writes communication") << QByteArray("[writes]\nitems = [\"baud\"]\n") + Line("") << 2
                                          << "writes.items" << "communication setting";
    QTest::newRow("writes read only") << QByteArray("[writes]\nitems = [\"temp\"]\n") + Line("") << 2
                                      << "writes.items" << "read only";
    // A quoted word does not count as a boolean here, although echo, which is a string key, takes
    // "yes".
    QTest::newRow("allow not bool") << QByteArray("[writes]\nallow = \"yes\"\n") + Line("") << 2 << "writes.allow"
                                    << "true or false";
    // Line() already gives a port, so adding tcp sets both. The fault is put on the tcp key, not
    // on the port.
    QTest::newRow("port and tcp") << Line("tcp = \"h:502\"") << 3 << "line[1].tcp" << "not both";
    QTest::newRow("neither port nor tcp") << QByteArray("[[line]]\nbaud = 9600\n[[line.module]]\nstation = 1\nname = \"a\"\n")
                                          << 1 << "line[1].port" << "missing";
    // 9601 lies right beside the valid 9600, so a mere range check would let it through.
    QTest::newRow("baud") << Line("baud = 9601") << 3 << "line[1].baud" << "one of";
    QTest::newRow("parity") << Line("parity = \"mark\"") << 3 << "line[1].parity" << "none, even or odd";
    QTest::newRow("stop") << Line("stop = 3") << 3 << "line[1].stop" << "from 1 to 2";
    QTest::newRow("echo") << Line("echo = \"maybe\"") << 3 << "line[1].echo" << "auto, yes or no";
    QTest::newRow("timeout") << Line("timeout = -1") << 3 << "line[1].timeout" << "from 0 to 60000";
    QTest::newRow("keep_open") << Line("keep_open = 1") << 3 << "line[1].keep_open" << "true or false";
    // Written out in full because Line() would bring a port along and cause the "not both" fault
    // instead.
    QTest::newRow("tcp address") << QByteArray("[[line]]\ntcp = \"gateway\"\n[[line.module]]\nstation = 1\nname = \"a\"\n")
                                 << 2 << "line[1].tcp" << "HOST:PORT";
    QTest::newRow("no module") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n") << 1 << "line[1].module"
                               << "no [[line.module]]";
    // 248 is one past the highest station number allowed.
    QTest::newRow("station range") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 248\nname = \"a\"\n")
                                   << 4 << "line[1].module[1].station" << "from 1 to 247";
    QTest::newRow("station missing") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nname = \"a\"\n")
                                     << 3 << "line[1].module[1].station" << "missing";
    QTest::newRow("station twice")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 2\nname = \"a\"\n"
                      "[[line.module]]\nstation = 2\nname = \"b\"\n")
        << 7 << "line[1].module[2].station" << "station 2 twice";
    QTest::newRow("name with slash") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a/b\"\n")
                                     << 5 << "line[1].module[1].name" << "one topic level";
    // Positions in a name are counted from 1, so the plus sign after one letter is character 2.
    QTest::newRow("name with plus") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a+\"\n")
                                    << 5 << "line[1].module[1].name" << "character 2 is \"+\"";
    // Names every consumer can take: each fault says which character is wrong.
    const struct {
        const char *row, *name, *what;
    } names[] = {
        {"name with tab", "a\\tb", "character 2 is the control character U+0009 (tab)"},
        {"name with NUL", "ab\\u0000", "character 3 is the control character U+0000 (NUL)"},
        {"name with newline", "a\\nb", "character 2 is the control character U+000A (newline)"},
        {"name with DEL", "a\\u007F", "character 2 is the control character U+007F (DEL)"},
        {"name with C1", "a\\u0085", "character 2 is the control character U+0085"},
        {"name with dollar", "$SYS", "must not start with \"$\""},
        {"name dot", ".", "must not be \".\""},
        {"name dot dot", "..", "must not be \"..\""},
        {"name bridge", "bridge", "BASE/bridge/"},
        {"name empty", "", "is empty"},
    };
    for (const auto &n : names)
        QTest::newRow(n.row) << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"")
                                    + n.name + "\"\n"
                             << 5 << "line[1].module[1].name" << n.what;
    QTest::newRow("name twice across lines")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\n"
                      "[[line]]\nport = \"/dev/ttyS1\"\n[[line.module]]\nstation = 1\nname = \"a\"\n")
        << 8 << "line[2].module[1].name" << "taken by another module";
    QTest::newRow("same port twice")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\n"
                      "[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 2\nname = \"b\"\n")
        << 6 << "line[2]" << "earlier line";
    QTest::newRow("interval") << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\ninterval = 0\n")
                              << 6 << "line[1].module[1].interval" << "number from 0.05";
    QTest::newRow("unknown item")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\nitems = [\"tmp\"]\n")
        << 6 << "line[1].module[1].items" << "no item tmp";
    // Unlike tmp above, relay is a known item, but one that can only be written and so cannot be
    // polled.
    QTest::newRow("write-only item")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\nitems = [\"relay\"]\n")
        << 6 << "line[1].module[1].items" << "cannot be read";
    // Channels count from 1, so 13 is the first one past the end. The channel number itself
    // becomes the last part of the key.
    QTest::newRow("units channel")
        << QByteArray("[[line]]\nport = \"/dev/ttyS0\"\n[[line.module]]\nstation = 1\nname = \"a\"\nunits = { 13 = \"bar\" }\n")
        << 6 << "line[1].module[1].units.13" << "channel 1 to 12";
}

// Runs once per row and examines the first error only, so a row may cause further errors without
// failing.
void TestBridgeConfig::faults()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, key);
    QFETCH(QString, what);
    bridge::Config c;
    // Set before parsing so that a parser which stores defaults or half of a file before refusing
    // it is caught by the last check.
    c.mqtt.clientId = QStringLiteral("untouched");
    QStringList errors;
    QVERIFY(!bridge::ParseConfig(text, QStringLiteral("bad.toml"), &c, &errors));
    QVERIFY(!errors.isEmpty());
    // For the parity row this gives "bad.toml:3: line[1].parity: ".
    const QString expected = QStringLiteral("bad.toml:%1: %2: ").arg(line).arg(key);
    // The start of the message must match exactly, while the explanation need only contain the
    // given piece. All three texts enter the failure message through one arg call, so a percent
    // sign followed by a digit in one of them is not taken for a placeholder.
    QVERIFY2(errors.first().startsWith(expected) && errors.first().contains(what),
             qPrintable(QStringLiteral("wanted \"%1…%2\", got:\n%3").arg(expected, what, errors.join('\n'))));
    // A refused file leaves the configuration as it was.
    QCOMPARE(c.mqtt.clientId, QStringLiteral("untouched"));
}

// A module keeps its name as written, and ModuleId() derives from it an id of plain ASCII letters,
// digits, underscores and hyphens. Two modules whose ids are equal cannot stand in one file.
void TestBridgeConfig::namesInAnyLanguage()
{
    // Chinese and blanks are names; the ids are derived, the name kept.
    bridge::Config c;
    QStringList errors;
    const QByteArray text = "[[line]]\nport = \"/dev/ttyS0\"\n"
                            "[[line.module]]\nstation = 1\nname = \"锅炉 1\"\n"
                            "[[line.module]]\nstation = 2\nname = \"Hall 2 oven\"\n"
                            "[[line.module]]\nstation = 3\nname = \"boiler-1\"\n";
    QVERIFY2(bridge::ParseConfig(text, QStringLiteral("names.toml"), &c, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(c.lines.at(0).modules.at(0).name, QStringLiteral("锅炉 1"));
    static const QRegularExpression idChars(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    QSet<QString> ids;
    for (const bridge::ModuleConfig &m : c.lines.at(0).modules) {
        const QString id = bridge::ModuleId(m.name);
        QVERIFY2(idChars.match(id).hasMatch(), qPrintable(id));
        // Deriving the id a second time must give the same result, so it can't depend on a counter
        // or on chance.
        QCOMPARE(bridge::ModuleId(m.name), id); // stable
        ids.insert(id);
    }
    // The set drops duplicates, so a size of 3 means that the three names gave three different
    // ids.
    QCOMPARE(ids.size(), 3);
    // A name already of those characters is its own id.
    QCOMPARE(bridge::ModuleId(QStringLiteral("boiler-1")), QStringLiteral("boiler-1"));
    // The blanks became underscores, which makes 11 characters, and one more underscore separates
    // the rest. What follows is left open here.
    QCOMPARE(bridge::ModuleId(QStringLiteral("Hall 2 oven")).left(12), QStringLiteral("Hall_2_oven_"));
    // Names that differ only where the id cannot show it still get two ids.
    QVERIFY(bridge::ModuleId(QStringLiteral("锅炉 1")) != bridge::ModuleId(QStringLiteral("炉子 1")));

    // A plain name that happens to be another name's id is refused.
    const QString taken = bridge::ModuleId(QStringLiteral("Hall 2 oven"));
    // The second module is named with the id derived from the first. It consists of id characters
    // only, so it is its own id and both modules would end up with the same one.
    const QByteArray clash = "[[line]]\nport = \"/dev/ttyS0\"\n"
                             "[[line.module]]\nstation = 1\nname = \"Hall 2 oven\"\n"
                             "[[line.module]]\nstation = 2\nname = \""
                             + taken.toUtf8() + "\"\n";
    QVERIFY(!bridge::ParseConfig(clash, QStringLiteral("clash.toml"), &c, &errors));
    // The later module is blamed, and the message repeats the name so that the user can find it.
    QVERIFY2(errors.first().contains("line[1].module[2].name: the name " + taken + " gives the Home Assistant id"),
             qPrintable(errors.join('\n')));
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends, so
// a program that simply opened and read its file would hang on either.
void TestBridgeConfig::fileKinds()
{
    // Only a regular file is read, and only up to 1 MiB; nothing waits.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.toml");
    // The owner may read the FIFO, so its kind and not its permissions must be the reason for the
    // refusal.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString big = dir.filePath("big.toml");
    QFile b(big);
    QVERIFY(b.open(QIODevice::WriteOnly));
    // One byte over the limit: 1048576 number signs and a line break make 1048577 bytes. To TOML
    // the content is one long comment, so the size is what must stop it.
    QVERIFY(b.write(QByteArray(int(bridge::kMaxConfigBytes), '#') + "\n") > bridge::kMaxConfigBytes);
    // QFile buffers what it writes, so closing it makes sure the program finds the file at its
    // full length.
    b.close();
    const struct {
        QString path;
        const char *why;
    } cases[] = {
        {fifo, "a FIFO, not a regular file"},
        {QStringLiteral("/dev/zero"), "a character device, not a regular file"},
        {dir.path(), "a directory, not a regular file"},
        {big, "longer than 1048576 bytes"},
        {dir.filePath("none.toml"), "no such file"},
    };
    for (const auto &k : cases) {
        // Checking a file and running with it must refuse the same files in the same words.
        for (const char *option : {"--check", "--config"}) {
            const e2e::ProgramRun run = e2e::RunProgram(CORVANE_BRIDGE_PATH, {option, k.path});
            QVERIFY2(run.finished, qPrintable(k.path)); // refused at once, never waiting on the open
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(k.path + ": cannot read: " + k.why), qPrintable(run.err));
        }
    }
}

// A password in the file is a warning, not a fault: the exit code stays 0 and the file is still
// called good.
void TestBridgeConfig::passwordInFile()
{
    // Allowed, but --check says where it belongs.
    QTemporaryDir dir;
    const QString path = dir.filePath("pw.toml");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[mqtt]\nusername = \"u\"\npassword = \"hunter2\"\n") + Line(""));
    f.close();
    const e2e::ProgramRun run = e2e::RunProgram(CORVANE_BRIDGE_PATH, {"--check", path});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(path + ":3: mqtt.password: warning: the password is in this file")
                 && run.err.contains("EnvironmentFile=") && run.err.contains("password_env"),
             qPrintable(run.err));
    // The warning may name the key but must not print the password, since error output often ends
    // up in logs.
    QVERIFY(!run.err.contains("hunter2"));
    QVERIFY(run.out.contains("good"));
}

void TestBridgeConfig::passwordFromEnvironment()
{
    // Must come before ParseConfig, which looks the variable up in this process while parsing and
    // stores its value as the password.
    qputenv("CORVANE_TEST_MQTT_PASSWORD", "s3cret");
    bridge::Config c;
    QStringList errors;
    QVERIFY2(bridge::ParseConfig(QByteArray("[mqtt]\nusername = \"u\"\npassword_env = \"CORVANE_TEST_MQTT_PASSWORD\"\n")
                                     + Line(""),
                                 QStringLiteral("env.toml"), &c, &errors),
             qPrintable(errors.join('\n')));
    QCOMPARE(c.mqtt.username, QStringLiteral("u"));
    QCOMPARE(c.mqtt.password, QStringLiteral("s3cret"));
}

// Takes the program through a good file, a faulty one, a missing one and the version option.
// Output for success is expected on standard output, and faults on standard error with exit code
// 1.
void TestBridgeConfig::checkProgram()
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.toml"), bad = dir.filePath("bad.toml");
    QFile g(good), b(bad);
    // kGood is written up to its terminating NUL, so the file holds exactly the text that
    // goodFile() parses.
    QVERIFY(g.open(QIODevice::WriteOnly) && g.write(kGood) > 0);
    g.close();
    QVERIFY(b.open(QIODevice::WriteOnly) && b.write(Line("parity = \"mark\"\nstop = 3")) > 0);
    b.close();

    const e2e::ProgramRun ok = e2e::RunProgram(CORVANE_BRIDGE_PATH, {"--check", good});
    QVERIFY(ok.finished);
    QCOMPARE(ok.exitCode, 0);
    // The serial line has two modules and the TCP line one, which makes three.
    QVERIFY2(ok.out.contains("good (2 lines, 3 modules)"), qPrintable(ok.out));

    const e2e::ProgramRun refused = e2e::RunProgram(CORVANE_BRIDGE_PATH, {"--check", bad});
    QVERIFY(refused.finished);
    QCOMPARE(refused.exitCode, 1);
    // Every fault, each with its line and key.
    QVERIFY2(refused.err.contains(bad + ":3: line[1].parity:"), qPrintable(refused.err));
    // This second fault shows that parsing goes on after the first one, so a user can correct both
    // at once.
    QVERIFY2(refused.err.contains(bad + ":4: line[1].stop:"), qPrintable(refused.err));

    // Started to run and not just to check, the program must still end by itself when it has no
    // configuration.
    const e2e::ProgramRun missing = e2e::RunProgram(CORVANE_BRIDGE_PATH, {"--config", dir.filePath("none.toml")});
    QVERIFY(missing.finished);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains("cannot read"), qPrintable(missing.err));

    const e2e::ProgramRun version = e2e::RunProgram(CORVANE_BRIDGE_PATH, {"--version"});
    QCOMPARE(version.exitCode, 0);
    // The prefix alone is compared, so a new version number does not break the test.
    QVERIFY(version.out.startsWith("corvane-bridge "));
}

// Keeps the example configuration valid: a key that is renamed or dropped in the parser but still
// used there fails here. LoadConfig takes the path and reads the file itself.
void TestBridgeConfig::exampleFile()
{
    bridge::Config c;
    QStringList errors;
    QVERIFY2(bridge::LoadConfig(QStringLiteral(CORVANE_BRIDGE_EXAMPLE), &c, &errors), qPrintable(errors.join('\n')));
    QVERIFY(!c.writes.allow); // off unless the user says so
    QVERIFY(!c.lines.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBridgeConfig)
#include "test_bridge_config.moc"
