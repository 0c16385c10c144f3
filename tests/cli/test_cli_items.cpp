// The command-line tool's items without any I/O: selectors, value texts, write
// words and refusals, the planned runs and writes.
#include "items/reads.h"
#include "items/selectors.h"
#include "items/values.h"
#include "items/writes.h"

#include <QtTest>

using namespace items;

namespace {

// Writes targets as NAME:NUMBER in list order, so one string comparison catches a wrong item,
// order or repeat. The index counts from 0 and the text from 1: index 2 of temp gives temp:3, and
// a module item at index 0 gives baud:1.
QString Targets(const QVector<Target> &t)
{
    QStringList out;
    for (const Target &x : t)
        out << QStringLiteral("%1:%2").arg(QLatin1String(x.item->name)).arg(x.index + 1);
    return out.join(QLatin1Char(' '));
}

} // namespace

// Calls the items functions directly, in the order a command would need them: selectors become
// targets, targets become registers and runs for reading, or words and requests for writing. The
// expected values are whole texts and register words, so a changed message or scale fails here.
class TestCliItems : public QObject {
    Q_OBJECT

private slots:
    // A row fills either targets or error. selectors() takes an empty error to mean that parsing
    // must succeed.
    void selectors_data()
    {
        QTest::addColumn<QStringList>("selectors");
        QTest::addColumn<QString>("targets"); // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("module item") << QStringList{"baud"} << "baud:1" << "";
        QTest::newRow("one channel") << QStringList{"temp:3"} << "temp:3" << "";
        QTest::newRow("range") << QStringList{"k:1-4"} << "k:1 k:2 k:3 k:4" << "";
        QTest::newRow("relay range") << QStringList{"relay-high:5-6"} << "relay-high:5 relay-high:6" << "";
        // The first mention fixes the place: k:1-2 after k:2 adds only k:1, behind baud.
        QTest::newRow("each once, in order") << QStringList{"k:2", "baud", "k:1-2"} << "k:2 baud:1 k:1" << "";
        QTest::newRow("unknown") << QStringList{"kk"} << "" << "unknown item kk (corvane-cli items lists them)";
        QTest::newRow("unknown with channel") << QStringList{"kk:3"} << "" << "unknown item kk (corvane-cli items lists them)";
        QTest::newRow("channel 0") << QStringList{"k:0"} << "" << "k has channels 1 to 12, got 0";
        // One end out of range refuses the whole range. It is not cut to 2-12, and the message
        // quotes the range as it was typed.
        QTest::newRow("channel 13") << QStringList{"k:2-13"} << "" << "k has channels 1 to 12, got 2-13";
        QTest::newRow("backwards") << QStringList{"k:4-2"} << "" << "k has channels 1 to 12, got 4-2";
        QTest::newRow("relay 7") << QStringList{"relay-mode:7"} << "" << "relay-mode has relays 1 to 6, got 7";
        QTest::newRow("module item with a number") << QStringList{"baud:1"} << ""
                                                   << "baud belongs to the module; it has no channel or relay number";
        QTest::newRow("bad form") << QStringList{"k:x"} << "" << "k:x: expected NAME, NAME:N or NAME:FIRST-LAST";
    }
    void selectors()
    {
        QFETCH(QStringList, selectors);
        QFETCH(QString, targets);
        QFETCH(QString, error);
        QVector<Target> t;
        QString why;
        // On success only the targets are compared, on refusal only the reason.
        const bool ok = ParseSelectors(selectors, &t, &why);
        QCOMPARE(ok, error.isEmpty());
        if (ok)
            QCOMPARE(Targets(t), targets);
        else
            QCOMPARE(why, error);
    }

    void allIsEveryReadableItem()
    {
        QVector<Target> t;
        QString why;
        QVERIFY(ParseSelectors({"all"}, &t, &why));
        // Six module items, eleven items on 12 channels and four on 6 relays: 6 + 132 + 24 = 162
        // targets. A new readable item changes this sum and may change the number of runs below.
        QCOMPARE(t.size(), 6 + 11 * 12 + 4 * 6);
        for (const Target &x : t)
            QVERIFY(x.item->readable);
        // The 162 targets must fit in 16 runs of registers, so a changed register layout or run
        // limit shows up here.
        QCOMPARE(PlanRuns(RegistersFor(t)).size(), 16);
    }

