// The backup document: texts from registers, the JSON round trip, and the
// checks that refuse a bad file before anything is written.
#include "backup/document.h"
#include "backup/files.h"
#include "backup/plan.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace backup;

namespace {

// Registers as a module could hold them, setting by setting.
QVector<QVector<quint16>> SampleRegisters()
{
    // One inner vector per setting, in the order of Settings(), each with Count(s) registers.
    // Tests that change a register rely on that match, since they use the position in Settings()
    // as the position in this list.
    QVector<QVector<quint16>> raws;
    for (const Setting &s : Settings()) {
        QVector<quint16> r;
        for (int i = 0; i < Count(s); ++i) {
            switch (s.item->form) {
            case items::Form::InputType:
                // The register gets the code stored in row i of the table, not i itself. The table
                // therefore needs at least as many rows as the setting has registers.
                r << module::InputTypes()[i].code;
                break;
            case items::Form::List:
                // The modulo wraps round when there are more registers than entries, so every
                // register holds a position that exists in the list.
                r << quint16(i % items::EntriesOf(*s.item).size());
                break;
            case items::Form::StationAddress:
                r << 7;
                break;
            case items::Form::Whole:
                // Each index gets its own value, so a mixed-up channel shows in a comparison.
                // Index 3 holds 10003, which differencesInRestoreOrder expects as the old text.
                r << quint16(10000 + i);
                break;
            default:
                // The inner cast keeps the signed 16-bit value and the outer one stores its bit
                // pattern. Index 1 gives -12, held as 0xFFF4, which reads as -1.2.
                r << quint16(qint16(-12 * i)); // tenths, some negative
                break;
            }
        }
        raws << r;
    }
    return raws;
}

Document Sample()
{
    Document d = FromRegisters(SampleRegisters());
    d.tool = QStringLiteral("corvane-cli 1.1");
    // The 250 milliseconds matter: roundTrip compares the whole time, so a file format that kept
    // only full seconds would fail there.
    d.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1, 250), Qt::UTC);
    d.connection = QStringLiteral("/dev/ttyUSB0 at 9600 8N1");
    d.station = 7;
    d.moduleId = 23100;
    d.deviceTemp = QStringLiteral("31.5");
    return d;
}

// Goes through the real output of ToJson, so the edits below start from a file the tool itself
// would write.
QJsonObject SampleJson() { return QJsonDocument::fromJson(Sample().ToJson()).object(); }

using Edit = std::function<void(QJsonObject &)>;

// Sets one member of values: a module item's object, or one element of a list.
Edit SetValue(const QString &item, int index, const QJsonValue &v)
{
    // Captures by copy, because the edit is run after SetValue has returned and its reference
    // parameters may be gone.
    return [=](QJsonObject &root) {
        QJsonObject values = root.value(QStringLiteral("values")).toObject();
        // A negative index replaces the whole member, as module items need. Otherwise the index
        // counts from 0 and must already exist in the list, because replace does not extend an
        // array.
        if (index < 0) {
            values.insert(item, v);
        } else {
            QJsonArray list = values.value(item).toArray();
            list.replace(index, v);
            values.insert(item, list);
        }
        // Qt's JSON objects and arrays are values, so the code above changed copies. Without
        // putting each level back, the root would keep its old content.
        root.insert(QStringLiteral("values"), values);
    };
}

