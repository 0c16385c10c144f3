/*
 * Parses the command line before an application object exists and creates a QCoreApplication only
 * when help or version is asked; showHelp and showVersion then end the process, while a normal
 * start simply returns.
 */
#include "widgets/helpfirst.h"

#include "widgets/language.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace widgets {

void AnswerHelpOrVersion(int argc, char **argv, const QString &program, const QString &version,
                         const QString &description)
{
    AnswerHelpOrVersion(argc, argv, program, version, description, {});
}

void AnswerHelpOrVersion(int argc, char **argv, const QString &program, const QString &version,
                         const QString &description, const QList<QCommandLineOption> &options)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser p;
    p.setApplicationDescription(description);
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption versionOption = p.addVersionOption();
    p.addOptions(options);
    p.addOption(LanguageOption());
    // parse() only returns false on an option it does not know, where process() would print an
    // error and exit, so Qt's own arguments pass through.
    p.parse(arguments);
    if (!p.isSet(help) && !p.isSet(versionOption))
        return;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(program);
    QCoreApplication::setApplicationVersion(version);
    if (p.isSet(help))
        p.showHelp(0);
    p.showVersion();
}

} // namespace widgets
