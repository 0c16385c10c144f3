/*
 * Finds the settings manual on disk and shows it in a help dialog that is built once and reused,
 * and puts together the rich text of the About box. ShowManual asks ManualPath for the file only
 * when it creates the dialog; later calls bring the same dialog forward with the text it already
 * holds.
 */
#include "settings/window/helpwindow.h"

#include "settings/window/settingswindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace settingswindow {

QString ManualPath()
{
    QStringList places;
#ifdef CORVANE_DOCDIR
    places << QStringLiteral(CORVANE_DOCDIR);
#endif
    const QString bin = QCoreApplication::applicationDirPath();
    places << bin + QStringLiteral("/../share/doc/corvane") << bin + QStringLiteral("/doc");
#ifdef CORVANE_SOURCE_DOCS
    places << QStringLiteral(CORVANE_SOURCE_DOCS);
#endif
    // The first readable file wins, so the order of the list is the order of preference.
    for (const QString &dir : places) {
        const QFileInfo f(QDir(dir).filePath(QStringLiteral("settings.md")));
        if (f.isFile() && f.isReadable())
            return f.absoluteFilePath();
    }
    return {};
}

QWidget *ShowManual(QWidget *parent)
{
    // The dialog is a child of parent and found by its object name. Closing it only hides it, so
    // the next call shows it again.
    auto *dialog = parent->findChild<QDialog *>(QStringLiteral("dlgHelp"));
    if (!dialog) {
        dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("dlgHelp"));
        dialog->setWindowTitle(SettingsWindow::tr("Corvane 模块设置 帮助"));
        auto *text = new QTextBrowser(dialog);
        text->setObjectName(QStringLiteral("txtManual"));
        text->setOpenExternalLinks(true);
        const QString path = ManualPath();
        QFile f(path);
        // Reads at most 1 << 20 bytes, 1 MiB; a longer manual is cut there.
        if (!path.isEmpty() && f.open(QIODevice::ReadOnly))
            text->setMarkdown(QString::fromUtf8(f.read(1 << 20)));
        else
            text->setPlainText(SettingsWindow::tr("找不到使用说明（settings.md）：软件包没有安装它。"));
        auto *column = new QVBoxLayout(dialog);
        column->addWidget(text);
        dialog->resize(760, 560);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QString AboutText()
{
    return SettingsWindow::tr(
               "<p><b>Corvane 模块设置</b> %1</p>"
               "<p>Corvane 温度变送模块的全部设置：读取、修改、写入、保存和比较。</p>"
               "<p>Qt %2（运行时 %3）</p>"
               "<p>版权所有 2026 Telvorin。专有软件：保留所有权利，未经书面协议不得复制、修改或转发。</p>")
        .arg(QStringLiteral(CORVANE_VERSION), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()));
}

} // namespace settingswindow
