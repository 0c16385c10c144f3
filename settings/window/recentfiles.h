// The files opened or saved last, kept in the window's settings store.
#pragma once

#include <QStringList>

class QSettings;

namespace settingswindow {

constexpr int kRecentFiles = 8;

// Newest first; at most kRecentFiles.
QStringList RecentFiles(QSettings &store);
// Puts path first (once) and drops the oldest beyond kRecentFiles.
void AddRecentFile(QSettings &store, const QString &path);

} // namespace settingswindow
