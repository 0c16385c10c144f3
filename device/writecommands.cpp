#include "device/commands.h"

namespace device {

// Filled in as the write commands are built.
const QVector<CommandSpec> &WriteCommands()
{
    static const QVector<CommandSpec> rows;
    return rows;
}

} // namespace device
