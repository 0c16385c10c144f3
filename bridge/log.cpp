#include "bridge/log.h"

#include <cstdio>
#include <mutex>

namespace bridge {

void Log(const QString &line)
{
    static std::mutex mutex;
    const QByteArray text = line.toUtf8();
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace bridge
