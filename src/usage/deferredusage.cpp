/*
 * Calls are queued while no counter exists; open() makes it and replays them, and later calls go
 * straight through.
 */
#include "usage/deferredusage.h"

#include <algorithm>

namespace ardevo {

void DeferredUsage::UseUpdate(const QString &key)
{
    if (m_sink)
        m_sink->UseUpdate(key);
    else
        m_pending.append({true, key});
}

void DeferredUsage::readCurrentData()
{
    if (m_sink)
        m_sink->readCurrentData();
    else
        m_pending.append({false, QString()});
}

bool DeferredUsage::hasPendingCounts() const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [](const Call &c) { return c.count; });
}

UsageSink *DeferredUsage::open()
{
    if (m_sink)
        return m_sink;
    m_sink = m_opener();
    // The list is emptied before the replay. m_sink is already set, so a call arriving meanwhile
    // goes to the counter, not into the list.
    const QList<Call> pending = std::exchange(m_pending, {});
    for (const Call &call : pending) {
        if (call.count)
            m_sink->UseUpdate(call.key);
        else
            m_sink->readCurrentData();
    }
    return m_sink;
}

} // namespace ardevo
