#include "widgets/languagemenu.h"

#include <QAction>
#include <QActionGroup>
#include <QSettings>

namespace widgets {

LanguageMenu::LanguageMenu(QWidget *parent, StoreFactory store)
    : QMenu(tr("语言(&L)"), parent),
      store_(store ? std::move(store) : StoreFactory(&OpenLanguageStore)),
      group_(new QActionGroup(this))
{
    setObjectName(QStringLiteral("mnuLanguage"));
    struct Choice {
        const char *name;
        QString text;
        std::optional<Language> language;
    };
    // The languages' own names, so a user who cannot read the window finds his.
    const Choice choices[] = {
        {"actLanguageDesktop", tr("跟随系统"), std::nullopt},
        {"actLanguageChinese", QStringLiteral("中文"), Language::Chinese},
        {"actLanguageEnglish", QStringLiteral("English"), Language::English},
    };
    const std::optional<Language> now = remembered();
    for (const Choice &c : choices) {
        QAction *a = addAction(c.text);
        a->setObjectName(QString::fromLatin1(c.name));
        a->setCheckable(true);
        a->setChecked(c.language == now);
        group_->addAction(a);
        const std::optional<Language> language = c.language;
        connect(a, &QAction::triggered, this, [this, language] { choose(language); });
    }
}

std::optional<Language> LanguageMenu::remembered() const
{
    const std::unique_ptr<QSettings> store = store_();
    return StoredLanguage(*store);
}

void LanguageMenu::choose(std::optional<Language> language)
{
    const std::unique_ptr<QSettings> store = store_();
    if (!StoreLanguage(*store, language)) {
        emit message(tr("无法保存语言的选择：%1").arg(store->fileName()));
        return;
    }
    if (!language)
        emit message(tr("下次启动时窗口将跟随系统的语言"));
    else if (*language == Language::English)
        emit message(tr("下次启动时窗口将使用英文"));
    else
        emit message(tr("下次启动时窗口将使用中文"));
}

} // namespace widgets
