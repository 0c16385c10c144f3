/*
 * Works out which retained messages follow from a module's new configs by comparing their topics
 * with the set remembered from its previous update.
 */
#include "bridge/discoverytopics.h"

#include <algorithm>

namespace bridge {

QVector<DiscoveryMessage> DiscoveryTopics::update(const QString &module, const QVector<DiscoveryMessage> &configs)
{
    QVector<DiscoveryMessage> out = configs;
    QSet<QString> now;
    for (const DiscoveryMessage &d : configs)
        now.insert(d.topic);
    QStringList gone;
    for (const QString &t : m_topics[module]) {
        if (!now.contains(t))
            gone << t;
    }
    // QSet iterates in no fixed order; sorting keeps the clears predictable.
    std::sort(gone.begin(), gone.end());
    for (const QString &t : gone)
        out.append({t, QByteArray()});
    // This also removes the empty entry that operator[] above made for an unknown module.
    if (now.isEmpty())
        m_topics.erase(module);
    else
        m_topics[module] = now;
    return out;
}

QVector<DiscoveryMessage> DiscoveryTopics::remove(const QString &module) { return update(module, {}); }

QStringList DiscoveryTopics::modules() const
{
    QStringList out;
    for (const auto &[module, topics] : m_topics)
        out << module;
    return out;
}

} // namespace bridge
