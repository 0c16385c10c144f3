// Scans on the live window over real ptys, one simulated module a row: it is
// found at its own rate, the baud list takes that rate when it has it, and a
// port whose device does not exist costs one attempt.
#include "scanrig.h"
#include "support/simprocess.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace e2e;

class E2eAutodetectRates : public QObject {
    Q_OBJECT

private slots:
    void findsTheModule_data()
    {
        QTest::addColumn<int>("moduleRate");
        QTest::addColumn<bool>("missingFirst"); // COM1 names a device that does not exist
        QTest::addColumn<QString>("rate");      // Combt afterwards; it is "9600" before

        QTest::newRow("115200 on COM1") << 115200 << false << "115200";
        QTest::newRow("600 leaves the baud list") << 600 << false << "9600";
        QTest::newRow("missing COM1, 2400 on COM2") << 2400 << true << "2400";
    }

    void findsTheModule()
    {
        QFETCH(int, moduleRate);
        QFETCH(bool, missingFirst);
        QFETCH(QString, rate);

        SimProcess sim(SimulatorProgram(), {QStringLiteral("--baud"), QString::number(moduleRate)});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QStringList devices{sim.path()};
        if (missingFirst)
            devices.prepend(QStringLiteral("/nonexistent/corvane-no-such-tty"));
        const int port = int(devices.size());
        WindowHarness h(devices);
        // The list holds only ports that opened: a missing COM1 leaves COM2
        // at position 0.
        QCOMPARE(h.list(QStringLiteral("ComboPort"))->count(), 1);
        QCOMPARE(h.list(QStringLiteral("ComboPort"))->itemText(0), QStringLiteral("COM%1").arg(port));
        // Nothing selected: what the scan selects is its own doing.
        h.select(QStringLiteral("ComboPort"), -1);
        h.select(QStringLiteral("Combt"), 5); // "9600"

        const qint64 ms = scan::run(h, 40000);
        QVERIFY2(ms >= 0, qPrintable(h.monitor().right(2000)));
        qInfo("scan took %lld ms", static_cast<long long>(ms));

        QCOMPARE(h.entry(QStringLiteral("ComboPort")), QStringLiteral("COM%1").arg(port));
        QCOMPARE(h.entry(QStringLiteral("Combt")), rate);

        const QStringList lines = h.monitor().split(QStringLiteral("\r\n"));
        const QString hex = scan::receivedHex(lines);
        QVERIFY2(scan::isProbeAnswer(hex), qPrintable(hex));
        QStringList expected{scan::kIntro};
        if (missingFirst)
            expected += scan::absent(1);
        expected += scan::upTo(port, moduleRate) + scan::answerTail(port, moduleRate, hex);
        QCOMPARE(lines, expected);

        QVERIFY(!h.window().oComm->PortOpen());
        QVERIFY(h.button(QStringLiteral("Command1"))->isEnabled());
        QVERIFY(h.messages.isEmpty());
    }
};

QTEST_MAIN(E2eAutodetectRates)
#include "test_e2e_autodetect_rates.moc"
