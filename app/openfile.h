// Opening a file or web address with the desktop's default handler.
#pragma once

#include <QString>

namespace ModOpenFile {

// Show commands of the desktop's open service; only the one in use is named.
constexpr int SW_SHOWNOACTIVATE = 4;

// Asks the desktop to open the file or address with its default action. The
// directory is where a relative file name is looked for. The result is not
// examined: an address that cannot be opened shows nothing.
void ShellOpenFile(const QString &fileOrAddress, const QString &directory, int showCommand);

} // namespace ModOpenFile
