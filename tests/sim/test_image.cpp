// Register images: the file format, its refusals, and a model that answers
// with the raw values it was started from.
#include "casebuilders.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "sim/image.h"
#include "sim/moduleline.h"
#include "sim/modulemodel.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace sim;
using namespace module;
using simtest::Frame;

namespace {

// The values of a read of count registers from station, or an empty list
// when the reply is not a read reply.
QVector<quint16> ReadValues(ModuleModel &m, quint8 station, quint16 address, int count)
{
    // The station is a parameter of its own, so a caller can follow a module whose address changes
    // at a restart.
    const QByteArray r = m.HandleFrame(
        Frame(QStringLiteral("%1 03 %2 %3").arg(HexPiece(station), RegisterPieces(address), ValuePieces(count))));
    QVector<quint16> out;
    // A read reply has the station, the function, the byte count, two bytes for each register and
    // two CRC bytes. The size is tested first, so r.at(1) is not reached for an empty reply.
    if (r.size() != 5 + 2 * count || r.at(1) != 0x03 || !CheckFrameCRC(r, int(r.size())))
        return out;
    // The data starts at byte 3, high byte first: register 0 is in bytes 3 and 4, register 1 in
    // bytes 5 and 6.
    for (int i = 0; i < count; ++i)
        out << UnsignedValue(quint8(r.at(3 + 2 * i)), quint8(r.at(4 + 2 * i)));
    return out;
}

// The file is closed when f goes out of scope, so its buffered bytes are on disk before the caller
// gets the path. A failed open or a short write ends the run.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// The parser is tested on text first, then models and a line started from an image, then loading
// from disk, where the kind and size of the file count as well.
class TestImage : public QObject {
    Q_OBJECT

private slots:
    void parses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QMap<quint16, quint16>>("want");
        QTest::newRow("empty") << QByteArray() << RegisterImage{};
        QTest::newRow("comments and blanks") << QByteArray("# an image\n\n  \n# end\n") << RegisterImage{};
        // The second address is decimal: 1520 is 0x05F0, the first B register.
        QTest::newRow("hex and decimal") << QByteArray("0x001E 0x012C\n1520 0\n")
                                         << RegisterImage{{reg::StationAddress, 0x012C}, {reg::BValue, 0}};
        QTest::newRow("spaces, tabs, CRLF, comment after")
            << QByteArray("  0x0604\t65535  # K of CH1\r\n0X0021 0Xffff\r\n")
            << RegisterImage{{reg::KValue, 0xFFFF}, {reg::HardwareId, 0xFFFF}};
        QTest::newRow("no newline at the end") << QByteArray("0x00DC 255") << RegisterImage{{reg::InputType, 255}};
        // Indexes count from 0, so 11 is the twelfth channel (0x0604 + 11 = 0x060F) and 5 is the
        // sixth relay.
        QTest::newRow("last channel and relay")
            << QByteArray("0x060F 1\n0x03C5 2\n")
            << RegisterImage{{Indexed16(reg::KValue, 11), 1}, {Indexed16(reg::RelayLower, 5), 2}};
    }
    void parses()
    {
        QFETCH(QByteArray, text);
        QFETCH(RegisterImage, want);
        QString error;
        const std::optional<RegisterImage> got = ParseImage(text, &error);
        QVERIFY2(got, qPrintable(error));
        QCOMPARE(*got, want);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("outside the map") << QByteArray("0x001E 1\n0x0034 1\n")
                                         << "line 2: 0x0034 is not a register of the module";
        // 0x10000 is one more than 16 bits hold; cut to 16 bits it would pass for register 0.
        QTest::newRow("address above 16 bits") << QByteArray("0x10000 1") << "line 1: \"0x10000\" is not a register address";
        QTest::newRow("measured") << QByteArray("0x0028 1") << "line 1: 0x0028 (temperature) is measured by the module";
        QTest::newRow("command") << QByteArray("0x0025 21930") << "line 1: 0x0025 (restart) is a command";
        QTest::newRow("switch") << QByteArray("0x03D4 1") << "line 1: 0x03D4 (relay switch) is a command";
        QTest::newRow("value above 16 bits") << QByteArray("0x001E 65536")
                                             << "line 1: \"65536\" for 0x001E is not a 16-bit value";
        // Values are raw 16-bit words, so a minus sign is refused even where the register is read
        // as signed. The word for -5 is 0xFFFB.
        QTest::newRow("negative value") << QByteArray("0x02F8 -5") << "line 1: \"-5\" for 0x02F8 is not a 16-bit value";
        QTest::newRow("not a number") << QByteArray("0x02F8 1e3") << "line 1: \"1e3\" for 0x02F8";
        // This number does not fit in 64 bits either, so the refusal has to cover a failed
        // conversion as well as a value over 65535.
        QTest::newRow("huge number") << QByteArray("0x02F8 99999999999999999999") << "is not a 16-bit value";
        QTest::newRow("twice") << QByteArray("0x001E 1\n\n0x001e 2\n") << "line 3: 0x001E given twice (first on line 1)";
        // Repeats are found by the number and not by its spelling: 30 and 0x1E are the same
        // register.
        QTest::newRow("twice, hex and decimal") << QByteArray("30 1\n0x1E 2\n") << "line 2: 0x001E given twice";
        QTest::newRow("one token") << QByteArray("0x001E") << "line 1: expected a register address and a value";
        QTest::newRow("three tokens") << QByteArray("0x001E 1 2") << "line 1: expected a register address and a value";
        // The length 5 is given because the text starts with a zero byte. Without it the array
        // would end there and be an empty image, which is accepted.
        QTest::newRow("binary") << QByteArray("\x00\xff\x13 \x01", 5) << "line 1: \"";
        // Split at the blank, this line has two tokens like a good one, so it is the address that
        // gets refused.
        QTest::newRow("JSON") << QByteArray("{\"0x001E\": 1}") << "is not a register address";
    }
    void refuses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QString error;
        QVERIFY(!ParseImage(text, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // The model answers with exactly the values it was given, including ones
    // that a write would be refused for.
    void modelAnswersWithTheImage()
    {
        ModuleConfig c;
        c.address = 7;
        // Several of these are beyond what a write may set: a K of 0, baud code 0x0063 (99, where
        // 12 is already refused) and relay source 999, where 12 is the last channel.
        c.image = {{reg::StationAddress, 0x012C},
                   {reg::BaudRate, 0x0063},
                   {reg::HardwareId, 0xBEEF},
                   {Indexed16(reg::InputType, 0), 0x00FF},
                   {Indexed16(reg::ChannelEnable, 1), 0xFFFF},
                   {Indexed16(reg::KValue, 7), 0},
                   {Indexed16(reg::BValue, 7), 0},
                   {Indexed16(reg::Offset, 8), 0x8000},
                   {Indexed16(reg::RelaySource, 0), 999},
                   {Indexed16(reg::RelayMode, 1), 0x1234}};
        ModuleModel m(c, [] { return qint64(0); });
        QCOMPARE(m.ActiveAddress(), quint8(7)); // the line keeps the start settings
        for (auto it = c.image.cbegin(); it != c.image.cend(); ++it)
            QCOMPARE(ReadValues(m, 7, it.key(), 1), QVector<quint16>{it.value()});
        // The neighbours keep their defaults.
        QCOMPARE(ReadValues(m, 7, Indexed16(reg::KValue, 6), 1), QVector<quint16>{10000});
        // A channel with a code that has no input type reports its error output.
        QCOMPARE(ReadValues(m, 7, reg::Temperature, 1), QVector<quint16>{quint16(kFailureMarker)});
        QVERIFY(ReadValues(m, 7, reg::Temperature, 12).size() == 12); // K and B of 0 do not stop a read
        // RY1 has source 999 from the image. The tick has to get through this without a reading to
        // compare, and the relay stays off.
        m.Tick();                                                     // a relay source without a channel
        QVERIFY(!m.RelayOn(0));
    }

    // An image's communication settings are stored; at a restart the module
    // takes them as a written address would be taken: the low byte.
    void addressWordTakesEffectAtRestart()
    {
        ModuleConfig c;
        c.image = {{reg::StationAddress, 0x012C}};
        ModuleModel m(c, [] { return qint64(0); });
        QCOMPARE(m.ActiveAddress(), quint8(1));
        // The active address becomes 0x012C & 0xFF = 0x2C, which is 44. The register keeps the
        // full word, as the last check shows.
        m.PowerCycle();
        QCOMPARE(m.ActiveAddress(), quint8(0x2C));
        QCOMPARE(ReadValues(m, 0x2C, reg::StationAddress, 1), QVector<quint16>{0x012C});
    }

    // Several modules from one image: each holds it, the hardware IDs count up from the image's.
    void severalModulesShareTheImage()
    {
        ModuleConfig c;
        c.image = {{reg::HardwareId, 500}, {Indexed16(reg::KValue, 0), 1234}};
        // The default address 1 comes first and the list adds 5 and 9, hence three modules with
        // the IDs 500, 501 and 502.
        ModuleLine line(c, {5, 9}, [] { return qint64(0); });
        QCOMPARE(line.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            ModuleModel &m = line.Module(i);
            QCOMPARE(ReadValues(m, m.ActiveAddress(), reg::HardwareId, 1), QVector<quint16>{quint16(500 + i)});
            QCOMPARE(ReadValues(m, m.ActiveAddress(), reg::KValue, 1), QVector<quint16>{1234});
        }
    }

    void loadsAFile()
    {
        QTemporaryDir dir;
        const QString path = WriteFile(dir, QStringLiteral("m.img"), "0x05F0 0\n");
        QString error;
        const std::optional<RegisterImage> image = LoadImage(path, &error);
        QVERIFY2(image, qPrintable(error));
        // The parentheses keep the macro from splitting its arguments at the comma inside the
        // braces.
        QCOMPARE(*image, (RegisterImage{{reg::BValue, 0}}));
    }

    void refusesFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << "no such file";
        QTest::newRow("directory") << "directory" << "not a regular file";
        QTest::newRow("fifo") << "fifo" << "not a regular file";
        QTest::newRow("device") << "device" << "not a regular file";
        QTest::newRow("too large") << "large" << "larger than 64 KiB";
        QTest::newRow("bad line") << "bad" << "bad.img line 2: 0x0034 is not a register";
    }
    void refusesFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Nothing creates this file, so the path serves the "missing" row as it is; the other
        // kinds replace it.
        QString path = dir.filePath(QStringLiteral("none.img"));
        if (kind == "directory")
            path = dir.path();
        if (kind == "fifo") {
            path = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        // Reading this device never reaches an end, so it has to be turned away by its type before
        // its content is read.
        if (kind == "device")
            path = QStringLiteral("/dev/zero");
        // One byte over the limit, and all '#': as text it would be a single valid comment, so
        // only the size can cause the refusal.
        if (kind == "large")
            path = WriteFile(dir, QStringLiteral("large.img"), QByteArray(kMaxImageBytes + 1, '#'));
        if (kind == "bad")
            path = WriteFile(dir, QStringLiteral("bad.img"), "0x001E 1\n0x0034 1\n");
        QString error;
        // Opening a FIFO for reading waits for a writer, and there is none here; a loader that
        // opened first and checked later would hang the test.
        QVERIFY(!LoadImage(path, &error)); // returns at once: a FIFO is never opened
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(error.startsWith(path), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestImage)
#include "test_image.moc"
