// Backup and restore round-trip any module: over register images that the
// simulator starts from (K and B of any 16-bit pattern, list codes without an
// entry, a channel whose sensor has failed, as every simulated module has on
// CH7), a backup restored onto the same module writes nothing, and restored
// onto another module makes the two equal wherever the module takes the
// value, each value it refuses reported as refused. A word outside its
// register's encoding (an address word or a code with a high byte) is kept
// by the backup and refused by the restore, before anything is written.
#include "wholerig.h"

#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

using wholetest::Cli;
using wholetest::CliRun;
using wholetest::Sim;
namespace reg = module::reg;

namespace {

QString Dump(const CliRun &r)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(r.code).arg(r.out, r.err);
}

// Every value of a backup by item ("k:3", "address"): its raw register.
QMap<QString, int> Raws(const QString &path)
{
    QMap<QString, int> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isArray()) {
            const QJsonArray list = it.value().toArray();
            for (int i = 0; i < list.size(); ++i)
                out.insert(QStringLiteral("%1:%2").arg(it.key()).arg(i + 1),
                           list.at(i).toObject().value(QStringLiteral("raw")).toInt(-1));
        } else {
            out.insert(it.key(), it.value().toObject().value(QStringLiteral("raw")).toInt(-1));
        }
    }
    return out;
}

// The items of the report's "refused by the module" section.
QSet<QString> Refused(const QString &report)
{
    QSet<QString> items;
    bool in = false;
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' '))) {
            in = line.startsWith(QStringLiteral("refused by the module"));
            continue;
        }
        if (in)
            items.insert(line.trimmed().section(QLatin1Char(' '), 0, 0));
    }
    return items;
}

using Image = QMap<quint16, quint16>;

QByteArray ImageText(const Image &image)
{
    QByteArray text("# a register image for the round-trip test\n");
    for (auto it = image.begin(); it != image.end(); ++it)
        text += QByteArray("0x") + QByteArray::number(it.key(), 16) + ' ' + QByteArray::number(it.value()) + '\n';
    return text;
}

// Every plain setting a random pattern, every list a random code up to a
// few past its last entry.
Image RandomImage(quint32 seed)
{
    QRandomGenerator g(seed);
    Image image;
    auto run = [&](quint16 base, int count, int bound) {
        for (int i = 0; i < count; ++i)
            image.insert(quint16(base + i), quint16(bound ? g.bounded(bound) : g.bounded(65536)));
    };
    run(reg::Offset, 12, 0);
    run(reg::ConversionUpper, 12, 0);
    run(reg::ConversionLower, 12, 0);
    run(reg::ErrorOutput, 12, 0);
    run(reg::KValue, 12, 0);
    run(reg::BValue, 12, 0);
    run(reg::RelayUpper, 6, 0);
    run(reg::RelayLower, 6, 0);
    run(reg::InputType, 12, 70);
    run(reg::ChannelEnable, 12, 10);
    run(reg::RelayMode, 6, 4);
    run(reg::RelaySource, 6, 16);
    run(reg::BaudRate, 1, 14);
    run(reg::Parity, 1, 4);
    run(reg::StopBits, 1, 4);
    image.insert(reg::StationAddress, quint16(1 + g.bounded(254)));
    return image;
}

} // namespace

class TestRoundTrip : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString file(const QString &name) const { return dir_.filePath(name); }

