// Checks of a fixed-geometry widget tree: every text fits the control that
// shows it, and no control overlaps another or leaves its parent.
#pragma once

#include <QStringList>

class QWidget;

namespace layoutcheck {

// One line per fault, naming the controls by objectName; empty when sound.
// Looks at the visible controls under root, descending into root, group
// boxes and plain containers (not into the inner parts of lists or boxes).
QStringList LayoutProblems(const QWidget *root);

// One line per text character that the control's own font cannot draw
// (it would come from some other face or show as a box).
QStringList MissingGlyphs(const QWidget *root);

} // namespace layoutcheck
