// The two values kept between runs when the store holds something the window
// never wrote, or cannot be read: the window opens, selects nothing for a
// value it cannot use, and the next opening of a port saves both values again
// without losing the rest of the store. The store is an INI file written byte
// by byte as a hand edit, a damaged disk or another program would leave it.
#include "windowharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three ports: positions 0 (COM1), 1 (COM3) and 2 (COM12).
const QSet<int> kPorts{1, 3, 12};

// key = value lines of one section of the INI file as it is on disk, read
// without QSettings, which keeps a copy of the file inside the process.
QHash<QString, QString> SectionOnDisk(const QString &path, const QString &section)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool inside = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inside = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inside && eq > 0)
            out.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A line "key=value", or nothing for a null value (the key is missing).
QByteArray Line(const char *key, const QByteArray &value)
{
    if (value.isNull())
        return {};
    return QByteArray(key) + '=' + value + '\n';
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

    // Opens COM3 at 9600 and closes it again; the store should then hold
    // positions 1 and 5, and a new window should select them.
    void openCom3At9600AndCheckSaved(WindowHarness &h, bool keepsOther)
    {
        h.open(1, 5);
        QVERIFY(h.w->oComm->PortOpen());
        QCOMPARE(h.sio.callsOf(QStringLiteral("sio_open")).last().args.value(0), qint64(3));
        h.button("cmdClosePort")->click();
        QVERIFY(!h.w->oComm->PortOpen());

        const QHash<QString, QString> config = SectionOnDisk(h.iniPath(), QStringLiteral("Config"));
        QCOMPARE(config.value(QStringLiteral("ComPort")), QStringLiteral("1"));
        QCOMPARE(config.value(QStringLiteral("Baudrate")), QStringLiteral("5"));
        if (keepsOther)
            QCOMPARE(SectionOnDisk(h.iniPath(), QStringLiteral("Other")).value(QStringLiteral("keep")),
                     QStringLiteral("yes"));

        h.w.reset();
        h.load();
        QCOMPARE(h.list("ComboPort")->currentText(), QStringLiteral("COM3"));
        QCOMPARE(h.list("Combt")->currentText(), QStringLiteral("9600"));
    }

private slots:
    void storedValueThenSave_data()
    {
        QTest::addColumn<QByteArray>("comPort");   // the value's text in the file; null: no key
        QTest::addColumn<QByteArray>("baudrate");
        QTest::addColumn<int>("portPos");          // what the window selects at load
        QTest::addColumn<int>("combtPos");

        // Non-numeric
        QTest::newRow("letters") << QByteArray("abc") << QByteArray("x") << -1 << -1;
        QTest::newRow("full-width digits") << QByteArray("１") << QByteArray("５") << -1 << -1;
        QTest::newRow("hex") << QByteArray("0x1") << QByteArray("0x5") << -1 << -1;
        QTest::newRow("exponent") << QByteArray("1e0") << QByteArray("5e0") << -1 << -1;
        QTest::newRow("decimals") << QByteArray("1.0") << QByteArray("5.5") << -1 << -1;
        QTest::newRow("empty value") << QByteArray("") << QByteArray("") << -1 << -1;
        QTest::newRow("blank inside") << QByteArray("1 2") << QByteArray("5 5") << -1 << -1;
        QTest::newRow("invalid variant") << QByteArray("@Invalid()") << QByteArray("@Invalid()") << -1 << -1;
        // An INI value with a comma is a list of texts, no number.
        QTest::newRow("comma list") << QByteArray("1,2") << QByteArray("5,6") << -1 << -1;
        QTest::newRow("control bytes") << QByteArray("\x01\x7f", 2) << QByteArray("\xff\xfe", 2) << -1 << -1;
        // Negative
        QTest::newRow("-1") << QByteArray("-1") << QByteArray("-1") << -1 << -1;
        QTest::newRow("-2^31") << QByteArray("-2147483648") << QByteArray("-2147483648") << -1 << -1;
        QTest::newRow("-2^31-1") << QByteArray("-2147483649") << QByteArray("-2147483649") << -1 << -1;
        // Huge
        QTest::newRow("2^31-1") << QByteArray("2147483647") << QByteArray("2147483647") << -1 << -1;
        QTest::newRow("2^31") << QByteArray("2147483648") << QByteArray("2147483648") << -1 << -1;
        // 2^32 + 1 and 2^64 + 5: their low bits name a valid position.
        QTest::newRow("2^32+1") << QByteArray("4294967297") << QByteArray("4294967301") << -1 << -1;
        QTest::newRow("2^64+5") << QByteArray("18446744073709551621") << QByteArray("18446744073709551621") << -1 << -1;
        QTest::newRow("1000 digits") << QByteArray(1000, '9') << QByteArray(1000, '1') << -1 << -1;
        // Typed values in Qt's own notation (type id, then the value, high
        // byte first), as a native store hands them over: an int, and a 64-bit
        // number beyond 32 bits whose low bits (1 and 5) name valid positions.
        QTest::newRow("typed int") << QByteArray(R"x(@Variant(\0\0\0\x2\0\0\0\x2))x")
                                   << QByteArray(R"x(@Variant(\0\0\0\x2\0\0\0\v))x") << 2 << 11;
        QTest::newRow("typed int -1") << QByteArray(R"x(@Variant(\0\0\0\x2\xff\xff\xff\xff))x")
                                      << QByteArray(R"x(@Variant(\0\0\0\x2\xff\xff\xff\xff))x") << -1 << -1;
        QTest::newRow("typed 64-bit beyond 32 bits")
            << QByteArray(R"x(@Variant(\0\0\0\x4\0\0\x1\0\0\0\0\x1))x")
            << QByteArray(R"x(@Variant(\0\0\0\x4\0\0\x1\0\0\0\0\x5))x") << -1 << -1;
        // Forms that are whole numbers after all.
        QTest::newRow("quoted") << QByteArray("\"1\"") << QByteArray("\"5\"") << 1 << 5;
        QTest::newRow("blanks around") << QByteArray("  1  ") << QByteArray("\t5") << 1 << 5;
        QTest::newRow("leading zeros, sign") << QByteArray("+01") << QByteArray("-0") << 1 << 0;
        QTest::newRow("keys missing") << QByteArray() << QByteArray() << 0 << 0;
    }
    void storedValueThenSave()
    {
        QFETCH(QByteArray, comPort);
        QFETCH(QByteArray, baudrate);
        QFETCH(int, portPos);
        QFETCH(int, combtPos);

        WindowHarness h(kPorts);
        QVERIFY(h.dir.isValid());
        QVERIFY(WriteFile(h.iniPath(), "[Other]\nkeep=yes\n\n[Config]\n" + Line("ComPort", comPort)
                                           + Line("Baudrate", baudrate)));
        h.load();
        QCOMPARE(h.list("ComboPort")->currentIndex(), portPos);
        QCOMPARE(h.list("Combt")->currentIndex(), combtPos);
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.list("ComboPort")->count(), 3);

        openCom3At9600AndCheckSaved(h, true);
        QVERIFY(h.messages.isEmpty());
    }

    // A damaged file: stray bytes, a section header that never closes, and an
    // unterminated quote that runs over the next line, so that the Baudrate
    // line becomes part of the ComPort value.
    void damagedStore()
    {
        WindowHarness h(kPorts);
        QVERIFY(WriteFile(h.iniPath(), QByteArray("\x00\xff[Con\nfig]]\n=\n\\x\n[Config]\nComPort=\"2\nBaudrate=5\n", 42)
                                           + "[Other\n"));
        h.load();
        QCOMPARE(h.list("ComboPort")->currentIndex(), -1); // "2", a line break, "Baudrate=5"
        QCOMPARE(h.list("Combt")->currentIndex(), 0);      // no Baudrate key left: as on a first run
        QVERIFY(h.messages.isEmpty());
        openCom3At9600AndCheckSaved(h, false);
    }

    // Every byte value in the file: whatever the parser makes of it, the
    // window opens with a position of its lists or none, and saves.
    void storeOfAllByteValues()
    {
        WindowHarness h(kPorts);
        QByteArray junk;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 256; ++i)
                junk += char((i * 37 + round * 11) & 0xFF);
        }
        QVERIFY(WriteFile(h.iniPath(), junk + "\n[Config]\nComPort=" + junk + "\nBaudrate=" + junk + "\n"));
        h.load();
        QVERIFY(h.list("ComboPort")->currentIndex() >= -1 && h.list("ComboPort")->currentIndex() < 3);
        QVERIFY(h.list("Combt")->currentIndex() >= -1 && h.list("Combt")->currentIndex() < 12);
        QVERIFY(h.messages.isEmpty());
        openCom3At9600AndCheckSaved(h, false);
    }

    // A store that cannot be read. Nothing is known of the saved values, so
    // the window opens as on a first run; opening a port works whether or not
    // the values can be written, and nothing that stands in the store's place
    // is removed.
    void unreadableStore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writable"); // the save can replace what is there
        QTest::newRow("directory in its place") << "directory" << false;
        QTest::newRow("symlink loop") << "loop" << true;
        QTest::newRow("link into a missing folder") << "dangling" << false;
        QTest::newRow("no read permission") << "unreadable" << true;
    }
    void unreadableStore()
    {
        QFETCH(QString, kind);
        QFETCH(bool, writable);

        WindowHarness h(kPorts);
        const QString ini = h.iniPath();
        const QString missingFolder = h.dir.filePath(QStringLiteral("gone"));
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(ini));
            QVERIFY(WriteFile(ini + QStringLiteral("/inside"), "kept"));
        } else if (kind == QLatin1String("loop")) {
            QVERIFY(QFile::link(ini, ini));
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(missingFolder + QStringLiteral("/corvane.ini"), ini));
        } else {
            // Permissions do not stop root from reading.
            if (::geteuid() == 0)
                QSKIP("running as root, which reads a file without read permission");
            QVERIFY(WriteFile(ini, "[Config]\nComPort=2\nBaudrate=11\n"));
            QVERIFY(::chmod(QFile::encodeName(ini).constData(), S_IWUSR) == 0);
        }

        h.load();
        QCOMPARE(h.list("ComboPort")->currentIndex(), 0);
        QCOMPARE(h.list("Combt")->currentIndex(), 0);
        QVERIFY(h.messages.isEmpty());

        h.open(1, 5);
        QVERIFY(h.w->oComm->PortOpen());
        QVERIFY(h.messages.isEmpty());
        h.button("cmdClosePort")->click();

        if (kind == QLatin1String("unreadable"))
            QVERIFY(::chmod(QFile::encodeName(ini).constData(), S_IRUSR | S_IWUSR) == 0);
        if (writable) {
            const QHash<QString, QString> config = SectionOnDisk(ini, QStringLiteral("Config"));
            QCOMPARE(config.value(QStringLiteral("ComPort")), QStringLiteral("1"));
            QCOMPARE(config.value(QStringLiteral("Baudrate")), QStringLiteral("5"));
            return;
        }

        // Not writable: what stands there is left as it was ...
        if (kind == QLatin1String("directory")) {
            QVERIFY(QFileInfo(ini).isDir());
            QVERIFY(QFileInfo::exists(ini + QStringLiteral("/inside")));
            QVERIFY(QDir(ini).removeRecursively());
        } else {
            QVERIFY(QFileInfo(ini).isSymLink());
            QVERIFY(QDir().mkpath(missingFolder));
        }
        // ... and once the way is clear, the next opening saves.
        h.w.reset();
        h.load();
        openCom3At9600AndCheckSaved(h, false);
    }
};

QTEST_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
