#pragma once
// The PROXY protocol (versions 1 and 2) that a TCP load balancer puts in
// front of a connection to say whom it carries, and the list of peers that
// are trusted to send it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardevo {

struct ProxyHeader {
    enum class Status { Incomplete, Invalid, Done };
    Status status = Status::Incomplete;
    std::size_t length = 0; // bytes of the header, once Done
    // The client's address; none for a connection the balancer opened for
    // itself (a health check) or one whose family it could not name.
    std::optional<std::string> source;

    // Reads a header from the first bytes of a connection. Incomplete asks
    // for more bytes; a peer that sends anything else is Invalid.
    static ProxyHeader parse(std::string_view bytes);

    // Enough for any header a balancer sends in front of TLS.
    static constexpr std::size_t kMaxLength = 16 + 2048;
};

// Addresses and networks ("192.0.2.10", "10.0.0.0/8", "fd00::/8").
class AddressList {
public:
    // Nothing when an entry is not an address or a network.
    static std::optional<AddressList> parse(const std::vector<std::string> &entries, std::string *bad = nullptr);

    bool contains(const std::string &address) const;
    bool empty() const { return m_ranges.empty(); }

private:
    struct Range {
        std::array<std::uint8_t, 16> bytes{}; // IPv4 as IPv4-mapped IPv6
        int prefix = 0;                       // of the 128 bits
    };
    static std::optional<std::array<std::uint8_t, 16>> bytesOf(const std::string &address);
    std::vector<Range> m_ranges;
};

// The textual form the receiver uses for an address everywhere (limits,
// logs): IPv4-mapped IPv6 addresses as plain IPv4.
std::string canonicalAddress(const std::string &address);

} // namespace ardevo
