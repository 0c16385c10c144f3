// The language the corvane program starts in, end to end: the desktop's
// locale, the choice remembered in the shared store and --language, in their
// order, read from the program's start-up report; a bad value refused; --help
// answered before any translator, in English, under a Chinese locale too.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An exitCode still at -1 marks a run that did not finish; it matches neither the 0 nor the 1 the
// tests expect.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs the program once to its end, in a fresh home directory that is deleted on return, so no run
// sees another's settings. An empty stored writes no settings file, which stands for a user who
// never chose.
Run Start(const QString &lang, const QString &stored, const QStringList &args)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Moves the settings into the temporary home, so the tests neither read nor change those of
    // the user running them.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("CORVANE_STARTUP_REPORT"), QStringLiteral("1"));
    env.insert(QStringLiteral("LANG"), lang);
    // These variables outrank LANG; one inherited from the caller's environment would override the
    // locale a row asks for.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LANGUAGE"));
    if (!stored.isEmpty()) {
        QDir(home.path()).mkpath(QStringLiteral("Telvorin"));
        // The path and the [General] group follow the layout QSettings uses for native files on
        // Unix, where keys without a group belong to General.
        QFile f(home.filePath(QStringLiteral("Telvorin/corvane-windows.conf")));
        if (f.open(QIODevice::WriteOnly))
            f.write("[General]\nLanguage=" + stored.toLatin1() + "\n");
    }
    QProcess p;
    p.setProcessEnvironment(env);
    // CORVANE_PROGRAM has to be defined as a quoted string, since QStringLiteral accepts nothing
    // but a literal.
    p.start(QStringLiteral(CORVANE_PROGRAM), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        // Said with what it printed so far, so a start that hangs shows where.
        p.kill();
        // Waits for the killed process to end, so that the output read next is complete and no
        // running process is left to the destructor.
        p.waitForFinished();
        r.err = QStringLiteral("did not finish within 60 s; its output so far: ")
                + QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestLanguageProgram : public QObject {
    Q_OBJECT

private slots:
    void chosen_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // the start-up report's line
        // The source texts are Chinese, so Chinese needs no catalog of corvane's own and the two
        // languages differ in their counts.
        const QString zh = QStringLiteral("language=zh catalogs=1"); // Qt's own Chinese
        const QString en = QStringLiteral("language=en catalogs=2"); // corvane's and the widgets'
        QTest::newRow("C") << "C" << "" << QStringList{} << zh;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << "" << QStringList{} << zh;
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << "" << QStringList{} << zh;
        QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "" << QStringList{} << zh;
        QTest::newRow("en_US") << "en_US.UTF-8" << "" << QStringList{} << en;
        QTest::newRow("de_DE") << "de_DE.UTF-8" << "" << QStringList{} << en;
        // From here the sources contradict each other, so the expected line shows which one won.
        QTest::newRow("stored en over zh_CN") << "zh_CN.UTF-8" << "en" << QStringList{} << en;
        QTest::newRow("stored zh over en_US") << "en_US.UTF-8" << "zh" << QStringList{} << zh;
        QTest::newRow("--language zh over stored en") << "en_US.UTF-8" << "en" << QStringList{"--language", "zh"} << zh;
        QTest::newRow("--language=en over C") << "C" << "" << QStringList{"--language=en"} << en;
        // The unknown value xx is skipped and en_US decides. Under a C locale the result would be
        // Chinese, and a fallback to the locale could not be told from the plain default.
        QTest::newRow("a stored value of nothing") << "en_US.UTF-8" << "xx" << QStringList{} << en;
    }
    void chosen()
    {
        QFETCH(QString, lang);
        QFETCH(QString, stored);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const Run r = Start(lang, stored, args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Searches for the line within the whole output, so other start-up output does not matter.
        QVERIFY2(r.out.contains(expected), qPrintable(r.out + r.err));
    }

    void badValueRefused()
    {
        const Run r = Start(QStringLiteral("C"), QString(), {QStringLiteral("--language"), QStringLiteral("fr")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("corvane: --language: en or zh, got fr")), qPrintable(r.err));
        // No language line may appear: the program has to stop before it reports a choice.
        QVERIFY(!r.out.contains(QStringLiteral("language=")));
    }

    void helpBeforeAnyTranslator()
    {
        const Run r = Start(QStringLiteral("zh_CN.UTF-8"), QString(), {QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("--language <LANG>")), qPrintable(r.out));
        // This sentence is Qt's own and has a translation in Qt's Chinese catalog, so finding it
        // in English under zh_CN shows that no translator was in place yet.
        QVERIFY2(r.out.contains(QStringLiteral("Displays help on commandline options.")), qPrintable(r.out));
    }
};

// The windows live in the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestLanguageProgram)
#include "test_language_program.moc"
