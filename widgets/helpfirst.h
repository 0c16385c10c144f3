// --help and --version of a window program, answered before the window system
// is reached, so that they work without a display (the man pages are made from
// them at build time). Every other argument is left to Qt (-platform, -style).
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

namespace widgets {

// Prints the help or the version and exits when either is asked; returns
// otherwise, touching nothing.
void AnswerHelpOrVersion(int argc, char **argv, const QString &program, const QString &version,
                         const QString &description);
// The same for a program with options of its own, which the help lists.
void AnswerHelpOrVersion(int argc, char **argv, const QString &program, const QString &version,
                         const QString &description, const QList<QCommandLineOption> &options);

} // namespace widgets
