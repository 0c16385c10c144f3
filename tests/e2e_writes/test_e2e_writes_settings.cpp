// Channel and relay settings written from the window to corvane-sim over a
// pty, then read back through the window's own read buttons: the box or list
// shows what was written. Each row gets a freshly started module, and reads
// the setting first, so that a write that never landed cannot pass on the
// module's default.
#include "support/simprocess.h"
#include "support/windowharness.h"
#include "writecheck.h"

#include <QComboBox>
#include <QtTest>
#include <memory>

using e2e::SimProcess;
using e2e::WindowHarness;

namespace {

const QString kCHx = QStringLiteral("CHx");
const QString kDACch = QStringLiteral("DACch");

} // namespace

class E2eWritesSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<WindowHarness> m_h;

    WindowHarness &h() { return *m_h; }

    bool isList(const QString &name) const { return m_h->window().findChild<QComboBox *>(name) != nullptr; }

    // What the control shows: a box's text, a list's selected entry.
    QString shown(const QString &control) const { return isList(control) ? m_h->entry(control) : m_h->text(control); }

    // Puts the value into the control: a box's text, or the list entry of that text.
    bool enter(const QString &control, const QString &value)
    {
        if (!isList(control)) {
            h().setText(control, value);
            return true;
        }
        const int p = h().list(control)->findText(value);
        if (p < 0)
            return false;
        h().select(control, p);
        return true;
    }

    // Something that no read result looks like, so that a read that decodes
    // nothing leaves the control visibly untouched.
    void spoil(const QString &control)
    {
        if (isList(control))
            h().select(control, -1);
        else
            h().setText(control, QStringLiteral("unread"));
    }

    // Reads through the button and returns what the control then shows.
    QString readBack(const QString &button, const QString &control)
    {
        spoil(control);
        if (!h().exchange(button))
            return QStringLiteral("<no answer to %1>").arg(button);
        return shown(control);
    }