private slots:
    void anyModuleRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QStringList>("mustRefuse"); // a few the module's write rules refuse, so the case bites
        QTest::addColumn<QStringList>("fileRefused"); // outside their encodings: the restore refuses the file
        QTest::newRow("a module from the field")
            << ImageText({{reg::KValue, 0},
                          {reg::KValue + 2, 0xFFFF},
                          {reg::BValue + 1, 0},
                          {reg::BValue + 3, 0x8000},
                          {reg::InputType, 0x00FF},
                          {reg::ChannelEnable + 1, 9},
                          {reg::RelayMode, 5},
                          {reg::RelaySource + 1, 17},
                          {reg::BaudRate, 12}})
            << QStringList{"k:1", "b:2", "input-type:1", "enable:2", "relay-mode:1", "relay-source:2", "baud"} << QStringList{};
        QTest::newRow("words outside their encodings")
            << ImageText({{reg::StationAddress, 0x012C}, {reg::RelaySource + 1, 0x0100}, {reg::InputType + 3, 0x0105}})
            << QStringList{} << QStringList{"input-type:4", "relay-source:2", "address"};
        QTest::newRow("extreme patterns")
            << ImageText({{reg::Offset, 0x8000},
                          {reg::Offset + 11, 0x7FFF},
                          {reg::ConversionUpper + 4, 0xFFFF},
                          {reg::ConversionLower + 4, 0x8000},
                          {reg::ErrorOutput + 6, 0xF800},
                          {reg::RelayUpper + 5, 0xFFFF},
                          {reg::RelayLower, 0x8000},
                          {reg::StopBits, 2},
                          {reg::Parity, 2}})
            << QStringList{"offset:1", "offset:12"} << QStringList{};
        QTest::newRow("random 1") << ImageText(RandomImage(1)) << QStringList{} << QStringList{};
        QTest::newRow("random 2") << ImageText(RandomImage(2)) << QStringList{} << QStringList{};
    }
    void anyModuleRoundTrips()
    {
        QFETCH(QByteArray, image);
        QFETCH(QStringList, mustRefuse);
        QFETCH(QStringList, fileRefused);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString imagePath = file(tag + QStringLiteral(".img"));
        {
            QFile f(imagePath);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
        }
        const QStringList fast = {QStringLiteral("--baud"), QStringLiteral("115200")};
        Sim a(fast + QStringList{QStringLiteral("--image"), imagePath});
        Sim b(fast + QStringList{QStringLiteral("--hardware-id"), QStringLiteral("555")});
        QVERIFY2(a.start(), qPrintable(a.error()));
        QVERIFY2(b.start(), qPrintable(b.error()));
        auto on = [&fast](const Sim &sim, const QStringList &args) {
            return QStringList{QStringLiteral("--port"), sim.path()} + fast + args;
        };

        const QString fromA = file(tag + QStringLiteral("-a.json"));
        CliRun r = Cli(on(a, {QStringLiteral("backup"), fromA}));
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));

        qsizetype before = a.log().size();
        r = Cli(on(a, {QStringLiteral("restore"), QStringLiteral("--with-comm"), fromA}));
        if (!fileRefused.isEmpty()) {
            // Refused whole, each word named, before the port is opened.
            QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("refused, nothing written")), qPrintable(Dump(r)));
            static const QRegularExpression item(QStringLiteral("^  ([a-z-]+(?::[0-9]+)?): "),
                                                 QRegularExpression::MultilineOption);
            QStringList named;
            for (auto it = item.globalMatch(r.err); it.hasNext();)
                named << it.next().captured(1);
            QCOMPARE(named, fileRefused);
            QVERIFY2(a.log().mid(before).isEmpty(), qPrintable(a.log().mid(before)));
            return;
        }
        // Onto the same module: nothing differs, nothing is written.
        QVERIFY2(r.code == 0, qPrintable(Dump(r)));
        QVERIFY2(r.out.contains(QStringLiteral("nothing to write: the module holds the file's settings")), qPrintable(r.out));
        int bulk = 0;
        QVERIFY2(a.writtenSince(before, &bulk).isEmpty() && bulk == 0, qPrintable(a.log().mid(before)));

        // Onto another module: equal wherever it took the value.
        const QString bBefore = file(tag + QStringLiteral("-b0.json"));
        QCOMPARE(Cli(on(b, {QStringLiteral("backup"), bBefore})).code, 0);
        r = Cli(on(b, {QStringLiteral("restore"), QStringLiteral("--with-comm"), fromA}));
        const QSet<QString> refused = Refused(r.out);
        QVERIFY2(r.code == (refused.isEmpty() ? 0 : 4), qPrintable(Dump(r)));
        for (const QString &item : mustRefuse)
            QVERIFY2(refused.contains(item), qPrintable(item + QLatin1Char('\n') + r.out));
        const QString bAfter = file(tag + QStringLiteral("-b1.json"));
        QCOMPARE(Cli(on(b, {QStringLiteral("backup"), bAfter})).code, 0);

        const QMap<QString, int> want = Raws(fromA), was = Raws(bBefore), now = Raws(bAfter);
        QCOMPARE(now.size(), 124);
        QCOMPARE(want.keys(), now.keys());
        QSet<QString> differ;
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (now.value(it.key()) != it.value())
                differ.insert(it.key());
        }
        // What still differs is exactly what the module refused, and it kept its own value there.
        QCOMPARE(differ, refused);
        for (const QString &item : refused)
            QVERIFY2(now.value(item) == was.value(item), qPrintable(item));
    }
};

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "test_roundtrip.moc"
