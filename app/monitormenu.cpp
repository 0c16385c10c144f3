#include "app/monitormenu.h"

#include "app/monitor.h"
#include "widgets/portpanel.h"
#include "app/reply/dispatcher.h"

#include <QCoreApplication>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>

namespace app {

namespace {

QString Text(const char *source) { return QCoreApplication::translate("MonitorMenu", source); }
const char *const kCopy = QT_TRANSLATE_NOOP("MonitorMenu", "复制");
const char *const kSelectAll = QT_TRANSLATE_NOOP("MonitorMenu", "全选");
const char *const kClear = QT_TRANSLATE_NOOP("MonitorMenu", "清空");
const char *const kSaveLog = QT_TRANSLATE_NOOP("MonitorMenu", "保存日志...");
const char *const kShowTime = QT_TRANSLATE_NOOP("MonitorMenu", "显示时间");

} // namespace

MonitorMenu::MonitorMenu(QWidget *box, Hooks hooks, QObject *parent)
    : QObject(parent), m_box(box), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("monitorMenu"));
    if (m_hooks.store) {
        const std::unique_ptr<QSettings> store = m_hooks.store();
        const std::optional<int> v = settings::ReadPosition(*store, settings::ShowTimeKey);
        m_showTime = v && *v == 1;
    }
    if (m_box) {
        m_box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_box, &QWidget::customContextMenuRequested, this, &MonitorMenu::ShowContextMenu);
    }
}

QMenu *MonitorMenu::BuildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto *plain = qobject_cast<QPlainTextEdit *>(m_box);

    QAction *copy = menu->addAction(Text(kCopy));
    copy->setEnabled(plain && plain->textCursor().hasSelection());
    if (plain)
        connect(copy, &QAction::triggered, plain, &QPlainTextEdit::copy);
    QAction *all = menu->addAction(Text(kSelectAll));
    if (plain)
        connect(all, &QAction::triggered, plain, &QPlainTextEdit::selectAll);
    connect(menu->addAction(Text(kClear)), &QAction::triggered, this, [this] {
        if (m_hooks.clear)
            m_hooks.clear();
    });
    connect(menu->addAction(Text(kSaveLog)), &QAction::triggered, this, &MonitorMenu::SaveLogAs);
    menu->addSeparator();
    QAction *time = menu->addAction(Text(kShowTime));
    time->setCheckable(true);
    time->setChecked(m_showTime);
    connect(time, &QAction::toggled, this, &MonitorMenu::SetShowTime);
    return menu;
}

void MonitorMenu::ShowContextMenu(const QPoint &pos)
{
    QMenu *menu = BuildMenu(m_box);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_box->mapToGlobal(pos));
}

void MonitorMenu::SetShowTime(bool on)
{
    m_showTime = on;
    if (m_hooks.store) {
        const std::unique_ptr<QSettings> store = m_hooks.store();
        settings::WritePosition(*store, settings::ShowTimeKey, on ? 1 : 0);
    }
}

bool MonitorMenu::SaveLog(const QString &path)
{
    QSaveFile file(path);
    const QByteArray bytes = MonitorText(m_box).toUtf8();
    // QSaveFile replaces the file only once every byte is on disk.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && m_hooks.message)
        m_hooks.message(QCoreApplication::translate("MonitorMenu", "日志保存失败: ") + path + reply::kCRLF
                        + file.errorString());
    return ok;
}

void MonitorMenu::SaveLogAs()
{
    const QString suggested = QStringLiteral("corvane-log.txt");
    const QString path =
        SaveFileHook ? SaveFileHook(suggested)
                     : QFileDialog::getSaveFileName(
                         m_box ? m_box->window() : nullptr, QCoreApplication::translate("MonitorMenu", "保存日志"),
                         suggested, QCoreApplication::translate("MonitorMenu", "文本文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        SaveLog(path);
}

} // namespace app
