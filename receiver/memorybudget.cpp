/*
 * Does the accounting for the memory limit: take() admits bytes against an atomic counter, and a
 * Hold passes on only the difference between its old and new size.
 */
#include "memorybudget.h"

#include <algorithm>

namespace ardevo {

bool MemoryBudget::take(std::size_t bytes, std::size_t ceiling)
{
    const std::size_t limit = std::min(ceiling, m_limit);
    std::size_t used = m_used.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids the wrap that used + bytes could have. With 60 of 100 used, 40 fits
        // and 41 does not.
        if (bytes > limit || used > limit - bytes)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

bool MemoryBudget::Hold::resize(std::size_t bytes, std::size_t ceiling)
{
    // Shrinking cannot fail, so it needs no check against the limit.
    if (!m_budget || bytes <= m_bytes) {
        force(bytes);
        return true;
    }
    if (!m_budget->take(bytes - m_bytes, ceiling))
        return false;
    m_bytes = bytes;
    return true;
}

void MemoryBudget::Hold::force(std::size_t bytes)
{
    if (!m_budget)
        return;
    if (bytes > m_bytes)
        m_budget->charge(bytes - m_bytes);
    else
        m_budget->give(m_bytes - bytes);
    m_bytes = bytes;
}

} // namespace ardevo
