// A register image: the raw 16-bit values a module holds, read from a small
// text file so that a module can start with any settings, also ones the
// module would refuse as a write (an address word 0x012C, K of 0, a list code
// that has no entry).
//
//   # one register a line: address, value (decimal or 0x hex)
//   0x001E 0x012C
//   0x05F0 0
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace sim {

using RegisterImage = QMap<quint16, quint16>;

// Files larger than this are refused unread.
constexpr qint64 kMaxImageBytes = qint64(64) * 1024;

// Whether the module holds address as a value an image may set: every
// register that is both read and written, and the hardware ID.
bool HeldByModule(quint16 address);

// The image in text; nullopt with "line N: why" in *error for a line that is
// not "ADDRESS VALUE", an address outside the map or not held, a value
// outside 0..65535, or a register given twice.
std::optional<RegisterImage> ParseImage(const QByteArray &text, QString *error);

// The image in the file at path: a regular file of at most kMaxImageBytes.
// nullopt with "PATH: why" (or "PATH line N: why") in *error.
std::optional<RegisterImage> LoadImage(const QString &path, QString *error);

} // namespace sim
