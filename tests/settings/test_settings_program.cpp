// corvane-settings as its own process: --help and --version answer without any
// display and open no window.
#include "support/programrun.h"

#include <QTest>

// Runs the built program once for each row, looking for the row's text in its standard output.
class TestSettingsProgram : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionWithoutDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << "--help" << "corvane-settings [options]";
        // Both spellings must print the same kind of help, so this row looks for another part of
        // it, the listed --version option.
        QTest::newRow("-h") << "-h" << "--version";
        QTest::newRow("--help lists the link options") << "--help" << "--station <N>";
        QTest::newRow("--version") << "--version" << "corvane-settings " CORVANE_VERSION;
    }
    void helpAndVersionWithoutDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these the child cannot borrow the session's display, nor a platform such as
        // offscreen that would let it start a GUI unnoticed.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        const e2e::ProgramRun r = e2e::RunProgram(QStringLiteral(CORVANE_SETTINGS_PATH), {option}, 20000, env);
        QVERIFY2(r.finished, "the program ended by itself");
        QCOMPARE(r.exitCode, 0);
        // Only standard output counts; standard error is just shown on failure.
        QVERIFY2(r.out.contains(expected), qPrintable(r.out + r.err));
    }
};

QTEST_GUILESS_MAIN(TestSettingsProgram)
#include "test_settings_program.moc"
