// Writes that change the module as a whole, from the window to corvane-sim
// over a pty: its line settings and address (in force after the restart
// button), the communication reset in and outside the power-up window, and a
// relay switched by hand. Every test starts its own module.
#include "support/mbpoll.h"
#include "support/simprocess.h"
#include "support/windowharness.h"
#include "writecheck.h"

#include <QComboBox>
#include <QMap>
#include <QtTest>

#include <csignal>
#include <memory>

using e2e::kReceived;
using e2e::kSent;
using e2e::SimProcess;
using e2e::WindowHarness;

namespace {

const QString kResetDone = QStringLiteral("复位成功");

QStringList Args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromLatin1(a);
    return out;
}

} // namespace

class E2eWritesModule : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<WindowHarness> m_h;

    WindowHarness &h() { return *m_h; }
    SimProcess &sim() { return *m_sim; }

    // A freshly powered module with these options, and the window on its pty.
    bool start(const QStringList &args)
    {
        m_sim = std::make_unique<SimProcess>(e2e::SimulatorProgram(), args);
        if (!m_sim->start()) {
            qWarning("%s", qPrintable(m_sim->error()));
            return false;
        }
        m_h = std::make_unique<WindowHarness>(QStringList{m_sim->path()});
        return true;
    }

    bool logged(const QString &line, int timeoutMs = 2000)
    {
        return h().waitUntil([&] { return sim().output().contains(line); }, timeoutMs);
    }

    // A read that the module must not answer: sent, and nothing received.
    bool unanswered(const QString &button)
    {
        const int before = h().received();
        if (!h().click(button))
            return false;
        h().settle(1200);
        return h().received() == before;
    }

