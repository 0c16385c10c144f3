// --help and --version of a window program, answered before the window system
// is reached, so that they work without a display (the man pages are made from
// them at build time). Every other argument is left to Qt (-platform, -style).
#pragma once

#include <QString>

namespace widgets {

// Prints the help or the version and exits when either is asked; returns
// otherwise, touching nothing.
void AnswerHelpOrVersion(int argc, char **argv, const QString &program, const QString &version,
                         const QString &description);

} // namespace widgets
