#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ardevo {

// Counts refused logins per address: a burst is let through, then one more
// per refill period; past that the address is told to come back later.
// Thread-safe. Time comes from the clock given, so tests need not wait.
class LoginGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LoginGuard(int burst, std::chrono::milliseconds refill, Clock clock = std::chrono::steady_clock::now);

    // Seconds this address must wait before its next login, or 0. A wait is
    // counted as a limited request.
    int retryAfter(const std::string &address);
    void refused(const std::string &address);

    struct Summary {
        std::uint64_t refused = 0;
        std::uint64_t limited = 0;
        std::size_t addresses = 0; // that were refused or limited
    };
    // What happened since the last call; forgets addresses that are back to
    // a full burst.
    Summary takeSummary();

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
        bool seen = false;
    };
    Bucket &bucket(const std::string &address);
    void refill(Bucket &b) const;

    const double m_burst;
    const std::chrono::milliseconds m_refill;
    Clock m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
    Summary m_period;
};

} // namespace ardevo