private slots:
    void cleanup()
    {
        if (m_h && QTest::currentTestFailed())
            qWarning("monitor:\n%s", qPrintable(h().monitor()));
        if (m_sim && QTest::currentTestFailed())
            qWarning("simulator log:\n%s", qPrintable(sim().output().right(4000)));
        m_h.reset();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
    }

    // The four line settings go to the module at its present settings; they
    // hold once the restart button has restarted it, and the window reaches
    // it again after the port is reopened the same way.
    void lineSettingsAfterRestart()
    {
        QVERIFY(start({}));
        QVERIFY(h().open(1, 9600));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QString why;

        h().setText(QStringLiteral("fhGPRSaddr"), QStringLiteral("7"));
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command21"), &why), qPrintable(why));
        h().select(QStringLiteral("bt"), h().list(QStringLiteral("bt"))->findText(QStringLiteral("19200")));
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command6"), &why), qPrintable(why));
        // Odd parity and two stop bits carry over a pty; the module checks them.
        h().select(QStringLiteral("usart_PS"), h().list(QStringLiteral("usart_PS"))->findText(QStringLiteral("ODD")));
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command60"), &why), qPrintable(why));
        h().select(QStringLiteral("usart_stop"), h().list(QStringLiteral("usart_stop"))->findText(QStringLiteral("2.0")));
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command64"), &why), qPrintable(why));
        QCOMPARE(h().frames(kSent).mid(0, 4),
                 (QStringList{QStringLiteral("01 06 00 1E 00 07 A8 0E"), QStringLiteral("01 06 00 1F 00 06 38 0E"),
                              QStringLiteral("01 06 00 23 00 01 B9 C0"), QStringLiteral("01 06 00 22 00 02 A8 01")}));

        // The writes leave the window's own side of the line alone.
        QCOMPARE(h().text(QStringLiteral("Slaveaddr")), QStringLiteral("1"));
        QCOMPARE(h().entry(QStringLiteral("Combt")), QStringLiteral("9600"));

        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command38"), &why), qPrintable(why));
        QVERIFY2(logged(QStringLiteral("restart command: now 19200")), "the module did not restart at 19200");
        // At the old settings nobody answers any more.
        QVERIFY(unanswered(QStringLiteral("Command20")));

        h().close();
        QVERIFY(h().open(1, 19200, 1, 1));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
        h().setText(QStringLiteral("fhGPRSaddr"), QString());
        h().select(QStringLiteral("bt"), 0);
        QVERIFY2(h().exchange(QStringLiteral("Command20")), qPrintable(h().monitor()));
        QVERIFY(h().frames(kSent).last().startsWith(QStringLiteral("07 03 00 1E 00 01 ")));
        QCOMPARE(h().text(QStringLiteral("fhGPRSaddr")), QStringLiteral("7"));
        QVERIFY2(h().exchange(QStringLiteral("Command7")), qPrintable(h().monitor()));
        QCOMPARE(h().entry(QStringLiteral("bt")), QStringLiteral("19200"));
        QVERIFY2(h().exchange(QStringLiteral("Command55")), qPrintable(h().monitor()));
        QCOMPARE(h().entry(QStringLiteral("usart_PS")), QStringLiteral("ODD"));
        QVERIFY2(h().exchange(QStringLiteral("Command65")), qPrintable(h().monitor()));
        QCOMPARE(h().entry(QStringLiteral("usart_stop")), QStringLiteral("2.0"));
        QVERIFY2(h().messages.isEmpty(), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
    }

    // Just powered up, a module at other settings takes the communication
    // reset sent at 9600 8N1 and says so; afterwards it is at 9600, station 1.
    void commResetAtPowerUp_data()
    {
        QTest::addColumn<QString>("station"); // the address box
        QTest::newRow("station 00") << "0";
        QTest::newRow("the module's station") << "9";
    }
    void commResetAtPowerUp()
    {
        QFETCH(QString, station);
        // Baud rate and stop bits differ from 9600 8N1. (Not odd parity: the module
        // sets its pty to its own settings at start, and a client that asks for
        // no parity leaves PARODD set, which the module takes for odd.)
        QVERIFY(start(Args({"--baud", "19200", "--stop", "2", "--address", "9"})));
        QVERIFY(h().open(1, 9600));
        h().setText(QStringLiteral("Slaveaddr"), station);

        QVERIFY2(h().exchange(QStringLiteral("Command83")), "no echo within the power-up window");
        QCOMPARE(h().messageTexts(), QStringList{kResetDone});
        QCOMPARE(h().messages.first().icon, QMessageBox::NoIcon);
        QVERIFY(h().frames(kSent).last().startsWith(QStringLiteral("%1 06 01 09 A5 5A ").arg(station.toInt(), 2, 10, QLatin1Char('0'))));

        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        h().setText(QStringLiteral("fhGPRSaddr"), QString());
        QVERIFY2(h().exchange(QStringLiteral("Command20")), "the module does not answer station 1 at 9600 8N1");
        QCOMPARE(h().text(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"));
        QVERIFY2(h().exchange(QStringLiteral("Command7")), qPrintable(h().monitor()));
        QCOMPARE(h().entry(QStringLiteral("bt")), QStringLiteral("9600"));
        QCOMPARE(h().messageTexts(), QStringList{kResetDone});
    }

    // Later than 2 s after power-up the module refuses the reset (exception
    // 04) and nothing is shown; a power cycle opens the window again.
    void commResetOutsideWindowThenPowerCycle()
    {
        QVERIFY(start(Args({"--address", "5"})));
        QVERIFY(h().open(1, 9600));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("5"));
        h().settle(2300);

        QVERIFY2(h().exchange(QStringLiteral("Command83")), "the module did not answer the late reset");
        QVERIFY2(h().frames(kReceived).last().startsWith(QStringLiteral("05 86 04 ")), qPrintable(h().monitor()));
        QVERIFY2(h().messages.isEmpty(), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
        h().setText(QStringLiteral("fhGPRSaddr"), QString());
        QVERIFY2(h().exchange(QStringLiteral("Command20")), qPrintable(h().monitor()));
        QCOMPARE(h().text(QStringLiteral("fhGPRSaddr")), QStringLiteral("5"));

        QCOMPARE(::kill(pid_t(sim().pid()), SIGHUP), 0);
        QVERIFY2(logged(QStringLiteral("power cycle: now")), "no power cycle");
        QVERIFY2(h().exchange(QStringLiteral("Command83")), "no echo after the power cycle");
        QCOMPARE(h().messageTexts(), QStringList{kResetDone});
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        h().setText(QStringLiteral("fhGPRSaddr"), QString());
        QVERIFY2(h().exchange(QStringLiteral("Command20")), qPrintable(h().monitor()));
        QCOMPARE(h().text(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"));
    }

    // RY1 on remote control, switched on and off by hand: the module's relay
    // follows (its log records every change of a relay output, the only place
    // the output can be seen), and a master of its own reads the source back
    // once the window has let go of the line.
    void relayByHand()
    {
        QVERIFY(start({}));
        QVERIFY(h().open(1, 9600));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        h().select(QStringLiteral("DACch"), 0);
        QString why;

        h().select(QStringLiteral("DACOUT_Type1"), 0); // 远程控制
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command47"), &why), qPrintable(why));
        h().settle(300); // the module's periodic relay update
        QVERIFY2(!sim().output().contains(QStringLiteral("relay RY1 on")), "RY1 on before the switch");

        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command36"), &why), qPrintable(why));
        QCOMPARE(h().frames(kSent).last(), QStringLiteral("01 06 03 D4 00 01 08 76"));
        QVERIFY2(logged(QStringLiteral("relay RY1 on")), "RY1 did not switch on");
        QVERIFY2(!sim().output().contains(QStringLiteral("relay RY1 off")), "RY1 switched off again");

        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command39"), &why), qPrintable(why));
        QCOMPARE(h().frames(kSent).last(), QStringLiteral("01 06 03 D4 00 00 C9 B6"));
        QVERIFY2(logged(QStringLiteral("relay RY1 off")), "RY1 did not switch off");
        QVERIFY2(h().messages.isEmpty(), qPrintable(h().messageTexts().join(QLatin1Char('|'))));

        h().close();
        const QMap<int, int> source = e2e::MbpollRead(sim().path(), 1, 0x0398, 2, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        QCOMPARE(source.value(0x0398), 0); // RY1: remote control
        QCOMPARE(source.value(0x0399), 4); // RY2 untouched: CH4
    }
};

QTEST_MAIN(E2eWritesModule)
#include "test_e2e_writes_module.moc"
