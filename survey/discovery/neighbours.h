// MAC addresses from the kernel's neighbour table (/proc/net/arp), read once devices have
// answered.

#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Corvane::Discovery {

/// The IPv4 address and MAC address of every complete entry of a /proc/net/arp text (flag
/// ATF_COM set, MAC not all zeros), MACs as the kernel writes them (lower-case hex with ':').
std::map<std::string, std::string> ParseArpTable(std::string_view strTable);

/// ParseArpTable of /proc/net/arp; empty when it cannot be read.
std::map<std::string, std::string> ReadNeighbours();

}  // namespace Corvane::Discovery
