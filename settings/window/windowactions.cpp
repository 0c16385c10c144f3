/*
 * Builds the menu bar of a main window and hands back pointers to the actions in it. Each action
 * is put into a menu and into the window by the same helper. The actions made here are connected
 * to nothing yet, so the caller has to wire them before they do any work. The tool tip function
 * derives its text from an action, so a button and its menu entry can't show different shortcuts.
 */
#include "settings/window/windowactions.h"

#include "settings/window/settingswindow.h"

#include "widgets/languagemenu.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace settingswindow {

namespace {

// The window is the action's parent and deletes it, so the returned pointer is valid as long as
// the window lives. With no keys given the action simply has no shortcut.
QAction *Add(QMainWindow *window, QMenu *menu, const char *name, const QString &text,
             const QList<QKeySequence> &keys = {})
{
    auto *a = new QAction(text, window);
    a->setObjectName(QLatin1String(name));
    a->setShortcuts(keys);
    menu->addAction(a);
    window->addAction(a);
    return a;
}

} // namespace

WindowActions BuildMenus(QMainWindow *window)
{
    WindowActions a;
    QMenuBar *bar = window->menuBar();
    bar->setObjectName(QStringLiteral("mnuBar"));

    QMenu *file = bar->addMenu(SettingsWindow::tr("文件(&F)"));
    file->setObjectName(QStringLiteral("mnuFile"));
    a.open = Add(window, file, "actOpen", SettingsWindow::tr("从文件载入…"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    a.save = Add(window, file, "actSave", SettingsWindow::tr("保存到文件…"), {QKeySequence(Qt::CTRL | Qt::Key_S)});
    a.compare =
        Add(window, file, "actCompare", SettingsWindow::tr("与文件比较…"), {QKeySequence(Qt::CTRL | Qt::Key_D)});
    // The submenu starts empty; the caller fills it through the returned pointer.
    a.recent = file->addMenu(SettingsWindow::tr("最近的文件"));
    a.recent->setObjectName(QStringLiteral("mnuRecent"));
    file->addSeparator();
    a.quit = Add(window, file, "actQuit", SettingsWindow::tr("退出"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    QMenu *module = bar->addMenu(SettingsWindow::tr("模块(&M)"));
    module->setObjectName(QStringLiteral("mnuModule"));
    a.connect = Add(window, module, "actConnect", SettingsWindow::tr("连接"));
    a.readAll = Add(window, module, "actReadAll", SettingsWindow::tr("读取全部"), {QKeySequence(Qt::Key_F5)});
    // Qt tells the main Return key from the keypad's Enter, so both are bound. The first of the
    // list is the one ToolTipOf shows.
    a.write = Add(window, module, "actWrite", SettingsWindow::tr("写入修改"),
                  {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    a.cancel = Add(window, module, "actCancel", SettingsWindow::tr("取消"), {QKeySequence(Qt::Key_Escape)});
    a.discard = Add(window, module, "actDiscard", SettingsWindow::tr("放弃修改"));

    QMenu *edit = bar->addMenu(SettingsWindow::tr("编辑(&E)"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    a.undo = Add(window, edit, "actUndo", SettingsWindow::tr("撤销"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    a.redo = Add(window, edit, "actRedo", SettingsWindow::tr("重做"),
                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addSeparator();
    a.copy = Add(window, edit, "actCopy", SettingsWindow::tr("复制"), {QKeySequence(Qt::CTRL | Qt::Key_C)});
    a.paste = Add(window, edit, "actPaste", SettingsWindow::tr("粘贴"), {QKeySequence(Qt::CTRL | Qt::Key_V)});

    // The language of all the windows, from their next start.
    bar->addMenu(new widgets::LanguageMenu(window));

    QMenu *help = bar->addMenu(SettingsWindow::tr("帮助(&H)"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    a.help = Add(window, help, "actHelp", SettingsWindow::tr("帮助"), {QKeySequence(Qt::Key_F1)});
    a.about = Add(window, help, "actAbout", SettingsWindow::tr("关于"));
    return a;
}

QString ToolTipOf(const QAction *action)
{
    // Works on a copy, so the menu keeps its ellipsis: "保存到文件…" with Ctrl+S becomes "保存到文件
    // (Ctrl+S)", and an action without a shortcut gives its bare text.
    QString text = action->text().remove(QStringLiteral("…"));
    const QKeySequence key = action->shortcut();
    if (key.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

} // namespace settingswindow
