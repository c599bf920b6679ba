/*
 * Limits refused logins with token buckets, one per address and installation together and one per
 * address alone. refused() takes a token from both, while retryAfter() takes none and only tells
 * how long to wait. Buckets start full and refill with time, so a missing bucket means the same as
 * a full one. One mutex covers both tables and the period's counters.
 */
#include "loginguard.h"

#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {
// Past this many entries, new ones share one bucket: a spread-out attack
// cannot grow a table without end.
constexpr std::size_t kMaxEntries = 100000;
const std::string kOverflow = "*";

std::string installationKey(const std::string &address, const std::string &installation)
{
    return address + '\n' + installation;
}
} // namespace

// A burst below 1 could never hold the whole token waitOf() asks for, and the refill time is a
// divisor, so neither may reach 0.
LoginGuard::LoginGuard(int burst, int addressBurst, std::chrono::milliseconds refill, Clock clock)
    : m_burst(std::max(1, burst)), m_addressBurst(std::max(std::max(1, burst), addressBurst)),
      m_refill(std::max(refill, std::chrono::milliseconds(1))), m_clock(std::move(clock))
{}

LoginGuard::Bucket *LoginGuard::find(Table &table, const std::string &key)
{
    auto it = table.find(key);
    // Keys already in a full table keep their own bucket; only unknown ones fall to the shared
    // one.
    if (it == table.end() && table.size() >= kMaxEntries)
        it = table.find(kOverflow);
    return it == table.end() ? nullptr : &it->second;
}

LoginGuard::Bucket &LoginGuard::bucket(Table &table, const std::string &key, double burst)
{
    Bucket *b = find(table, key);
    if (!b) {
        const std::string &k = table.size() >= kMaxEntries ? kOverflow : key;
        b = &table.try_emplace(k, Bucket{burst, m_clock()}).first->second;
    }
    refill(*b, burst);
    return *b;
}

void LoginGuard::refill(Bucket &b, double burst) const
{
    const auto now = m_clock();
    // m_refill is the time for one token: at 60000 ms, 30 s bring 0.5.
    const double gained =
        std::chrono::duration<double, std::milli>(now - b.at).count() / double(m_refill.count());
    b.tokens = std::min(burst, b.tokens + gained);
    b.at = now;
}

int LoginGuard::waitOf(const Bucket *b) const
{
    if (!b || b->tokens >= 1.0)
        return 0;
    // With 0.25 tokens and a refill of 60000 ms this gives 45 s. Rounding up to at least 1 keeps 0
    // free to mean no wait.
    const double ms = (1.0 - b->tokens) * double(m_refill.count());
    return std::max(1, int(std::ceil(ms / 1000.0)));
}

int LoginGuard::retryAfter(const std::string &address, const std::string &installation)
{
    std::lock_guard lock(m_mutex);
    // find() rather than bucket(), so asking adds no entry.
    Bucket *one = find(m_installations, installationKey(address, installation));
    Bucket *all = find(m_addresses, address);
    if (one)
        refill(*one, m_burst);
    if (all)
        refill(*all, m_addressBurst);
    const int wait = std::max(waitOf(one), waitOf(all));
    if (wait == 0)
        return 0;
    ++m_period.limited;
    if (all)
        all->seen = true;
    return wait;
}

void LoginGuard::refused(const std::string &address, const std::string &installation)
{
    std::lock_guard lock(m_mutex);
    for (Bucket *b : {&bucket(m_installations, installationKey(address, installation), m_burst),
                      &bucket(m_addresses, address, m_addressBurst)}) {
        // The floor at 0 keeps a wait within one refill time, however many refusals came before.
        b->tokens = std::max(0.0, b->tokens - 1.0);
        b->seen = true;
    }
    ++m_period.refused;
}

LoginGuard::Summary LoginGuard::takeSummary()
{
    std::lock_guard lock(m_mutex);
    Summary s = m_period;
    m_period = {};
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        Bucket &b = it->second;
        s.addresses += b.seen ? 1 : 0;
        b.seen = false;
        refill(b, m_addressBurst);
        // Dropping a full bucket loses nothing, as a new one starts full.
        it = b.tokens >= m_addressBurst ? m_addresses.erase(it) : std::next(it);
    }
    for (auto it = m_installations.begin(); it != m_installations.end();) {
        refill(it->second, m_burst);
        it = it->second.tokens >= m_burst ? m_installations.erase(it) : std::next(it);
    }
    return s;
}

} // namespace ardevo
