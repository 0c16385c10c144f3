// The language of the windows: the locale's rule, the order of the choice,
// --language, and the remembered choice in a real settings file, set through
// the windows' language menu.
#include "widgets/language.h"
#include "widgets/languagemenu.h"

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using widgets::Language;
// Lets Language be a column of a QTest data table: addColumn<Language> and QFETCH pass the values
// through Qt's meta-type system.
Q_DECLARE_METATYPE(Language)

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a list of locale names, in order of preference, with the language
    // LanguageOfLocale must give. Any Chinese variant, simplified or traditional, gives Chinese,
    // and another real language such as German gives English.
    void locale_data()
    {
        QTest::addColumn<QStringList>("ui");
        QTest::addColumn<Language>("expected");
        const Language zh = Language::Chinese, en = Language::English;
        QTest::newRow("zh_CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << zh;
        QTest::newRow("zh_TW") << QStringList{"zh-TW", "zh-Hant-TW"} << zh;
        QTest::newRow("zh_HK") << QStringList{"zh-HK", "zh-Hant-HK"} << zh;
        QTest::newRow("zh") << QStringList{"zh"} << zh;
        // C, POSIX and an empty list name no language at all, and these fall to Chinese rather
        // than English.
        QTest::newRow("C") << QStringList{"C"} << zh;
        QTest::newRow("POSIX") << QStringList{"POSIX"} << zh;
        QTest::newRow("nothing") << QStringList{} << zh;
        QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << en;
        QTest::newRow("de_DE") << QStringList{"de-DE", "de-Latn-DE", "de"} << en;
        // The first entry decides: German ahead of zh-CN gives English, although Chinese appears
        // later in the list.
        QTest::newRow("LANGUAGE=de:zh, first wins") << QStringList{"de", "zh-CN"} << en;
        QTest::newRow("LANGUAGE=zh_CN:en") << QStringList{"zh-CN", "en"} << zh;
        // Guards against a match on too short a prefix: zu-ZA shares the z but must count as not
        // Chinese.
        QTest::newRow("not zh, only starts with z") << QStringList{"zu-ZA"} << en;
    }
    void locale()
    {
        QFETCH(QStringList, ui);
        QFETCH(Language, expected);
        QCOMPARE(widgets::LanguageOfLocale(ui), expected);
    }

    void order()
    {
        // The arguments of ChooseLanguage are the command line's choice, the stored one and the
        // locale list. In each call the source expected to win disagrees with the next one down,
        // so a swapped order shows as a wrong result.
        const QStringList en{"en-US"}, zh{"zh-CN"}, c{"C"};
        QCOMPARE(widgets::ChooseLanguage(Language::English, Language::Chinese, zh), Language::English);
        QCOMPARE(widgets::ChooseLanguage(Language::Chinese, Language::English, en), Language::Chinese);
        QCOMPARE(widgets::ChooseLanguage(std::nullopt, Language::English, zh), Language::English);
        QCOMPARE(widgets::ChooseLanguage(std::nullopt, Language::Chinese, en), Language::Chinese);
        QCOMPARE(widgets::ChooseLanguage(std::nullopt, std::nullopt, en), Language::English);
        // With nothing chosen and a C locale, the rule tested in locale() supplies the final
        // default, Chinese.
        QCOMPARE(widgets::ChooseLanguage(std::nullopt, std::nullopt, c), Language::Chinese);
    }

    void argument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("expected"); // -1 none, 0 zh, 1 en
        QTest::addColumn<bool>("bad");
        // An absent option is no error: -1 with bad false. A refused value also gives -1, but with
        // bad true, so both columns are needed to tell the two apart.
        QTest::newRow("absent") << QStringList{"p", "--port", "COM1"} << -1 << false;
        QTest::newRow("en") << QStringList{"p", "--language", "en"} << 1 << false;
        QTest::newRow("zh") << QStringList{"p", "--language", "zh"} << 0 << false;
        QTest::newRow("EN, any case") << QStringList{"p", "--language", "EN"} << 1 << false;
        QTest::newRow("=zh") << QStringList{"p", "--language=zh"} << 0 << false;
        QTest::newRow("the last one") << QStringList{"p", "--language=zh", "--language", "en"} << 1 << false;
        QTest::newRow("fr") << QStringList{"p", "--language", "fr"} << -1 << true;
        QTest::newRow("zh_CN is not a value") << QStringList{"p", "--language=zh_CN"} << -1 << true;
        QTest::newRow("missing value") << QStringList{"p", "--language"} << -1 << true;
        QTest::newRow("empty") << QStringList{"p", "--language="} << -1 << true;
    }
    void argument()
    {
        QFETCH(QStringList, args);
        QFETCH(int, expected);
        QFETCH(bool, bad);
        QString error;
        const std::optional<Language> got = widgets::LanguageArgument(args, &error);
        QCOMPARE(!error.isEmpty(), bad);
        // Folds the optional into the table's numbers: nullopt gives -1, Chinese 0 and English 1.
        QCOMPARE(got ? int(*got == Language::English) : -1, expected);
    }

    // The menu writes the shared store; a value someone typed in is ignored.
    void rememberedThroughTheMenu()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("windows.ini"));
        // Each call opens a new QSettings on the same file, so both menus and the direct checks
        // below share one store. The path is captured by value, so copies of the factory carry
        // their own.
        auto store = [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); };
        widgets::LanguageMenu menu(nullptr, store);
        QCOMPARE(menu.remembered(), std::nullopt);
        // With nothing remembered, the entry that follows the desktop is the checked one.
        QVERIFY(menu.findChild<QAction *>(QStringLiteral("actLanguageDesktop"))->isChecked());
        // Must be connected before the trigger, or the message it causes would go uncounted.
        QSignalSpy said(&menu, &widgets::LanguageMenu::message);
        menu.findChild<QAction *>(QStringLiteral("actLanguageEnglish"))->trigger();
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Language")).toString(),
                 QStringLiteral("en"));
        QCOMPARE(said.count(), 1);
        QCOMPARE(widgets::StoredLanguage(*store()), Language::English);
        // A new menu (the next window) shows the choice.
        widgets::LanguageMenu next(nullptr, store);
        QVERIFY(next.findChild<QAction *>(QStringLiteral("actLanguageEnglish"))->isChecked());
        // Going back to the desktop's language removes the key instead of storing a third value,
        // so the next lookup finds nothing remembered.
        next.findChild<QAction *>(QStringLiteral("actLanguageDesktop"))->trigger();
        QVERIFY(!QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("Language")));
        // The temporary is destroyed at the end of the statement, which hands the value over
        // before the next line opens the store again.
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Language"), QStringLiteral("klingon"));
        // An unknown word reads as no choice, so ChooseLanguage would go on to the locale.
        QCOMPARE(widgets::StoredLanguage(*store()), std::nullopt);
    }

    void unwritableStoreIsSaid()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("no/such/folder/windows.ini"));
        // A plain file named no makes it impossible to create no/such/folder, even for a user whom
        // directory permissions would not stop.
        QFile blocker(dir.filePath(QStringLiteral("no")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
        blocker.close();
        widgets::LanguageMenu menu(nullptr, [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        QSignalSpy said(&menu, &widgets::LanguageMenu::message);
        menu.findChild<QAction *>(QStringLiteral("actLanguageEnglish"))->trigger();
        QCOMPARE(said.count(), 1);
        // The message's first argument must name the settings file, so the user can tell which
        // store could not be written.
        QVERIFY2(said.at(0).at(0).toString().contains(ini), qPrintable(said.at(0).at(0).toString()));
    }

    // Catalogs are found in the build tree for a program run from it.
    void catalogsInTheBuildTree()
    {
        // The result counts the catalogs loaded: 1 for the one name given here, 0 for the unknown
        // name below.
        QCOMPARE(widgets::InstallTranslators(Language::English, {QStringLiteral("corvane")}), 1);
        QCOMPARE(QCoreApplication::translate("MainWindow", "读取"), QStringLiteral("Read"));
        QCOMPARE(widgets::InstallTranslators(Language::English, {QStringLiteral("no-such-catalog")}), 0);
        // English plurals from the Chinese %n.
        QCOMPARE(widgets::InstallTranslators(Language::English, {QStringLiteral("corvane-settings")}), 1);
        const char *context = "settingswindow::SettingsWindow";
        // The last argument picks the plural form and replaces %n: 1 gives "Pasted 1 value", 3
        // gives "Pasted 3 values".
        QCOMPARE(QCoreApplication::translate(context, "粘贴了 %n 个值", nullptr, 1), QStringLiteral("Pasted 1 value"));
        QCOMPARE(QCoreApplication::translate(context, "粘贴了 %n 个值", nullptr, 3), QStringLiteral("Pasted 3 values"));
    }
};

// The menus tested above are widgets, so this needs the main that creates a QApplication.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
