// MAC addresses from the kernel's neighbour table.

#include "discovery/neighbours.h"

#include <sstream>

#include "fdio.h"

namespace Corvane::Discovery {
namespace {

/// ATF_COM of <net/if_arp.h>: the entry is complete.
constexpr unsigned long kCompleteFlag = 0x2;
/// The most of the table that is read.
constexpr size_t kMaxTableBytes = size_t{4} << 20;

}  // namespace

std::map<std::string, std::string> ParseArpTable(std::string_view strTable) {
    std::map<std::string, std::string> macs;
    std::istringstream lines{std::string(strTable)};
    std::string strLine;
    std::getline(lines, strLine);  // the header
    while (std::getline(lines, strLine)) {
        std::istringstream fields(strLine);
        std::string strIp;
        std::string strType;
        std::string strFlags;
        std::string strMac;
        if (!(fields >> strIp >> strType >> strFlags >> strMac)) {
            continue;
        }
        unsigned long nFlags = std::strtoul(strFlags.c_str(), nullptr, 16);
        if ((nFlags & kCompleteFlag) != 0 && strMac != "00:00:00:00:00:00") {
            macs[strIp] = strMac;
        }
    }
    return macs;
}

std::map<std::string, std::string> ReadNeighbours() {
    std::string strTable;
    ReadRegularFile("/proc/net/arp", kMaxTableBytes, strTable);
    return ParseArpTable(strTable);
}

}  // namespace Corvane::Discovery