// The raw value is an int and not a quint16 so that a case can hold a number no register can, such
// as 70000.
QJsonObject TextRaw(const QString &text, int raw)
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("raw"), raw}};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table for
// the test of the same name. The class has no fields: each test builds its own sample, so none
// depends on another having run first.
class TestBackupDocument : public QObject {
    Q_OBJECT
private slots:
    void settingsInRestoreOrder()
    {
        // Channel and relay settings first, the communication settings last.
        bool commSeen = false;
        int total = 0;
        for (const Setting &s : Settings()) {
            // Once one communication setting has been seen, every later one must be one too. The
            // name of the first setting out of place is shown on failure.
            QVERIFY2(!commSeen || s.comm, s.item->name);
            commSeen = commSeen || s.comm;
            total += Count(s);
        }
        QVERIFY(commSeen);
        // Eight settings with 12 channel values, four with 6 relay values and four single ones: 96
        // + 24 + 4 = 124 registers.
        QCOMPARE(total, 8 * 12 + 4 * 6 + 4);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("address") << "address" << 7 << "7";
        // 0x012C is 300, and its low byte 0x2C is 44. The text gives the low byte as the address
        // and adds the full word, so the high byte is not lost.
        QTest::newRow("address with a high byte says so") << "address" << 0x012C << "44 (register value 300)";
        QTest::newRow("baud code") << "baud" << 5 << "9600";
        QTest::newRow("baud code without entry says so") << "baud" << 12 << "no text (register value 12)";
        // 0x0102 is 258. The low byte 2 selects EVEN, and the suffix records that the register
        // held more than that.
        QTest::newRow("list code with a high byte") << "parity" << 0x0102 << "EVEN (register value 258)";
        QTest::newRow("input type without entry") << "input-type" << 99
                                                  << QString::fromUtf8("PT100三线 (register value 99)");
        QTest::newRow("parity") << "parity" << 2 << "EVEN";
        QTest::newRow("stop") << "stop" << 2 << "2.0";
        QTest::newRow("input type by code") << "input-type" << int(module::InputTypes()[16].code)
                                            << QString::fromUtf8(module::InputTypes()[16].entry);
        QTest::newRow("enable") << "enable" << 0 << QString::fromUtf8("关闭");
        // 0xFFF4 is 65524 unsigned; as a signed 16-bit number it is 65524 - 65536 = -12, in tenths
        // -1.2.
        QTest::newRow("offset tenths") << "offset" << 0xFFF4 << "-1.2";
        // Here 1000 tenths lose the decimal and become 100, while the relay limit in the next row
        // keeps it: 350 becomes 35.0. The format depends on the setting, not only on the number.
        QTest::newRow("conversion whole tenths") << "conv-high" << 1000 << "100";
        QTest::newRow("relay limit one decimal") << "relay-high" << 350 << "35.0";
        QTest::newRow("k unsigned") << "k" << 65535 << "65535";
        QTest::newRow("b of 0") << "b" << 0 << "0";
        // The lowest signed 16-bit number, -32768, in tenths. It is also the lower bound that the
        // range message for offset names.
        QTest::newRow("offset lowest pattern") << "offset" << 0x8000 << "-3276.8";
        QTest::newRow("relay source") << "relay-source" << 3 << QString::fromUtf8("CH3传感器值");
    }
    void texts()
    {
        QFETCH(QString, item);
        QFETCH(int, raw);
        QFETCH(QString, text);
        const Setting *s = FindSetting(item);
        QVERIFY(s);
        QCOMPARE(Text(*s, quint16(raw)), text);
        // A text without the suffix must parse back to exactly the same register. Texts with it
        // are left to rawRegisterCounts, where the raw member stands beside them.
        if (!text.contains(QLatin1String("register value"))) {
            quint16 back = 0;
            QString why;
            QVERIFY2(Parse(*s, text, &back, &why), qPrintable(why));
            QCOMPARE(int(back), raw);
        }
    }

    void roundTrip()
    {
        const Document d = Sample();
        QVector<Problem> problems;
        const std::optional<Document> back = ParseDocument(d.ToJson(), &problems);
        // The list is checked before first() is called, because first() must not be used on an
        // empty list.
        QVERIFY2(back, problems.isEmpty() ? "" : qPrintable(problems.first().text()));
        // Comparing the sizes first keeps the loop from reading past the end of the parsed values
        // if some are lost.
        QCOMPARE(back->values.size(), d.values.size());
        for (int i = 0; i < d.values.size(); ++i) {
            QCOMPARE(back->values[i].item(), d.values[i].item());
            QCOMPARE(back->values[i].raw, d.values[i].raw);
            QCOMPARE(back->values[i].text, d.values[i].text);
        }
        QCOMPARE(back->moduleId, d.moduleId);
        QCOMPARE(back->station, 7);
        QCOMPARE(back->time, d.time);
        QCOMPARE(back->deviceTemp, QStringLiteral("31.5"));
    }

