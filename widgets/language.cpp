/*
 * Chooses the window's language and installs the translators for it. SetUpLanguage runs the whole
 * path: the command line, else the stored choice, else the desktop's locale, and then
 * InstallTranslators, which records the language and the number of loaded catalogs in process-wide
 * variables. ShownValue and ModuleValue read that language to convert values between the module's
 * text and the window's. The application object must exist before SetUpLanguage, which reads its
 * arguments and attaches the translators to it.
 */
#include "widgets/language.h"

#include "widgets/portpanel.h"
#include "module/registers.h"
#include "module/valuetext.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace widgets {

namespace {

const QString kStoreName = QStringLiteral("corvane-windows");
const QString kLanguageKey = QStringLiteral("Language");
// Until a language is set this is Chinese, which matches the untranslated source texts.
Language g_language = Language::Chinese;
int g_loaded = 0;

} // namespace

Language LanguageOfLocale(const QStringList &uiLanguages)
{
    // Only the first entry, the most preferred language, decides.
    const QString first = uiLanguages.value(0);
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX"))
        return Language::Chinese;
    // The separator is part of the test, so zh, zh-CN and zh_TW match while a longer code such as
    // zha does not.
    if (first.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0
        || first.startsWith(QLatin1String("zh-"), Qt::CaseInsensitive)
        || first.startsWith(QLatin1String("zh_"), Qt::CaseInsensitive))
        return Language::Chinese;
    return Language::English;
}

std::optional<Language> ParseLanguage(const QString &text)
{
    // " EN " is accepted, but en_US is not: the text must be the bare code.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("en"))
        return Language::English;
    if (t == QLatin1String("zh"))
        return Language::Chinese;
    return std::nullopt;
}

QString LanguageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

std::unique_ptr<QSettings> OpenLanguageStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app::settings::Organization,
                                       kStoreName);
}

// A missing or unreadable entry gives nullopt, and the choice then falls through to the desktop's
// language.
std::optional<Language> StoredLanguage(QSettings &store) { return ParseLanguage(store.value(kLanguageKey).toString()); }

// nullopt removes the entry, so that the desktop's language counts again. The sync writes at once,
// which lets the returned status tell whether the store took the change.
bool StoreLanguage(QSettings &store, std::optional<Language> language)
{
    if (language)
        store.setValue(kLanguageKey, LanguageCode(*language));
    else
        store.remove(kLanguageKey);
    store.sync();
    return store.status() == QSettings::NoError;
}

Language ChooseLanguage(std::optional<Language> commandLine, std::optional<Language> stored,
                        const QStringList &uiLanguages)
{
    if (commandLine)
        return *commandLine;
    if (stored)
        return *stored;
    return LanguageOfLocale(uiLanguages);
}

// Returns nullopt both when the option is absent and when it is wrong; only the second sets
// *error, so callers must look there. Of several valid options the last one wins.
std::optional<Language> LanguageArgument(const QStringList &arguments, QString *error)
{
    std::optional<Language> chosen;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        QString value;
        if (a == QLatin1String("--language") || a == QLatin1String("-language")) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("--language: en or zh is missing");
                return std::nullopt;
            }
            // Steps over the value too, so that the loop does not examine it as an argument of its
            // own.
            value = arguments.at(++i);
        } else if (a.startsWith(QLatin1String("--language="))) {
            // sizeof counts the closing zero: 12 - 1 = 11 characters are cut off, and
            // "--language=en" leaves "en".
            value = a.mid(int(sizeof("--language=")) - 1);
        } else {
            continue;
        }
        chosen = ParseLanguage(value);
        if (!chosen) {
            *error = QStringLiteral("--language: en or zh, got %1").arg(value);
            return std::nullopt;
        }
    }
    return chosen;
}

