// The networks that discovery probes: the interfaces that multicast goes out of, and IPv4
// ranges probed address by address.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Discovery {

/// An interface that is up and multicast-capable, with its first IPv4 address.
struct Interface {
    std::string strName;
    unsigned nIndex = 0;
    uint32_t nAddress = 0;  ///< host byte order
};

/// The interfaces that are up, multicast-capable and have an IPv4 address, in the system's
/// order; false, with strError, when the system cannot list them.
bool MulticastInterfaces(std::vector<Interface>& interfaces, std::string& strError);

/// The interfaces of `all` named in names, in the names' order (a name given twice counts
/// once); false, with strError naming the first name that is none of them.
bool ChooseInterfaces(const std::vector<Interface>& all, const std::vector<std::string>& names,
                      std::vector<Interface>& chosen, std::string& strError);

/// An inclusive range of IPv4 addresses, host byte order.
struct Ipv4Range {
    uint32_t nFirst = 0;
    uint32_t nLast = 0;

    bool operator==(const Ipv4Range&) const = default;
};

/// The most addresses that one range may hold (a /16).
constexpr uint32_t kMaxRangeAddresses = 65536;

/// Reads "a.b.c.d/n" (n from 16 to 32) or a single address: a prefix of 30 or shorter without
/// its network and broadcast addresses. False, with strError, for anything else.
bool ParseCidr(std::string_view strCidr, Ipv4Range& range, std::string& strError);

/// The dotted text of an address in host byte order.
std::string Ipv4Text(uint32_t nAddress);

/// The address in host byte order of a dotted IPv4 text; none for anything else.
std::optional<uint32_t> ParseIpv4(const std::string& strText);

}  // namespace Corvane::Discovery
