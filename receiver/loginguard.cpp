/*
 * Keeps one token bucket per address: a refused login takes a token out, and time puts tokens back
 * up to the burst. A caller asks retryAfter() before it checks a login and reports a failure
 * through refused(). takeSummary() hands over the period's counts and starts new ones. The public
 * methods take m_mutex, while bucket() and refill() rely on their caller holding it.
 */
#include "loginguard.h"

#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {
// Past this many addresses, new ones share one bucket: a spread-out attack
// cannot grow the table without end.
constexpr std::size_t kMaxAddresses = 100000;
const std::string kOverflow = "*";
} // namespace

LoginGuard::LoginGuard(int burst, std::chrono::milliseconds refill, Clock clock)
    : m_burst(std::max(1, burst)), m_refill(std::max(refill, std::chrono::milliseconds(1))),
      m_clock(std::move(clock))
{}

LoginGuard::Bucket &LoginGuard::bucket(const std::string &address)
{
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        // A bucket that already exists under the shared key is kept by try_emplace, so its spent
        // tokens are not given back.
        const std::string &key = m_buckets.size() >= kMaxAddresses ? kOverflow : address;
        it = m_buckets.try_emplace(key, Bucket{m_burst, m_clock()}).first;
    }
    refill(it->second);
    return it->second;
}

void LoginGuard::refill(Bucket &b) const
{
    const auto now = m_clock();
    const double gained =
        std::chrono::duration<double, std::milli>(now - b.at).count() / double(m_refill.count());
    b.tokens = std::min(m_burst, b.tokens + gained);
    b.at = now;
}

int LoginGuard::retryAfter(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    auto it = m_buckets.find(address);
    if (it == m_buckets.end() && m_buckets.size() >= kMaxAddresses)
        it = m_buckets.find(kOverflow);
    if (it == m_buckets.end())
        return 0;
    Bucket &b = it->second;
    refill(b);
    if (b.tokens >= 1.0)
        return 0;
    ++m_period.limited;
    b.seen = true;
    // With 0.25 tokens left and a 6000 ms refill, 4500 ms are missing, which is answered as 5
    // seconds; rounding down would bring the client back too early.
    const double ms = (1.0 - b.tokens) * double(m_refill.count());
    return std::max(1, int(std::ceil(ms / 1000.0)));
}

void LoginGuard::refused(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    Bucket &b = bucket(address);
    b.tokens = std::max(0.0, b.tokens - 1.0);
    b.seen = true;
    ++m_period.refused;
}

LoginGuard::Summary LoginGuard::takeSummary()
{
    std::lock_guard lock(m_mutex);
    Summary s = m_period;
    m_period = {};
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        Bucket &b = it->second;
        s.addresses += b.seen ? 1 : 0;
        b.seen = false;
        refill(b);
        // A full bucket behaves just like a missing one, so erasing it loses nothing.
        it = b.tokens >= m_burst ? m_buckets.erase(it) : std::next(it);
    }
    return s;
}

} // namespace ardevo
