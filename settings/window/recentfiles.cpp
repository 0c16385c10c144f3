/*
 * Keeps a list of file paths under one settings key, cleaned of empty and repeated entries at each
 * read.
 */
#include "settings/window/recentfiles.h"

#include <QFileInfo>
#include <QSettings>

namespace settingswindow {

namespace {
const QString kKey = QStringLiteral("Files/Recent");
}

QStringList RecentFiles(QSettings &store)
{
    QStringList files = store.value(kKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    return files.mid(0, kRecentFiles);
}

void AddRecentFile(QSettings &store, const QString &path)
{
    // Absolute, so the entry still works when the program starts in another directory.
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles(store);
    files.removeAll(full);
    files.prepend(full);
    store.setValue(kKey, files.mid(0, kRecentFiles));
    store.sync();
}

} // namespace settingswindow
