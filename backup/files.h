// Files as the backup sees them: one written whole or not at all, and one
// read only when it is a regular file.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace backup {

// A regular file written whole or not at all: the bytes go to a temporary
// file in the same folder, are flushed to the disk and renamed over the
// path, so that the path holds the old file or the whole new one, never a
// part. Opened before there is anything to write (a backup opens its file
// before it takes the port), so that an output that cannot be one is
// refused at once.
class OutputFile {
public:
    // Refuses what path names when it is no regular file (a FIFO, a
    // terminal, /dev/null, a folder), as inputs are refused, and checks that
    // its folder takes a new file; never waits. A symlink stays one: the
    // file it names is replaced. False with *why.
    bool open(const QString &path, QString *why);
    // Writes bytes and puts the file in place; every write, flush, close and
    // rename is checked. False with *why ("no space left on device") and
    // nothing left behind.
    bool commit(const QByteArray &bytes, QString *why);

private:
    bool open_ = false;
    QByteArray pattern_, destination_; // the temporary file's mkstemp pattern
    bool replaces_ = false;            // an old file whose permissions the new one keeps
    mode_t mode_ = 0;
};

// OutputFile's open and commit in one.
bool SaveFile(const QString &path, const QByteArray &bytes, QString *error);

// A descriptor of the regular file at path, open for reading; -1 with *why
// for anything else. The open never waits (a FIFO without a writer), and the
// file's kind is checked on the open file, not on a path that may change.
int OpenRegularFile(const QString &path, QString *why);

// Reads fd to its end, or until more than limit bytes came: a pipe gives its
// bytes in pieces, as the writer sends them, and each read takes only what
// has arrived. False with *why when a read fails.
bool ReadToEnd(int fd, qint64 limit, QByteArray *bytes, QString *why);

// The text of an errno value, first letter in lower case.
QString ErrnoText(int err);

} // namespace backup
