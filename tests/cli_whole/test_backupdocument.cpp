// The backup document: texts from registers, the JSON round trip, and the
// checks that refuse a bad file before anything is written.
#include "backup/document.h"
#include "backup/plan.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <functional>

using namespace backup;

namespace {

// Registers as a module could hold them, setting by setting.
QVector<QVector<quint16>> SampleRegisters()
{
    QVector<QVector<quint16>> raws;
    for (const Setting &s : Settings()) {
        QVector<quint16> r;
        for (int i = 0; i < Count(s); ++i) {
            switch (s.item->form) {
            case items::Form::InputType:
                r << module::InputTypes()[i].code;
                break;
            case items::Form::List:
                r << quint16(i % items::EntriesOf(*s.item).size());
                break;
            case items::Form::StationAddress:
                r << 7;
                break;
            case items::Form::Whole:
                r << quint16(10000 + i);
                break;
            default:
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
    d.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1, 250), Qt::UTC);
    d.connection = QStringLiteral("/dev/ttyUSB0 at 9600 8N1");
    d.station = 7;
    d.moduleId = 23100;
    d.deviceTemp = QStringLiteral("31.5");
    return d;
}

QJsonObject SampleJson() { return QJsonDocument::fromJson(Sample().ToJson()).object(); }

using Edit = std::function<void(QJsonObject &)>;

// Sets one member of values: a module item's object, or one element of a list.
Edit SetValue(const QString &item, int index, const QJsonValue &v)
{
    return [=](QJsonObject &root) {
        QJsonObject values = root.value(QStringLiteral("values")).toObject();
        if (index < 0) {
            values.insert(item, v);
        } else {
            QJsonArray list = values.value(item).toArray();
            list.replace(index, v);
            values.insert(item, list);
        }
        root.insert(QStringLiteral("values"), values);
    };
}

QJsonObject TextRaw(const QString &text, int raw)
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("raw"), raw}};
}

} // namespace

class TestBackupDocument : public QObject {
    Q_OBJECT
private slots:
    void settingsInRestoreOrder()
    {
        // Channel and relay settings first, the communication settings last.
        bool commSeen = false;
        int total = 0;
        for (const Setting &s : Settings()) {
            QVERIFY2(!commSeen || s.comm, s.item->name);
            commSeen = commSeen || s.comm;
            total += Count(s);
        }
        QVERIFY(commSeen);
        QCOMPARE(total, 8 * 12 + 4 * 6 + 4);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("address low byte") << "address" << 0x0107 << "7";
        QTest::newRow("baud code") << "baud" << 5 << "9600";
        QTest::newRow("baud code without entry") << "baud" << 12 << "";
        QTest::newRow("parity") << "parity" << 2 << "EVEN";
        QTest::newRow("stop") << "stop" << 2 << "2.0";
        QTest::newRow("input type by code") << "input-type" << int(module::InputTypes()[16].code)
                                            << QString::fromUtf8(module::InputTypes()[16].entry);
        QTest::newRow("enable") << "enable" << 0 << QString::fromUtf8("关闭");
        QTest::newRow("offset tenths") << "offset" << 0xFFF4 << "-1.2";
        QTest::newRow("conversion whole tenths") << "conv-high" << 1000 << "100";
        QTest::newRow("relay limit one decimal") << "relay-high" << 350 << "35.0";
        QTest::newRow("k unsigned") << "k" << 65535 << "65535";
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
        if (!text.isEmpty() && item != QLatin1String("address")) {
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
        QVERIFY2(back, problems.isEmpty() ? "" : qPrintable(problems.first().text()));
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

    void withoutRawTheTextCounts()
    {
        QJsonObject root = SampleJson();
        SetValue(QStringLiteral("k"), 2, QJsonObject{{QStringLiteral("text"), QStringLiteral("1234")}})(root);
        QVector<Problem> problems;
        const auto d = ParseDocument(QJsonDocument(root).toJson(), &problems);
        QVERIFY(d);
        QCOMPARE(int(d->find(*FindSetting(QStringLiteral("k")), 2)->raw), 1234);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem"); // the first problem reported
        auto edited = [](const Edit &e) {
            QJsonObject root = SampleJson();
            e(root);
            return QJsonDocument(root).toJson();
        };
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
        QTest::newRow("no values") << edited([](QJsonObject &r) { r.remove("values"); }) << "the values are missing";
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
        QTest::newRow("k out of range") << edited(SetValue("k", 2, TextRaw("70000", 4464)))
                                        << "k:3: k accepts whole numbers from -32768 to 65535, got 70000";
        QTest::newRow("offset not a number") << edited(SetValue("offset", 0, TextRaw("abc", 0)))
                                             << "offset:1: offset accepts numbers from -3276.8 to 3276.7 in steps of 0.1, got abc";
        QTest::newRow("baud not in list") << edited(SetValue("baud", -1, TextRaw("14400", 5)))
                                          << "baud: baud accepts 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, "
                                             "115200, or a position 0 to 11, got 14400";
        QTest::newRow("address 0") << edited(SetValue("address", -1, TextRaw("0", 0)))
                                   << "address: a restored station address must be from 1 to 247, got 0";
        QTest::newRow("text and raw disagree") << edited(SetValue("relay-mode", 5, TextRaw(QString::fromUtf8("温控模式"), 0)))
                                               << QString::fromUtf8("relay-mode:6: the text \"温控模式\" is register value 1, the raw value says 0");
        QTest::newRow("raw beyond 16 bits") << edited(SetValue("b", 0, TextRaw("3950", 70000)))
                                            << "b:1: the raw register is not a whole number from 0 to 65535";
        QTest::newRow("no text") << edited(SetValue("stop", -1, QJsonObject{{"raw", 0}})) << "stop: the text is missing";
        QTest::newRow("value not an object") << edited(SetValue("parity", -1, QJsonValue(2)))
                                             << "parity: expected an object with \"text\" and \"raw\"";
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
        QVERIFY2(problems.first().text().startsWith(problem), qPrintable(problems.first().text()));
    }

    void differencesInRestoreOrder()
    {
        const Document from = Sample();
        QVector<QVector<quint16>> raws = SampleRegisters();
        auto set = [&raws](const char *item, int index, quint16 raw) {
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
        QCOMPARE(items, (QStringList{"k:4", "relay-low:6", "address"}));
        QCOMPARE(all[0].fromText, QStringLiteral("10003"));
        QCOMPARE(all[0].toText, QStringLiteral("1234"));
        QCOMPARE(int(all[0].address()), module::reg::KValue + 3);
        QCOMPARE(all[1].toText, QStringLiteral("10.0"));

        QCOMPARE(Differences(from, to, false).size(), 2);
        QVERIFY(Differences(from, from).isEmpty());
    }

    void everyProblemIsListed()
    {
        QJsonObject root = SampleJson();
        SetValue("k", 0, TextRaw("70000", 0))(root);
        SetValue("k", 11, TextRaw("-40000", 0))(root);
        SetValue("parity", -1, TextRaw("MARK", 0))(root);
        QVector<Problem> problems;
        QVERIFY(!ParseDocument(QJsonDocument(root).toJson(), &problems));
        QStringList items;
        for (const Problem &p : problems)
            items << p.item;
        QCOMPARE(items, (QStringList{"k:1", "k:12", "parity"}));
    }
};

QTEST_GUILESS_MAIN(TestBackupDocument)
#include "test_backupdocument.moc"
