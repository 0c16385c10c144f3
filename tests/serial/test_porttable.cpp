// Port numbers to devices: CORVANE_PORTS and the natural order of host ports.
#include "serial/porttable.h"
#include "serial/porttable_p.h"

#include <QSerialPortInfo>
#include <QTest>

// Checks how a colon-separated CORVANE_PORTS value turns into numbered device paths, how port
// names are sorted and how COM names map to numbers. The parsing, sorting and name tests call
// their functions directly. The table tests set the variable, call ReloadPortTable and then read
// PortTable and PortPath. Variable and table are shared by the whole process, so cleanup resets
// both after each test or data row.
class TestPortTable : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void parsePortList_data();
    void parsePortList();
    void naturalOrder_data();
    void naturalOrder();
    void orderIsStrictWeak();
    void tableFromEnvironment_data();
    void tableFromEnvironment();
    void emptyVariableMeansTheHostPorts();
    void tableStaysUntilReloaded();
    void portNames_data();
    void portNames();
};

// Unset first, then reload: the other way round the table would be rebuilt from the old value and
// leak into the next test.
void TestPortTable::cleanup()
{
    qunsetenv("CORVANE_PORTS");
    ReloadPortTable();
}

void TestPortTable::parsePortList_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one") << "/dev/ttyUSB0" << QStringList{"/dev/ttyUSB0"};
    QTest::newRow("two in the given order") << "/dev/pts/7:/dev/ttyS0"
                                            << QStringList{"/dev/pts/7", "/dev/ttyS0"};
    // An entry's position is its port number. Dropping the empty piece would turn /dev/ttyS2 from
    // port 3 into port 2.
    QTest::newRow("empty piece keeps later numbers") << "/dev/ttyS0::/dev/ttyS2"
                                                     << QStringList{"/dev/ttyS0", "", "/dev/ttyS2"};
    QTest::newRow("leading empty piece") << ":/dev/ttyACM0" << QStringList{"", "/dev/ttyACM0"};
    QTest::newRow("trailing colon") << "/dev/ttyS0:" << QStringList{"/dev/ttyS0", ""};
    QTest::newRow("blanks belong to the name") << "/tmp/my port" << QStringList{"/tmp/my port"};
    QStringList many;
    for (int i = 0; i < 130; ++i)
        many.append(QStringLiteral("/dev/p%1").arg(i));
    // The loop makes 130 names, p0 to p129; p0 to p99 must survive, in their order.
    QTest::newRow("cut to 100") << many.join(':') << many.mid(0, 100);
}

void TestPortTable::parsePortList()
{
    QFETCH(QString, value);
    QFETCH(QStringList, entries);
    QCOMPARE(ParsePortList(value), entries);
}

void TestPortTable::naturalOrder_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("sorted");
    // As text ttyS10 would come before ttyS2, because '1' is less than '2'; the digits have to be
    // compared as the numbers 10 and 2.
    QTest::newRow("numbers, not text") << QStringList{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyS1"}
                                       << QStringList{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10"};
    // ttyUSB has to come before ttyACM although the alphabet says otherwise, so this row fails if
    // the family rank is lost.
    QTest::newRow("families ranked")
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyS3", "/dev/ttyUSB0", "/dev/ttyAMA0"}
        << QStringList{"/dev/ttyS3", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyAMA0"};
    QTest::newRow("the rest alphabetically, then by number")
        << QStringList{"/dev/ttyXRUSB0", "/dev/rfcomm1", "/dev/ttyAMA10", "/dev/ttyAMA9"}
        << QStringList{"/dev/rfcomm1", "/dev/ttyAMA9", "/dev/ttyAMA10", "/dev/ttyXRUSB0"};
    QTest::newRow("no number before numbers") << QStringList{"/dev/ttyS1", "/dev/ttyS"}
                                              << QStringList{"/dev/ttyS", "/dev/ttyS1"};
    // 010 counts as 10 and follows 9; compared as text, its leading '0' would put it first.
    QTest::newRow("leading zeros") << QStringList{"/dev/ttyS010", "/dev/ttyS9"}
                                   << QStringList{"/dev/ttyS9", "/dev/ttyS010"};
    // Both values exceed the unsigned 64-bit maximum, about 1.8e19, so the order can't rest on
    // converting them. The one with more digits is the larger, though as text its '1' would sort
    // before '9'.
    QTest::newRow("numbers too long for any integer")
        << QStringList{"/dev/ttyS100000000000000000000", "/dev/ttyS99999999999999999999"}
        << QStringList{"/dev/ttyS99999999999999999999", "/dev/ttyS100000000000000000000"};
    // Comparing whole paths would put /a first; the ttyS family outranks ttyUSB whatever the
    // folder.
    QTest::newRow("family is the file name, not the folder")
        << QStringList{"/a/ttyUSB0", "/z/ttyS5"} << QStringList{"/z/ttyS5", "/a/ttyUSB0"};
    // If ttySAC0 were taken for a ttyS name, its number 0 would put it before ttyS20.
    QTest::newRow("ttyS is not a prefix of ttySAC") << QStringList{"/dev/ttySAC0", "/dev/ttyS20"}
                                                    << QStringList{"/dev/ttyS20", "/dev/ttySAC0"};
    // Family and number tie here, so the full path decides and the result doesn't depend on the
    // input order.
    QTest::newRow("same name in two folders") << QStringList{"/y/ttyS0", "/x/ttyS0"}
                                              << QStringList{"/x/ttyS0", "/y/ttyS0"};
    QTest::newRow("macOS names") << QStringList{"/dev/cu.usbserial-1420", "/dev/cu.usbserial-110"}
                                 << QStringList{"/dev/cu.usbserial-110", "/dev/cu.usbserial-1420"};
    QTest::newRow("empty list") << QStringList{} << QStringList{};
}

void TestPortTable::naturalOrder()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, sorted);
    QCOMPARE(SortPortNames(given), sorted);
}

