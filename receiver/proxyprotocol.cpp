/*
 * Decodes the header a balancer sends ahead of a connection, and tells whether an address lies in
 * a configured list. ProxyHeader::parse picks the text or the binary form from the first bytes and
 * hands over to parseV1 or parseV2. No state is kept between calls: after Incomplete the caller
 * passes the same bytes again with more behind them. AddressList brings each entry to 16 bytes and
 * a prefix, so that one loop compares both address families.
 */
#include "proxyprotocol.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ardevo {

namespace ip = boost::asio::ip;

namespace {

constexpr std::string_view kV1Prefix = "PROXY ";
constexpr std::size_t kV1MaxLength = 107; // with its CRLF
constexpr unsigned char kV2Signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                            0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

ProxyHeader invalid()
{
    ProxyHeader h;
    h.status = ProxyHeader::Status::Invalid;
    return h;
}

ProxyHeader done(std::size_t length, std::optional<std::string> source)
{
    ProxyHeader h;
    h.status = ProxyHeader::Status::Done;
    h.length = length;
    h.source = std::move(source);
    return h;
}

// Splits at each single space and keeps empty pieces, so a doubled space in a TCP4 or TCP6 line
// yields an extra word and fails the count in parseV1. The loop runs to i == line.size() to push
// the last word.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Plain decimal from 0 to 65535, without sign or leading zeros: "0" and "443" pass, "0443", "+443"
// and "65536" do not.
bool isPort(std::string_view s)
{
    if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0'))
        return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && value <= 65535;
}

ProxyHeader parseV1(std::string_view bytes)
{
    const std::size_t end = bytes.find("\r\n");
    // A line without its end may still be completed, but not once the longest header would have
    // fitted; this bounds what a peer can make the caller collect.
    if (end == std::string_view::npos)
        return bytes.size() >= kV1MaxLength ? invalid() : ProxyHeader{};
    if (end + 2 > kV1MaxLength)
        return invalid();
    // The prefix has matched and holds no CRLF, so end is at least 6 and the subtraction cannot
    // wrap.
    const auto w = words(bytes.substr(kV1Prefix.size(), end - kV1Prefix.size()));
    if (w.empty())
        return invalid();
    // The balancer could not say (or opened the connection itself).
    if (w[0] == "UNKNOWN")
        return done(end + 2, std::nullopt);
    // The words are family, source, destination, source port and destination port. The ports are
    // checked but not kept.
    if ((w[0] != "TCP4" && w[0] != "TCP6") || w.size() != 5 || !isPort(w[3]) || !isPort(w[4]))
        return invalid();
    boost::system::error_code ec;
    const std::string source(w[1]);
    const std::string destination(w[2]);
    const auto src = ip::make_address(source, ec);
    if (ec)
        return invalid();
    const auto dst = ip::make_address(destination, ec);
    // Both addresses must be of the family the line names; TCP4 with an IPv6 source is refused.
    if (ec || src.is_v4() != (w[0] == "TCP4") || dst.is_v4() != src.is_v4())
        return invalid();
    return done(end + 2, canonicalAddress(src.to_string()));
}

ProxyHeader parseV2(std::string_view bytes)
{
    if (bytes.size() < 16)
        return {};
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned version = b[12] >> 4;
    const unsigned command = b[12] & 0x0F;
    const unsigned family = b[13];
    // The length field is big-endian and counts what follows the 16 fixed bytes: 0 and 12 give 16
    // + 12 = 28.
    const std::size_t length = 16 + (std::size_t(b[14]) << 8 | b[15]);
    // Checked before waiting for the rest, so that an oversized claim is refused at once instead
    // of being collected.
    if (version != 2 || command > 1 || length > ProxyHeader::kMaxLength)
        return invalid();
    if (bytes.size() < length)
        return {};
    // LOCAL: the balancer's own connection, e.g. a health check.
    if (command == 0)
        return done(length, std::nullopt);
    const unsigned char *a = b + 16;
    if (family == 0x11) { // TCP over IPv4
        // Two addresses of 4 bytes and two ports of 2. A longer block is accepted: only the source
        // is read, and the returned length covers the rest so that the caller can skip it.
        if (length < 16 + 12)
            return invalid();
        ip::address_v4::bytes_type v4;
        std::memcpy(v4.data(), a, 4);
        return done(length, canonicalAddress(ip::address_v4(v4).to_string()));
    }
    if (family == 0x21) { // TCP over IPv6
        if (length < 16 + 36)
            return invalid();
        ip::address_v6::bytes_type v6;
        std::memcpy(v6.data(), a, 16);
        return done(length, canonicalAddress(ip::address_v6(v6).to_string()));
    }
    // Families the receiver never sees a client on (UDP, UNIX) or that the
    // balancer left unnamed: taken as the balancer's own.
    if (family == 0x00 || family == 0x12 || family == 0x22 || family == 0x31 || family == 0x32)
        return done(length, std::nullopt);
    return invalid();
}

} // namespace

