#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ardevo {

// Counts refused logins per installation at an address (the report's Ucode,
// the dashboard's user name), and per address over all its installations:
// a burst is let through, then one more per refill period; past that the
// installation, or the whole address, is told to come back later. One
// installation with a wrong password does not lock out the others behind
// the same address (a balancer, a company's NAT), while an address that
// tries many installations still meets its own, larger limit.
// Thread-safe. Time comes from the clock given, so tests need not wait.
class LoginGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LoginGuard(int burst, int addressBurst, std::chrono::milliseconds refill,
               Clock clock = std::chrono::steady_clock::now);

    // Seconds this installation at this address must wait before its next
    // login, or 0. A wait is counted as a limited request.
    int retryAfter(const std::string &address, const std::string &installation);
    void refused(const std::string &address, const std::string &installation);

    struct Summary {
        std::uint64_t refused = 0;
        std::uint64_t limited = 0;
        std::size_t addresses = 0; // that were refused or limited
    };
    // What happened since the last call; forgets what is back to a full burst.
    Summary takeSummary();

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
        bool seen = false;
    };
    using Table = std::unordered_map<std::string, Bucket>;
    Bucket *find(Table &table, const std::string &key);
    Bucket &bucket(Table &table, const std::string &key, double burst);
    void refill(Bucket &b, double burst) const;
    int waitOf(const Bucket *b) const;

    const double m_burst;
    const double m_addressBurst;
    const std::chrono::milliseconds m_refill;
    Clock m_clock;
    std::mutex m_mutex;
    Table m_installations; // address + '\n' + installation
    Table m_addresses;
    Summary m_period;
};

} // namespace ardevo