private slots:
    void init()
    {
        m_sim = std::make_unique<SimProcess>(e2e::SimulatorProgram(), QStringList{});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
        m_h = std::make_unique<WindowHarness>(QStringList{m_sim->path()});
        QVERIFY2(h().open(1, 9600), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    void cleanup()
    {
        if (m_h && QTest::currentTestFailed())
            qWarning("monitor:\n%s\nsimulator log:\n%s", qPrintable(h().monitor()), qPrintable(m_sim->output().right(3000)));
        m_h.reset();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
    }

    void writeThenRead_data()
    {
        QTest::addColumn<QString>("pick");    // CHx or DACch
        QTest::addColumn<int>("index");       // channel or relay position
        QTest::addColumn<QString>("write");   // write button
        QTest::addColumn<QString>("control"); // box or list of the group
        QTest::addColumn<QString>("value");   // box text, or list entry
        QTest::addColumn<QString>("read");    // read button of the group
        QTest::addColumn<QString>("expect");  // what the control shows after the read

        // Channel settings. The offset register runs over 0x02FF into 0x0300
        // between CH8 and CH9.
        QTest::newRow("offset CH1 -0.5") << kCHx << 0 << "Command10" << "TM_User_revise" << "-0.5" << "Command11" << "-0.5";
        QTest::newRow("offset CH8 0.25 (half to even)") << kCHx << 7 << "Command10" << "TM_User_revise" << "0.25" << "Command11" << "0.2";
        QTest::newRow("offset CH9 1.5") << kCHx << 8 << "Command10" << "TM_User_revise" << "1.5" << "Command11" << "1.5";
        QTest::newRow("K CH3 40000") << kCHx << 2 << "Command24" << "Array_Rp" << "40000" << "Command25" << "40000";
        QTest::newRow("K CH12 65535") << kCHx << 11 << "Command24" << "Array_Rp" << "65535" << "Command25" << "65535";
        QTest::newRow("B CH6 -25536") << kCHx << 5 << "B_set" << "Array_Bx" << "-25536" << "B_read" << "40000";
        QTest::newRow("B CH1 2.5") << kCHx << 0 << "B_set" << "Array_Bx" << "2.5" << "B_read" << "2";
        QTest::newRow("error output CH4 12.7") << kCHx << 3 << "Command28" << "ERRoutdata" << "12.7" << "Command32" << "12.7";
        QTest::newRow("conversion upper CH5 100.7") << kCHx << 4 << "Command50" << "Conversion_H" << "100.7" << "Command51" << "100.7";
        QTest::newRow("conversion upper CH7 -3276.8") << kCHx << 6 << "Command50" << "Conversion_H" << "-3276.8" << "Command51" << "-3276.8";
        QTest::newRow("conversion lower CH10 -5") << kCHx << 9 << "Command48" << "Conversion_L" << "-5" << "Command49" << "-5";
        QTest::newRow("conversion lower CH11 12.5") << kCHx << 10 << "Command48" << "Conversion_L" << "12.5" << "Command49" << "12.5";
        QTest::newRow("input type CH2 K") << kCHx << 1 << "Command31" << "IN_Type" << "K" << "Command30" << "K";
        // Position 16, device code 66: the code, not the position, has to travel.
        QTest::newRow("input type CH1 4~20mA") << kCHx << 0 << "Command31" << "IN_Type" << "4~20mA" << "Command30" << "4~20mA";
        QTest::newRow("channel enable CH2 off") << kCHx << 1 << "Command16" << "CH_EN" << "关闭" << "Command18" << "关闭";
        QTest::newRow("channel enable CH12 20HZ") << kCHx << 11 << "Command16" << "CH_EN" << "20HZ" << "Command18" << "20HZ";
        // Relay settings.
        QTest::newRow("relay RY3 mode") << kDACch << 2 << "Command35" << "relay_mode" << "温控模式" << "Command34" << "温控模式";
        QTest::newRow("relay RY5 source CH12") << kDACch << 4 << "Command47" << "DACOUT_Type1" << "CH12传感器值" << "Command46" << "CH12传感器值";
        QTest::newRow("relay RY2 upper 12.5") << kDACch << 1 << "Command42" << "ADCOUT1_H" << "12.5" << "Command44" << "12.5";
        QTest::newRow("relay RY6 lower -0.1") << kDACch << 5 << "Command53" << "ADCOUT1_L" << "-0.1" << "Command40" << "-0.1";
    }
    void writeThenRead()
    {
        QFETCH(QString, pick);
        QFETCH(int, index);
        QFETCH(QString, write);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, read);
        QFETCH(QString, expect);
        h().select(pick, index);

        const QString before = readBack(read, control);
        QVERIFY2(before != expect, qPrintable(QStringLiteral("the module already holds %1").arg(before)));

        QVERIFY2(enter(control, value), qPrintable(value));
        QString why;
        QVERIFY2(e2e_writes::WriteEchoed(h(), write, &why), qPrintable(why));
        QCOMPARE(readBack(read, control), expect);
        QVERIFY2(h().messages.isEmpty(), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
    }

    // The error output group's "Reset" puts the failure marker into the box;
    // sending it makes the module report -204.8 again.
    void errorOutputReset()
    {
        h().select(kCHx, 2);
        h().setText(QStringLiteral("ERRoutdata"), QStringLiteral("5"));
        QString why;
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command28"), &why), qPrintable(why));
        QCOMPARE(readBack(QStringLiteral("Command32"), QStringLiteral("ERRoutdata")), QStringLiteral("5"));

        const int sent = int(h().frames(e2e::kSent).size());
        QVERIFY(h().click(QStringLiteral("Command27")));
        QCOMPARE(h().text(QStringLiteral("ERRoutdata")), QStringLiteral("-204.8"));
        QCOMPARE(h().frames(e2e::kSent).size(), sent);
        QVERIFY2(e2e_writes::WriteEchoed(h(), QStringLiteral("Command28"), &why), qPrintable(why));
        QVERIFY2(h().frames(e2e::kSent).last().startsWith(QStringLiteral("01 06 05 DE F8 00 ")), qPrintable(h().frames(e2e::kSent).last()));
        QCOMPARE(readBack(QStringLiteral("Command32"), QStringLiteral("ERRoutdata")), QStringLiteral("-204.8"));
    }

    // One value to all twelve channels, then two channels far apart read back.
    void setAll_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("expect");
        QTest::newRow("error output -12.8") << "Command57" << "ERRoutdata" << "-12.8" << "Command32" << "-12.8";
        QTest::newRow("K 2.5 (half to even)") << "Command22" << "Array_Rp" << "2.5" << "Command25" << "2";
        QTest::newRow("B -1") << "Command26" << "Array_Bx" << "-1" << "B_read" << "65535";
        QTest::newRow("enable 330HZ") << "Command17" << "CH_EN" << "330HZ" << "Command18" << "330HZ";
        QTest::newRow("input type NTC") << "Command33" << "IN_Type" << "NTC" << "Command30" << "NTC";
    }
    void setAll()
    {
        QFETCH(QString, write);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, read);
        QFETCH(QString, expect);
        // The channel list plays no part in a set-all write.
        h().select(kCHx, -1);

        QVERIFY2(enter(control, value), qPrintable(value));
        QString why;
        QVERIFY2(e2e_writes::WriteEchoed(h(), write, &why), qPrintable(why));
        for (const int ch : {0, 11}) {
            h().select(kCHx, ch);
            QVERIFY2(readBack(read, control) == expect,
                     qPrintable(QStringLiteral("CH%1 shows %2").arg(ch + 1).arg(shown(control))));
        }
        QVERIFY2(h().messages.isEmpty(), qPrintable(h().messageTexts().join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(E2eWritesSettings)
#include "test_e2e_writes_settings.moc"
