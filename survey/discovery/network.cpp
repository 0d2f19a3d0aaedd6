// The interfaces and ranges that discovery probes.

#include "discovery/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace Corvane::Discovery {

bool MulticastInterfaces(std::vector<Interface>& interfaces, std::string& strError) {
    interfaces.clear();
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        strError = std::string("cannot list the network interfaces: ") + strerror(errno);
        return false;
    }
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        bool bUsable = p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_INET &&
                       (p->ifa_flags & IFF_UP) != 0 && (p->ifa_flags & IFF_MULTICAST) != 0;
        bool bKnown = std::any_of(interfaces.begin(), interfaces.end(),
                                  [&](const Interface& i) { return i.strName == p->ifa_name; });
        if (bUsable && !bKnown) {
            const auto* pAddress = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            interfaces.push_back(
                {p->ifa_name, if_nametoindex(p->ifa_name), ntohl(pAddress->sin_addr.s_addr)});
        }
    }
    freeifaddrs(pList);
    return true;
}

bool ChooseInterfaces(const std::vector<Interface>& all, const std::vector<std::string>& names,
                      std::vector<Interface>& chosen, std::string& strError) {
    chosen.clear();
    for (const std::string& strName : names) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const Interface& i) { return i.strName == strName; });
        if (it == all.end()) {
            strError = "interface " + strName +
                       " is not up, not multicast-capable, has no IPv4 address or does not exist";
            return false;
        }
        bool bChosen = std::any_of(chosen.begin(), chosen.end(),
                                   [&](const Interface& i) { return i.strName == strName; });
        if (!bChosen) {
            chosen.push_back(*it);
        }
    }
    return true;
}

std::optional<uint32_t> ParseIpv4(const std::string& strText) {
    in_addr address{};
    if (inet_pton(AF_INET, strText.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

bool ParseCidr(std::string_view strCidr, Ipv4Range& range, std::string& strError) {
    size_t nSlash = strCidr.find('/');
    std::optional<uint32_t> address = ParseIpv4(std::string(strCidr.substr(0, nSlash)));
    unsigned nPrefix = 32;
    if (nSlash != std::string_view::npos) {
        std::string_view strPrefix = strCidr.substr(nSlash + 1);
        auto [p, ec] =
            std::from_chars(strPrefix.data(), strPrefix.data() + strPrefix.size(), nPrefix);
        if (ec != std::errc() || p != strPrefix.data() + strPrefix.size() || strPrefix.empty()) {
            nPrefix = 33;
        }
    }
    if (!address || nPrefix > 32) {
        strError = "\"" + std::string(strCidr) + "\" is no IPv4 address or a.b.c.d/n range";
        return false;
    }
    if (nPrefix < 16) {
        strError = "range " + std::string(strCidr) + " holds more than " +
                   std::to_string(kMaxRangeAddresses) + " addresses (the shortest prefix is /16)";
        return false;
    }
    uint32_t nMask = nPrefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> nPrefix);
    range.nFirst = *address & nMask;
    range.nLast = range.nFirst | ~nMask;
    if (nPrefix <= 30) {
        ++range.nFirst;
        --range.nLast;
    }
    return true;
}

std::string Ipv4Text(uint32_t nAddress) {
    in_addr address{htonl(nAddress)};
    char szText[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, szText, sizeof szText);
    return szText;
}

}  // namespace Corvane::Discovery