ProxyHeader ProxyHeader::parse(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    // Compares only as many bytes as have come: "PRO" is Incomplete, "PRX" is Invalid.
    const std::size_t v1 = std::min(bytes.size(), kV1Prefix.size());
    if (bytes.substr(0, v1) == kV1Prefix.substr(0, v1))
        return v1 < kV1Prefix.size() ? ProxyHeader{} : parseV1(bytes);
    const std::size_t v2 = std::min(bytes.size(), sizeof kV2Signature);
    if (std::memcmp(bytes.data(), kV2Signature, v2) == 0)
        return v2 < sizeof kV2Signature ? ProxyHeader{} : parseV2(bytes);
    return invalid();
}

std::string canonicalAddress(const std::string &address)
{
    boost::system::error_code ec;
    auto a = ip::make_address(address, ec);
    if (ec)
        return address;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a.to_string();
}

std::optional<std::array<std::uint8_t, 16>> AddressList::bytesOf(const std::string &address)
{
    boost::system::error_code ec;
    const auto a = ip::make_address(address, ec);
    if (ec)
        return std::nullopt;
    const auto v6 = a.is_v4() ? ip::make_address_v6(ip::v4_mapped, a.to_v4()) : a.to_v6();
    if (v6.scope_id() != 0)
        return std::nullopt;
    const auto bytes = v6.to_bytes();
    std::array<std::uint8_t, 16> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::optional<AddressList> AddressList::parse(const std::vector<std::string> &entries, std::string *bad)
{
    AddressList list;
    for (const std::string &entry : entries) {
        // Without a slash substr takes the whole entry and the prefix stays at full width, which
        // matches a single address.
        const std::size_t slash = entry.find('/');
        const std::string address = entry.substr(0, slash);
        const auto bytes = bytesOf(address);
        boost::system::error_code ec;
        // A failed parse counts as IPv4 here, which does no harm: bytes is empty then and the
        // entry is refused below.
        const bool v4 = !ip::make_address(address, ec).is_v6();
        const int width = v4 ? 32 : 128;
        int prefix = width;
        if (slash != std::string::npos) {
            const std::string_view p = std::string_view(entry).substr(slash + 1);
            const auto [end, err] = std::from_chars(p.data(), p.data() + p.size(), prefix);
            if (p.empty() || err != std::errc() || end != p.data() + p.size() || prefix < 0 || prefix > width)
                prefix = -1;
        }
        if (!bytes || prefix < 0) {
            if (bad)
                *bad = entry;
            return std::nullopt;
        }
        list.m_ranges.push_back({*bytes, v4 ? prefix + 96 : prefix});
    }
    return list;
}

bool AddressList::contains(const std::string &address) const
{
    const auto bytes = bytesOf(address);
    if (!bytes)
        return false;
    for (const Range &r : m_ranges) {
        int bits = r.prefix;
        bool match = true;
        for (std::size_t i = 0; i < 16 && bits > 0 && match; ++i, bits -= 8) {
            const std::uint8_t mask = bits >= 8 ? 0xFF : std::uint8_t(0xFF << (8 - bits));
            match = ((*bytes)[i] & mask) == (r.bytes[i] & mask);
        }
        if (match)
            return true;
    }
    return false;
}

} // namespace ardevo