// Compares each of the 11 names with itself and with the whole list in both directions. The list
// mixes near ties, such as ttyS0 and ttyS00, with an empty name and a bare folder. Two names where
// neither is less pass as equivalent.
void TestPortTable::orderIsStrictWeak()
{
    // std::sort needs this; a broken order shows as a pair that is "less" both ways.
    const QStringList names{"/dev/ttyS0", "/dev/ttyS00", "/dev/ttyS", "/dev/ttyUSB0", "/x/ttyS0",
                            "/dev/ttyACM3", "/dev/pts/4", "", "/dev/", "ttyS2", "/dev/ttyS2"};
    for (const QString &a : names) {
        QVERIFY2(!PortNameLess(a, a), qPrintable(a));
        for (const QString &b : names)
            QVERIFY2(!(PortNameLess(a, b) && PortNameLess(b, a)), qPrintable(a + " / " + b));
    }
}

void TestPortTable::tableFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    const QByteArray two("/dev/pts/3:/dev/ttyUSB0");
    QTest::newRow("port 1") << two << 1 << "/dev/pts/3";
    QTest::newRow("port 2") << two << 2 << "/dev/ttyUSB0";
    // Port numbers start at 1, so with two entries 3, 0, -4 and 101 all lie outside the table and
    // must give an empty path instead of a wrong device.
    QTest::newRow("beyond the list") << two << 3 << QString();
    QTest::newRow("port 0") << two << 0 << QString();
    QTest::newRow("negative") << two << -4 << QString();
    QTest::newRow("101") << two << 101 << QString();
    QTest::newRow("empty piece") << QByteArray(":/dev/pts/9") << 1 << QString();
    QTest::newRow("after the empty piece") << QByteArray(":/dev/pts/9") << 2 << "/dev/pts/9";
}

void TestPortTable::tableFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);
    QFETCH(QString, path);
    qputenv("CORVANE_PORTS", value);
    ReloadPortTable();
    QCOMPARE(PortPath(port), path);
    // The whole table must match what the parser makes of the same bytes, not just the one port
    // looked up.
    QCOMPARE(PortTable(), ParsePortList(QString::fromLocal8Bit(value)));
}

// The expected list is built from the ports of the machine running the test, so it also holds
// where there are none. A device plugged in or removed between the reload and this enumeration
// would make the two differ.
void TestPortTable::emptyVariableMeansTheHostPorts()
{
    qputenv("CORVANE_PORTS", "");
    ReloadPortTable();
    QStringList host;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        host.append(info.systemLocation());
    QCOMPARE(PortTable(), SortPortNames(host).mid(0, kPortTableSize));
    // Unlike a list from the variable, a table of host ports has no gaps.
    QVERIFY(!PortTable().contains(QString()));
}

void TestPortTable::tableStaysUntilReloaded()
{
    qputenv("CORVANE_PORTS", "/dev/a:/dev/b");
    ReloadPortTable();
    qputenv("CORVANE_PORTS", "/dev/c");
    // The new value must not show yet: lookups use the table from the last reload, still with both
    // old entries.
    QCOMPARE(PortPath(1), QStringLiteral("/dev/a"));
    QCOMPARE(PortTable().size(), 2);
    ReloadPortTable();
    QCOMPARE(PortPath(1), QStringLiteral("/dev/c"));
    // A reload replaces the table instead of merging into it, so the old second entry is gone.
    QCOMPARE(PortPath(2), QString());
}

// A port's name and its number, both ways; the windows' lists hold only the
// names PortName builds, a command line may write them in small letters.
void TestPortTable::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exact");    // -1: no port name
    QTest::addColumn<int>("anyCase");  // -1: no port name in any case
    QTest::newRow("COM1") << "COM1" << 1 << 1;
    QTest::newRow("COM12") << "COM12" << 12 << 12;
    QTest::newRow("COM100") << "COM100" << 100 << 100;
    QTest::newRow("leading zero") << "COM007" << 7 << 7;
    QTest::newRow("small letters") << "com3" << -1 << 3;
    QTest::newRow("mixed letters") << "Com3" << -1 << 3;
    QTest::newRow("COM alone") << "COM" << -1 << -1;
    QTest::newRow("four digits") << "COM1000" << -1 << -1;
    QTest::newRow("sign") << "COM-1" << -1 << -1;
    QTest::newRow("plus") << "COM+1" << -1 << -1;
    QTest::newRow("blank") << "COM 1" << -1 << -1;
    QTest::newRow("trailing blank") << "COM1 " << -1 << -1;
    // U+FF11 is a full-width 1, which Unicode classes as a digit; only ASCII digits may count.
    QTest::newRow("wide digit") << QStringLiteral("COM\uFF11") << -1 << -1;
    QTest::newRow("device path") << "/dev/ttyUSB0" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TestPortTable::portNames()
{
    QFETCH(QString, name);
    QFETCH(int, exact);
    QFETCH(int, anyCase);
    // The lookup yields no value for a bad name; -1 stands for that in the data rows.
    QCOMPARE(PortNumberOfName(name).value_or(-1), exact);
    QCOMPARE(PortNumberOfName(name, Qt::CaseInsensitive).value_or(-1), anyCase);
    // The way back is checked only for exact names. COM007 is left out because the number 7
    // doesn't keep the zeros, so PortName can't rebuild that spelling.
    if (exact > 0 && !name.contains(QLatin1String("COM0")))
        QCOMPARE(PortName(exact), name);
}

QTEST_GUILESS_MAIN(TestPortTable)
#include "test_porttable.moc"
