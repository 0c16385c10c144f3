// The settings window's actions: the menu bar (文件 / 模块 / 编辑 / 帮助) and
// the shortcuts, the same actions as the buttons.
#pragma once

#include <QString>

class QAction;
class QMainWindow;
class QMenu;

namespace settingswindow {

struct WindowActions {
    QAction *open = nullptr;    // Ctrl+O
    QAction *save = nullptr;    // Ctrl+S
    QAction *compare = nullptr; // Ctrl+D
    QMenu *recent = nullptr;    // the files opened last
    QAction *quit = nullptr;    // Ctrl+Q
    QAction *connect = nullptr;
    QAction *readAll = nullptr; // F5
    QAction *write = nullptr;   // Ctrl+Return
    QAction *cancel = nullptr;  // Esc, when no edit is open
    QAction *discard = nullptr;
    QAction *undo = nullptr; // Ctrl+Z
    QAction *redo = nullptr; // Ctrl+Shift+Z, Ctrl+Y
    QAction *copy = nullptr; // Ctrl+C
    QAction *paste = nullptr;
    QAction *help = nullptr; // F1
    QAction *about = nullptr;
};

// Builds the menu bar of window with every action (each named act… as its
// objectName) and adds the actions to the window so their shortcuts work
// wherever the focus is in it.
WindowActions BuildMenus(QMainWindow *window);

// A button's tool tip: what it does and its shortcut, as the menu shows it.
QString ToolTipOf(const QAction *action);

} // namespace settingswindow
