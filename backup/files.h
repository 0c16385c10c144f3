// Files as the backup sees them: one written whole or not at all, and what
// kind of file a path names before it is opened.
#pragma once

#include <QByteArray>
#include <QString>

namespace backup {

// Writes bytes to path. A regular file (or a new one) is written to a
// temporary file in the same folder, flushed to the disk and renamed over
// path, so that path holds the old file or the whole new one, never a part;
// anything else that path names (a terminal, /dev/null, a FIFO) is written
// in place. Every write, flush, close and rename is checked: false with
// *error ("no space left on device") and nothing left behind.
bool SaveFile(const QString &path, const QByteArray &bytes, QString *error);

// Whether path names a regular file (after symlinks); false with *why ("a
// FIFO, not a regular file", "no such file or directory") otherwise.
bool IsRegularFile(const QString &path, QString *why);

// The text of an errno value, first letter in lower case.
QString ErrnoText(int err);

} // namespace backup