    // raw is the register's 16-bit word, held in an int. inputType is -1 where the row gives none;
    // the rows of the raw item need it, as the same word reads differently under each type.
    void readTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("inputType");
        QTest::addColumn<QString>("text");
        // Of 0x0107 only the low byte 0x07 counts; the high byte is dropped.
        QTest::newRow("address: low byte") << "address" << 0x0107 << -1 << "7";
        QTest::newRow("baud") << "baud" << 5 << -1 << "9600";
        // Baud positions run from 0 to 11, so 12 gives an empty text and not the nearest rate.
        QTest::newRow("baud beyond the list") << "baud" << 12 << -1 << "";
        QTest::newRow("parity") << "parity" << 2 << -1 << "EVEN";
        QTest::newRow("stop") << "stop" << 1 << -1 << "1.5";
        QTest::newRow("id") << "id" << 0xFFFF << -1 << "65535";
        // 0xFF3D is -195 as a signed word, and in tenths that is -19.5.
        QTest::newRow("temperature") << "temp" << 0xFF3D << -1 << "-19.5";
        // 0xF800 marks a failed sensor only for a measured value. The error-output row below reads
        // the same word as -2048 tenths, -204.8.
        QTest::newRow("failed sensor") << "temp" << 0xF800 << -1 << "错误";
        QTest::newRow("device temperature") << "device-temp" << 315 << -1 << "31.5";
        QTest::newRow("input type code") << "input-type" << 66 << -1 << "4~20mA";
        // A code outside the known ones still gets a text here, unlike a baud position outside its
        // list.
        QTest::newRow("input type without a position") << "input-type" << 99 << -1 << "PT100三线";
        QTest::newRow("enable") << "enable" << 0 << -1 << "关闭";
        QTest::newRow("offset") << "offset" << 0xFFF4 << -1 << "-1.2";
        QTest::newRow("conversion whole") << "conv-high" << 1000 << -1 << "100";
        QTest::newRow("error output") << "error-output" << 0xF800 << -1 << "-204.8";
        QTest::newRow("k unsigned") << "k" << 0xFFFF << -1 << "65535";
        // The inputType column does not hold the register's code: 4~20mA is 16 here, but 66 as the
        // word of input-type above.
        QTest::newRow("raw at 4~20mA") << "raw" << 5000 << 16 << "800.0";
        QTest::newRow("raw beyond 21000 at 4~20mA") << "raw" << 21001 << 16 << "错误";
        // 0xFF9C is -100 as a signed word, shown in hundredths for this type: -1.00.
        QTest::newRow("raw at ±100mV") << "raw" << 0xFF9C << 12 << "-1.00";
        QTest::newRow("raw at a thermocouple") << "raw" << 1234 << 2 << "";
        QTest::newRow("relay mode") << "relay-mode" << 1 << -1 << "温控模式";
        QTest::newRow("relay source") << "relay-source" << 12 << -1 << "CH12传感器值";
        QTest::newRow("relay limit") << "relay-high" << 0xFF38 << -1 << "-20.0";
    }
    void readTexts()
    {
        QFETCH(QString, item);
        QFETCH(int, raw);
        QFETCH(int, inputType);
        QFETCH(QString, text);
        // FindItem gives a null pointer for a name it does not know, so a misspelt row must stop
        // here before the item is dereferenced.
        const Item *i = FindItem(item);
        QVERIFY(i);
        QCOMPARE(ReadText(*i, quint16(raw), inputType), text);
    }

    // -1 can stand for a refusal because a word lies between 0 and 65535. 0 cannot: it is a proper
    // word, as for the enable and relay rows.
    void writeWords_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("word"); // -1: refused
        QTest::addColumn<QString>("error");
        // K and B: whole numbers the module takes, exactly as typed; never rounded, never a pattern.
        const QString kTakes = QStringLiteral("k accepts whole numbers from 1 to 65535, got ");
        const QString bTakes = QStringLiteral("b accepts whole numbers from 1 to 65535, got ");
        QTest::newRow("k top") << "k" << "65535" << 0xFFFF << "";
        QTest::newRow("k bottom") << "k" << "1" << 1 << "";
        QTest::newRow("k as a whole decimal") << "k" << "1000.0" << 1000 << "";
        QTest::newRow("k with an exponent") << "k" << "1e3" << 1000 << "";
        QTest::newRow("k with blanks") << "k" << " 10000 " << 10000 << "";
        QTest::newRow("k 0") << "k" << "0" << -1 << kTakes + "0";
        QTest::newRow("k negative") << "k" << "-5" << -1 << kTakes + "-5";
        QTest::newRow("k lowest pattern") << "k" << "-32768" << -1 << kTakes + "-32768";
        QTest::newRow("k half") << "k" << "1000.5" << -1 << kTakes + "1000.5";
        QTest::newRow("k a little more") << "k" << "1000.0001" << -1 << kTakes + "1000.0001";
        // 12345e-1 is 1234.5. An exponent is accepted as a form, as 1e3 shows, so it is the value
        // that gets this one refused.
        QTest::newRow("k a fraction by its exponent") << "k" << "12345e-1" << -1 << kTakes + "12345e-1";
        QTest::newRow("k beyond") << "k" << "70000" << -1 << kTakes + "70000";
        // 65536 is the first number that no longer fits 16 bits; cut to a word it would become 0.
        QTest::newRow("k just beyond") << "k" << "65536" << -1 << kTakes + "65536";
        QTest::newRow("b rounded once") << "b" << "3950.5" << -1 << bTakes + "3950.5";
        QTest::newRow("b below one") << "b" << "0.4" << -1 << bTakes + "0.4";
        QTest::newRow("b negative fraction") << "b" << "-0.5" << -1 << bTakes + "-0.5";
        QTest::newRow("b") << "b" << "3950" << 3950 << "";
        // 300 is sent as the full word 0x012C though it exceeds a byte. Read back through the low
        // byte, 0x2C, it would show as 44.
        QTest::newRow("address as the box sends it") << "address" << "300" << 0x012C << "";
        // -1.5 is -15 tenths, which as a 16-bit two's complement word is 0xFFF1.
        QTest::newRow("offset tenths") << "offset" << "-1.5" << 0xFFF1 << "";
        // 12.35 is 123.5 tenths and rounds up to 124. A binary double cannot hold 12.35 exactly,
        // so rounding has to start from the typed digits to be sure of the half.
        QTest::newRow("tenths rounded from the digits") << "conv-high" << "12.35" << 124 << "";
        // 3276.75 is 32767.5 tenths; rounded up it would be 32768, one more than a signed word
        // holds.
        QTest::newRow("tenths beyond") << "conv-low" << "3276.75" << -1
                                       << "conv-low accepts numbers from -3276.8 to 3276.7 in steps of 0.1, got 3276.75";
        QTest::newRow("relay limit") << "relay-low" << "-204.8" << 0xF800 << "";
        QTest::newRow("baud entry") << "baud" << "115200" << 11 << "";
        // A rate and a position cannot be confused: positions end at 11 and the lowest rate is
        // 300.
        QTest::newRow("baud position") << "baud" << "5" << 5 << "";
        QTest::newRow("baud not a rate") << "baud" << "1234" << -1
                                         << "baud accepts 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, "
                                            "57600, 115200, or a position 0 to 11, got 1234";
        QTest::newRow("parity letter case") << "parity" << "odd" << 1 << "";
        // The text is matched with the entries first: 1 means the entry 1.0, which sits at
        // position 0. The # in the next row asks for position 1 instead, which is 1.5.
        QTest::newRow("stop 1 is 1.0") << "stop" << "1" << 0 << "";
        QTest::newRow("stop position by #") << "stop" << "#1" << 1 << "";
        QTest::newRow("input type entry") << "input-type" << "4~20mA" << 66 << "";
        QTest::newRow("input type letter case") << "input-type" << "k" << 16 << "";
        // Position and code differ: position 17 of the list is sent as code 11.
        QTest::newRow("input type position") << "input-type" << "17" << 11 << "";
        QTest::newRow("enable entry") << "enable" << "关闭" << 0 << "";
        QTest::newRow("relay on") << "relay" << "on" << 1 << "";
        QTest::newRow("relay 0") << "relay" << "0" << 0 << "";
        QTest::newRow("relay neither") << "relay" << "yes" << -1 << "relay accepts on, off, 1 or 0, got yes";
        QTest::newRow("source position") << "relay-source" << "3" << 3 << "";
        QTest::newRow("read only") << "resistance" << "1" << -1 << "resistance is read only";
        // With nothing typed the message simply ends after "got ".
        QTest::newRow("empty") << "k" << "" << -1 << kTakes;
    }
    void writeWords()
    {
        QFETCH(QString, item);
        QFETCH(QString, value);
        QFETCH(int, word);
        QFETCH(QString, error);
        const Item *i = FindItem(item);
        QVERIFY(i);
        QString why;
        // The result is optional because every 16-bit value could be a valid word; the reason is
        // compared only when there is none.
        const std::optional<quint16> w = WriteWord(*i, value, &why);
        QCOMPARE(w.has_value(), word >= 0);
        if (w)
            QCOMPARE(int(*w), word);
        else
            QCOMPARE(why, error);
    }

    // The addresses come unsorted and with 0x2A twice. They must be sorted, freed of repeats and
    // joined where adjacent: 0x1E-0x1F, 0x28-0x2A and 0x30 alone.
    void planRuns()
    {
        const QVector<Run> runs = PlanRuns({0x29, 0x28, 0x2A, 0x1E, 0x2A, 0x1F, 0x30});
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs.at(0).address, quint16(0x1E));
        QCOMPARE(runs.at(0).count, 2);
        QCOMPARE(runs.at(1).address, quint16(0x28));
        QCOMPARE(runs.at(1).count, 3);
        QCOMPARE(runs.at(2).count, 1);
        // The second argument limits the length of a run: five adjacent registers with a limit of
        // 2 split into 2 + 2 + 1.
        QCOMPARE(PlanRuns({1, 2, 3, 4, 5}, 2).size(), 3);
    }

    void rawNeedsTheInputType()
    {
        QVector<Target> t;
        QString why;
        QVERIFY(ParseSelectors({"raw:3"}, &t, &why));
        // A raw value can be shown only with its channel's input type, so asking for raw:3 also
        // reads InputType of the same channel, index 2. The comparison includes the order: the
        // value's register first.
        QCOMPARE(RegistersFor(t), (QVector<quint16>{module::reg::RawValue + 2, module::reg::InputType + 2}));
    }

    void planWrite_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("requests"); // register:count of each request
        // Only the full set of twelve channels goes out as one request of 12 words from register
        // 1540.
        QTest::newRow("all twelve of a run") << "k" << "1540:12";
        // Registers 1550 and 1551 are adjacent, yet part of a run is written one register at a
        // time.
        QTest::newRow("part of a run") << "k:11-12" << "1550:1 1551:1";
        // offset has twelve adjacent registers too, but still takes twelve single writes.
        QTest::newRow("no run for it") << "offset" << QStringLiteral("760:1 761:1 762:1 763:1 764:1 765:1 766:1 767:1 768:1 769:1 770:1 771:1");
        QTest::newRow("module item") << "parity" << "35:1";
    }
    void planWrite()
    {
        QFETCH(QString, selector);
        QFETCH(QString, requests);
        QVector<Target> t;
        QString why;
        QVERIFY(ParseSelectors({selector}, &t, &why));
        WritePlan plan;
        connection::Error e;
        // The value 1 is valid for each item in the table, so a row can fail only in how its
        // requests are cut.
        QVERIFY2(PlanWrite(t, QStringLiteral("1"), &plan, &e), qPrintable(e.message));
        QStringList got;
        for (const WriteRequest &r : plan.requests)
            got << QStringLiteral("%1:%2").arg(r.address).arg(r.words.size());
        QCOMPARE(got.join(' '), requests);
    }

    // A value that is refused must leave the plan empty, so that no channel is written before the
    // error is known. 70000 is above the 65535 that k takes.
    void planWriteRefusesBeforeSending()
    {
        QVector<Target> t;
        QString why;
        QVERIFY(ParseSelectors({"k:1-12"}, &t, &why));
        WritePlan plan;
        connection::Error e;
        QVERIFY(!PlanWrite(t, QStringLiteral("70000"), &plan, &e));
        QCOMPARE(e.kind, items::Refused);
        QVERIFY(plan.requests.isEmpty());
    }
};

// No application object is created: these tests only compute and need neither an event loop nor a
// child process.
QTEST_APPLESS_MAIN(TestCliItems)
#include "test_cli_items.moc"