    // A file of unwritten edits says so, and reads back as one; a backup never carries the key.
    void unwrittenEditsMark()
    {
        // Searches the bytes, so this proves the key is absent altogether and not merely written
        // as false.
        QVERIFY(!Sample().ToJson().contains("unwritten-edits"));
        Document d = Sample();
        d.unwrittenEdits = true;
        QVERIFY(QJsonDocument::fromJson(d.ToJson()).object().value(QStringLiteral("unwritten-edits")).toBool());
        QVector<Problem> problems;
        const std::optional<Document> back = ParseDocument(d.ToJson(), &problems);
        QVERIFY(back);
        QVERIFY(back->unwrittenEdits);
        QVERIFY(!ParseDocument(Sample().ToJson(), &problems)->unwrittenEdits);
    }

    void withoutRawTheTextCounts()
    {
        QJsonObject root = SampleJson();
        // SetValue only builds the edit; the second pair of brackets runs it on root. The new
        // object has no raw member, and its text differs from the 10002 that the sample holds at
        // index 2.
        SetValue(QStringLiteral("k"), 2, QJsonObject{{QStringLiteral("text"), QStringLiteral("1234")}})(root);
        QVector<Problem> problems;
        const auto d = ParseDocument(QJsonDocument(root).toJson(), &problems);
        QVERIFY(d);
        QCOMPARE(int(d->find(*FindSetting(QStringLiteral("k")), 2)->raw), 1234);
    }