QCommandLineOption LanguageOption()
{
    return {QStringLiteral("language"),
            QStringLiteral("The window's language: en (English) or zh (Chinese). Without it, the "
                           "choice made in a window's menu, else the desktop's language (Chinese "
                           "for zh_* and for the C locale, English otherwise)."),
            QStringLiteral("LANG")};
}

QStringList CatalogFolders()
{
    QStringList folders;
    const QString appDir = QCoreApplication::applicationDirPath();
    // Relative to the program, so a moved installation still finds its catalogs. With the data
    // directory as share, /usr/bin leads to /usr/share/corvane/translations.
    if (!appDir.isEmpty())
        folders << QDir::cleanPath(appDir + QStringLiteral("/../" CORVANE_DATA_DIR "/corvane/translations"));
    // The build tree's catalogs serve the programs and tests run from it only,
    // so an installed program never reads another tree's files.
    if (appDir.startsWith(QStringLiteral(CORVANE_BUILD_ROOT "/")))
        folders << QStringLiteral(CORVANE_BUILD_TRANSLATIONS);
    return folders;
}

int InstallTranslators(Language language, const QStringList &catalogs)
{
    auto *core = QCoreApplication::instance();
    int loaded = 0;
    // The first folder that has the catalog wins. One found nowhere is passed over silently and
    // shows only in the lower count.
    auto load = [&](const QString &name, const QStringList &folders) {
        for (const QString &folder : folders) {
            auto translator = std::make_unique<QTranslator>(core);
            if (translator->load(name, folder)) {
                // The translator is a child of the application object, which deletes it, so the
                // unique_ptr gives it up here; one that failed to load is destroyed at once.
                QCoreApplication::installTranslator(translator.release());
                ++loaded;
                return;
            }
        }
    };
    if (language == Language::English) {
        for (const QString &catalog : catalogs)
            load(catalog + QStringLiteral("_en"), CatalogFolders());
    } else {
        // Qt's message-box buttons and dialogs in the window's language, also
        // under the C locale, where Qt would stay English.
        load(QStringLiteral("qtbase_zh_CN"), {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    }
    // Recorded even if nothing was loaded: value texts follow the chosen language, not the success
    // of the catalogs.
    g_language = language;
    g_loaded = loaded;
    return loaded;
}

Language SetUpLanguage(const QString &program, const QStringList &catalogs)
{
    QString error;
    const std::optional<Language> commandLine = LanguageArgument(QCoreApplication::arguments(), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(error));
        std::exit(1);
    }
    std::optional<Language> stored;
    // The store is opened only when the command line leaves the language open.
    if (!commandLine)
        stored = StoredLanguage(*OpenLanguageStore());
    const QStringList ui = QLocale::system().uiLanguages();
    const Language language = ChooseLanguage(commandLine, stored, ui);
    // A native dialog speaks the desktop's language: Chinese only under a
    // Chinese locale (under C it is English).
    const bool desktopChinese = ui.value(0).startsWith(QLatin1String("zh"), Qt::CaseInsensitive);
    // English under zh_CN and Chinese under de_DE both differ from the desktop, so Qt draws the
    // dialogs itself and the installed translators reach them.
    if ((language == Language::Chinese) != desktopChinese)
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    InstallTranslators(language, catalogs);
    return language;
}

QString ShownValue(const QString &moduleText)
{
    if (g_language != Language::English)
        return moduleText;
    // The error text goes through the translators, other values through the module's own table of
    // entries.
    if (moduleText == module::kErrorText)
        return QCoreApplication::translate("Values", "错误");
    return module::EnglishEntry(moduleText);
}

// The way back from ShownValue: an English entry becomes the module's text again, and in Chinese
// the two are the same.
QString ModuleValue(const QString &shown)
{
    return g_language == Language::English ? module::ModuleEntry(shown) : shown;
}

Language WindowLanguage() { return g_language; }
int LoadedCatalogs() { return g_loaded; }
// Switches only the value texts; translators already installed stay as they are.
void SetWindowLanguage(Language language) { g_language = language; }

} // namespace widgets
