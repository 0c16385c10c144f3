// The language menu of a window: follow the desktop, 中文 or English. The
// choice is remembered for all the windows and applies when a window starts
// next (a running window keeps its language, so nothing it shows changes
// under the user's hands).
#pragma once

#include "widgets/language.h"

#include <QMenu>
#include <functional>
#include <memory>
#include <optional>

class QActionGroup;
class QSettings;

namespace widgets {

class LanguageMenu : public QMenu {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
    // store: the settings shared by the windows (OpenLanguageStore when empty).
    explicit LanguageMenu(QWidget *parent = nullptr, StoreFactory store = {});

    // The choice now remembered (nullopt: follow the desktop).
    std::optional<Language> remembered() const;

signals:
    // A line for the window's status: what was chosen and when it applies,
    // or that it could not be remembered.
    void message(const QString &text);

private:
    void choose(std::optional<Language> language);

    StoreFactory store_;
    QActionGroup *group_;
};

} // namespace widgets