    // The raw register is what a file restores; its text only has to show it.
    void rawRegisterCounts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("raw"); // -1: no raw member
        QTest::addColumn<int>("restored");
        QTest::newRow("address word as this tool writes it") << "address" << "44 (register value 300)" << 300 << 300;
        // The text shows only the low byte, 300 - 256 = 44. That is enough to agree with the raw
        // word, and the full 300 is restored.
        QTest::newRow("address word as older files hold it") << "address" << "44" << 300 << 300;
        QTest::newRow("address 254 typed") << "address" << "254" << -1 << 254;
        QTest::newRow("list code without entry") << "baud" << "no text (register value 12)" << 12 << 12;
        QTest::newRow("list code without entry, older file") << "baud" << "" << 12 << 12;
        QTest::newRow("input type without entry, older file") << "input-type" << QString::fromUtf8("PT100三线") << 99 << 99;
        QTest::newRow("a list entry as a number") << "stop" << "2" << 2 << 2;
        QTest::newRow("k of 0") << "k" << "0" << 0 << 0;
        // As a 16-bit pattern -1 is 65535, so the text and the raw value name the same register
        // even though they look different.
        QTest::newRow("k as a negative pattern") << "k" << "-1" << 65535 << 65535;
    }
    void rawRegisterCounts()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(int, raw);
        QFETCH(int, restored);
        QJsonObject root = SampleJson();
        const Setting *s = FindSetting(item);
        QVERIFY(s);
        // Module items are single objects and channel or relay items are lists, so SetValue needs
        // -1 for the former. The lookup with find further down uses index 0 for both.
        const int index = s->scope() == Scope::Module ? -1 : 0;
        // A negative raw stands for a file without that member, so the key is left out instead of
        // being written as -1.
        SetValue(item, index, raw < 0 ? QJsonObject{{"text", text}} : TextRaw(text, raw))(root);
        QVector<Problem> problems;
        const std::optional<Document> d = ParseDocument(QJsonDocument(root).toJson(), &problems);
        QVERIFY2(d, problems.isEmpty() ? "" : qPrintable(problems.first().text()));
        QCOMPARE(int(d->find(*s, 0)->raw), restored);
    }

    // Whatever a module holds, its backup reads back with the same registers.
    void anyRegistersRoundTrip()
    {
        // The patterns cover both ends of the signed and unsigned ranges, low bytes of 0 and 255,
        // and words with a high byte set. Many are not valid list codes, and they still have to
        // survive.
        const QVector<quint16> patterns = {0x0001, 0x0000, 0x00FF, 0x0100, 0x012C, 0x7FFF, 0x8000, 0xF800, 0xFFFF, 0x0063};
        for (const quint16 pattern : patterns) {
            // Starts from a new sample for each pattern, so a station address that is skipped
            // below still holds the valid 7 and not a value from an earlier round.
            QVector<QVector<quint16>> raws = SampleRegisters();
            for (int k = 0; k < Settings().size(); ++k) {
                // Of these patterns only 0x0001, 0x012C and 0x0063 reach the station address. The
                // others have a low byte of 0 or 255, which ParseDocument refuses for a restored
                // address.
                const bool station = Settings()[k].item->form == items::Form::StationAddress;
                const int low = pattern & 0xFF;
                // A station address is only restored where the module could answer at its low byte.
                if (station && (low == 0 || low == 0xFF))
                    continue;
                for (quint16 &r : raws[k])
                    r = pattern;
            }
            const Document d = FromRegisters(raws);
            QVector<Problem> problems;
            const std::optional<Document> back = ParseDocument(d.ToJson(), &problems);
            QVERIFY2(back, qPrintable(QStringLiteral("pattern %1: %2").arg(pattern).arg(problems.isEmpty() ? QString() : problems.first().text())));
            // Differences must find nothing, and the loop after it compares the registers
            // directly, so the result does not depend on Differences alone.
            QVERIFY(Differences(d, *back).isEmpty());
            for (int i = 0; i < d.values.size(); ++i)
                QCOMPARE(back->values[i].raw, d.values[i].raw);
        }
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem"); // the first problem reported
        // Each call edits a new copy of the sample, so a case carries only its own fault and the
        // first problem reported can be foretold.
        auto edited = [](const Edit &e) {
            QJsonObject root = SampleJson();
            e(root);
            return QJsonDocument(root).toJson();
        };
        // Cases that need a broken or repeated key change these bytes directly, because a
        // QJsonObject holds each key only once and could not express them.
        const QByteArray good = Sample().ToJson();
        QTest::newRow("empty") << QByteArray() << "not a JSON document";
        QTest::newRow("cut short") << good.left(good.size() / 2) << "not a JSON document";
        QTest::newRow("array") << QByteArray("[1,2]") << "not a backup: the document is not a JSON object";
        QTest::newRow("another format") << edited([](QJsonObject &r) { r.insert("format", "x"); })
                                        << "not a backup: \"format\" is not \"corvane-backup\"";
        QTest::newRow("unknown version") << edited([](QJsonObject &r) { r.insert("version", 2); })
                                         << "format version 2 is not known (this tool reads version 1)";
        QTest::newRow("no version") << edited([](QJsonObject &r) { r.remove("version"); })
                                    << "the format version is missing or not a whole number";
        QTest::newRow("unwritten-edits not true or false")
            << edited([](QJsonObject &r) { r.insert("unwritten-edits", "yes"); })
            << "unwritten-edits: must be true or false";
        QTest::newRow("no values") << edited([](QJsonObject &r) { r.remove("values"); }) << "the values are missing";
        // Removes the item from a copy of values and puts the copy back; changing the copy alone
        // would leave the file intact.
        QTest::newRow("missing item") << edited([](QJsonObject &r) {
            QJsonObject v = r.value("values").toObject();
            v.remove("relay-low");
            r.insert("values", v);
        }) << "relay-low: missing";
        QTest::newRow("unknown item") << edited(SetValue("colour", -1, TextRaw("red", 1))) << "colour: unknown item";
        QTest::newRow("eleven channels") << edited([](QJsonObject &r) {
            QJsonObject v = r.value("values").toObject();
            QJsonArray k = v.value("k").toArray();
            k.removeLast();
            v.insert("k", k);
            r.insert("values", v);
        }) << "k: expected a list of 12 values, one for each channel";
        // Index 2 is reported as k:3, since problems count from 1. The raw value 4464 is 70000 -
        // 65536, so a parser that cut the text to 16 bits would find both in agreement and miss
        // the fault.
        QTest::newRow("k out of range") << edited(SetValue("k", 2, TextRaw("70000", 4464)))
                                        << "k:3: k accepts whole numbers from -32768 to 65535, got 70000";
        QTest::newRow("offset not a number") << edited(SetValue("offset", 0, TextRaw("abc", 0)))
                                             << "offset:1: offset accepts numbers from -3276.8 to 3276.7 in steps of 0.1, got abc";
        // The raw value 5 is a valid code, the one for 9600, yet the file is refused: a raw value
        // does not excuse a text that names no entry and no position.
        QTest::newRow("baud not in list") << edited(SetValue("baud", -1, TextRaw("14400", 5)))
                                          << "baud: baud accepts 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, "
                                             "115200, or a position 0 to 11, got 14400";
        QTest::newRow("address 0") << edited(SetValue("address", -1, TextRaw("0", 0)))
                                   << "address: a restored station address must be from 1 to 254, got 0";
        QTest::newRow("address 255 typed") << edited(SetValue("address", -1, QJsonObject{{"text", "255"}}))
                                           << "address: a restored station address must be from 1 to 254, got 255";
        // Typed without a raw value, 300 is refused, whereas rawRegisterCounts accepts the word
        // 300 when it stands as the raw value beside its low byte 44.
        QTest::newRow("address 300 typed") << edited(SetValue("address", -1, QJsonObject{{"text", "300"}}))
                                           << "address: a restored station address must be from 1 to 254, got 300";
        // 256 is 0x0100. The high byte is set but the low byte is 0, and it is the low byte that
        // has to be a usable address.
        QTest::newRow("address word whose low byte is 0") << edited(SetValue("address", -1, TextRaw("0 (register value 256)", 256)))
                                                         << "address: a restored station address must be from 1 to 254, got 256";
        QTest::newRow("a key twice") << QByteArray(good).replace("\"values\": {", "\"values\": {\"k\": [],")
                                     << "the key \"values.k\" appears twice";
        // The JSON escape stands for the letter k, so keys have to be compared after decoding. A
        // search for equal bytes would not see this repeat.
        QTest::newRow("a key twice, once escaped") << QByteArray(good).replace("\"values\": {", "\"values\": {\"\\u006b\": [],")
                                                   << "the key \"values.k\" appears twice";
        // The replacement changes every match, and both b and k hold 10000 at index 0. The
        // expected text names b because its repeat is reported first.
        QTest::newRow("a member of a value twice") << QByteArray(good).replace("\"raw\": 10000,", "\"raw\": 10000, \"raw\": 10000,")
                                                   << "the key \"values.b.raw\" appears twice";
        QTest::newRow("the format twice") << QByteArray(good).replace("\"format\"", "\"format\": \"x\", \"format\"")
                                          << "the key \"format\" appears twice";
        // Both parts are valid by themselves, but the text means 1 and the raw value says 0.
        // Nothing tells which was intended, so the file is refused.
        QTest::newRow("text and raw disagree") << edited(SetValue("relay-mode", 5, TextRaw(QString::fromUtf8("温控模式"), 0)))
                                               << QString::fromUtf8("relay-mode:6: the text \"温控模式\" is register value 1, the raw value says 0");
        QTest::newRow("raw beyond 16 bits") << edited(SetValue("b", 0, TextRaw("3950", 70000)))
                                            << "b:1: the raw register is not a whole number from 0 to 65535";
        // Converting a double this large to an integer type is undefined in C++, so the range has
        // to be judged on the double before any conversion.
        QTest::newRow("raw far beyond any whole number") << edited(SetValue("b", 0, QJsonObject{{"text", "3950"}, {"raw", 4e59}}))
                                                         << "b:1: the raw register is not a whole number from 0 to 65535";
        QTest::newRow("raw of a fraction") << edited(SetValue("b", 0, QJsonObject{{"text", "3950"}, {"raw", 3950.5}}))
                                           << "b:1: the raw register is not a whole number from 0 to 65535";
        QTest::newRow("no text") << edited(SetValue("stop", -1, QJsonObject{{"raw", 0}})) << "stop: the text is missing";
        QTest::newRow("value not an object") << edited(SetValue("parity", -1, QJsonValue(2)))
                                             << "parity: expected an object with \"text\" and \"raw\"";
        // The member removed is called module, but the problem is reported under the item name id.
        QTest::newRow("no module ID") << edited([](QJsonObject &r) { r.remove("module"); })
                                      << "id: the module ID is missing or not a whole number from 0 to 65535";
    }
    void badFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        QVector<Problem> problems;
        QVERIFY(!ParseDocument(file, &problems));
        QVERIFY(!problems.isEmpty());
        // Only the start is compared, so a case may leave out the rest of a message. Only the
        // first problem counts here; everyProblemIsListed checks the full list.
        QVERIFY2(problems.first().text().startsWith(problem), qPrintable(problems.first().text()));
    }

    void differencesInRestoreOrder()
    {
        const Document from = Sample();
        QVector<QVector<quint16>> raws = SampleRegisters();
        auto set = [&raws](const char *item, int index, quint16 raw) {
            // Finds the setting by name, so the test does not depend on its position. A name that
            // matches nothing changes nothing, and the comparison of the items below would then
            // fail.
            for (int k = 0; k < Settings().size(); ++k) {
                if (Settings()[k].name() == QLatin1String(item))
                    raws[k][index] = raw;
            }
        };
        set("address", 0, 9);        // a communication setting, listed first here
        set("relay-low", 5, 100);
        set("k", 3, 1234);
        const Document to = FromRegisters(raws);

        QStringList items;
        const QVector<Change> all = Differences(from, to);
        for (const Change &c : all)
            items << c.item();
        // The order is that of Settings() and not that of the calls above, so the address comes
        // last. Indexes 3 and 5 appear as 4 and 6.
        QCOMPARE(items, (QStringList{"k:4", "relay-low:6", "address"}));
        QCOMPARE(all[0].fromText, QStringLiteral("10003"));
        QCOMPARE(all[0].toText, QStringLiteral("1234"));
        // The registers of one setting lie next to each other, so channel 4 is at the first
        // address plus 3.
        QCOMPARE(int(all[0].address()), module::reg::KValue + 3);
        QCOMPARE(all[1].toText, QStringLiteral("10.0"));

        // With false as the third argument two of the three changes remain. The address is the
        // only communication setting among them.
        QCOMPARE(Differences(from, to, false).size(), 2);
        QVERIFY(Differences(from, from).isEmpty());
    }

    // A backup replaces a file whole: the old one stays until the new one is
    // complete, a symlink keeps pointing at the file, permissions stay, and
    // nothing is left beside it.
    void savingAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.json"));
        QString error;
        QVERIFY2(SaveFile(path, "first\n", &error), qPrintable(error));
        // Sets a mode by hand between the two saves, so the check further down can tell whether
        // the second save kept the mode of the file it replaced.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const QString link = dir.filePath(QStringLiteral("latest.json"));
        QVERIFY(QFile::link(path, link));
        QVERIFY2(SaveFile(link, "second\n", &error), qPrintable(error));
        // Renaming a new file over the link would turn the link into a plain file. The target has
        // to be resolved first and then replaced.
        QVERIFY(QFileInfo(link).isSymLink());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Reads by the real path and not through the link, which proves that the new content
        // reached the target.
        QCOMPARE(f.readAll(), QByteArray("second\n"));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions
        // alone.
        QCOMPARE(int(st.st_mode & 0777), 0640);
        // Hidden entries are included so that a leftover temporary file with a leading dot would
        // show up too. The list comes sorted by name, hence latest.json before m.json.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"latest.json", "m.json"}));

        QVERIFY(!SaveFile(dir.filePath(QStringLiteral("no/such/dir/m.json")), "x", &error));
        QCOMPARE(error, QStringLiteral("no such file or directory"));
        // The target is an existing directory, which must be refused with its own message and not
        // replaced.
        QVERIFY(!SaveFile(dir.path(), "x", &error));
        QCOMPARE(error, QStringLiteral("is a directory"));
    }

    void everyProblemIsListed()
    {
        QJsonObject root = SampleJson();
        // The first and the last channel are both wrong, so the check has to go on through the
        // whole list after a fault and then on to later settings.
        SetValue("k", 0, TextRaw("70000", 0))(root);
        SetValue("k", 11, TextRaw("-40000", 0))(root);
        SetValue("parity", -1, TextRaw("MARK", 0))(root);
        QVector<Problem> problems;
        QVERIFY(!ParseDocument(QJsonDocument(root).toJson(), &problems));
        QStringList items;
        for (const Problem &p : problems)
            items << p.item;
        // The problems come in restore order, channel settings before communication settings. A
        // module item such as parity has no index after its name.
        QCOMPARE(items, (QStringList{"k:1", "k:12", "parity"}));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The include that follows brings
// in the moc output, which is required because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestBackupDocument)
#include "test_backupdocument.moc"
