#include "device/commands.h"

namespace device {

// Filled in as the read commands are built.
const QVector<CommandSpec> &ReadCommands()
{
    static const QVector<CommandSpec> rows;
    return rows;
}

} // namespace device
