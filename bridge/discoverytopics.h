// Which discovery configs the broker holds for each module, so that a change
// leaves nothing behind: a config no longer published (a module removed or
// renamed by a reload, an item no longer writable, discovery switched off) is
// cleared with an empty retained payload, and Home Assistant drops its entity.
#pragma once

#include "bridge/discovery.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>

namespace bridge {

class DiscoveryTopics {
public:
    // What to retain for the module now: its configs, then a clear for each
    // config published before that is not among them.
    QVector<DiscoveryMessage> update(const QString &module, const QVector<DiscoveryMessage> &configs);
    // A clear for every config of the module.
    QVector<DiscoveryMessage> remove(const QString &module);
    QStringList modules() const;

private:
    std::map<QString, QSet<QString>> m_topics;
};

} // namespace bridge
