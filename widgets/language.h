// The language of the windows: Chinese or English, chosen once at start-up by
// --language, else by the choice remembered for all the windows, else by the
// desktop's language; and the translators that make the window speak it.
//
// The texts of the windows are written in Chinese (the specified window's own
// texts); English comes from the catalogs built from translations/*.ts. Under
// Chinese, Qt's own catalog (qtbase_zh_CN) puts its buttons and dialogs in
// Chinese too.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QCommandLineOption;
class QSettings;

namespace widgets {

enum class Language { Chinese, English };

// Chinese for zh-* (any region), for the C locale and for no language at all;
// English for every other language. The first entry of the list decides, as
// QLocale::uiLanguages() orders them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
Language LanguageOfLocale(const QStringList &uiLanguages);

// "en" / "zh" (any case); nullopt for anything else.
std::optional<Language> ParseLanguage(const QString &text);
QString LanguageCode(Language language); // "en" / "zh"

// The choice remembered for all the windows (the user's "corvane-windows"
// store, key Language). nullopt: follow the desktop.
std::unique_ptr<QSettings> OpenLanguageStore();
std::optional<Language> StoredLanguage(QSettings &store);
// False when the store could not be written.
bool StoreLanguage(QSettings &store, std::optional<Language> language);

// --language LANG, as every window program's --help lists it.
QCommandLineOption LanguageOption();

// The order of the choice: the command line's value, then the remembered
// one, then the locale's.
Language ChooseLanguage(std::optional<Language> commandLine, std::optional<Language> stored,
                        const QStringList &uiLanguages);

// The value of --language (also --language=xx) among the program's
// arguments; nullopt when absent. A value other than en or zh sets *error.
std::optional<Language> LanguageArgument(const QStringList &arguments, QString *error);

// Chooses the language for this run and installs its translators on the
// running application: for English the catalogs named (e.g. "corvane",
// "corvane-widgets": <name>_en.qm), for Chinese Qt's own qtbase_zh_CN.qm.
// A bad --language prints a message and exits with status 1. Where the
// language differs from the desktop's, Qt's own file dialogs are used, since
// a native dialog follows the desktop.
Language SetUpLanguage(const QString &program, const QStringList &catalogs);

// The language set up for this run (Chinese until SetUpLanguage ran, which is
// what the tests of the specified texts see).
Language WindowLanguage();
inline bool InEnglish() { return WindowLanguage() == Language::English; }
// For tests and for a window that switches live: the language the windows
// now speak (does not install translators).
void SetWindowLanguage(Language language);

// A value as a window shows it: under English the English column of a
// module list's entry and the failure marker's English; the text itself
// otherwise. Files, the clipboard and the command line keep the module's text.
QString ShownValue(const QString &moduleText);
// The module's text of what ShownValue showed (list entries only).
QString ModuleValue(const QString &shown);

// Installs the translators of a language on the running application and
// returns how many catalogs were loaded. Catalogs are looked for beside the
// installed program (../share/corvane/translations), then in the build tree.
int InstallTranslators(Language language, const QStringList &catalogs);

// How many catalogs the last InstallTranslators loaded.
int LoadedCatalogs();

// The folders searched for the project's catalogs, in order.
QStringList CatalogFolders();

} // namespace widgets
