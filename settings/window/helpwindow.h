// The window's manual in a help window, and its About box.
#pragma once

#include <QString>

class QWidget;

namespace settingswindow {

// The manual (docs/settings.md) where the package installs it, or beside the
// program, or in the source tree of a build; empty when none is there.
QString ManualPath();

// Shows the manual in a window of its own ("dlgHelp"), one for the parent.
QWidget *ShowManual(QWidget *parent);

// The About text: version, Qt's version, the licence.
QString AboutText();

} // namespace settingswindow
