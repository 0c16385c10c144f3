// Files as the backup sees them: one written whole or not at all, and one
// read only when it is a regular file.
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

// A descriptor of the regular file at path, open for reading; -1 with *why
// for anything else. The open never waits (a FIFO without a writer), and the
// file's kind is checked on the open file, not on a path that may change.
int OpenRegularFile(const QString &path, QString *why);

// The text of an errno value, first letter in lower case.
QString ErrnoText(int err);

} // namespace backup
