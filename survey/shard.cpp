// Shards of a device list by the FNV-1a hash of each camera's identity.

#include "shard.h"

#include <charconv>

#include "quarn/convert.h"

namespace Corvane {
namespace {

/// A whole decimal number, all of the text.
bool ParseUnsigned(std::string_view strText, unsigned& nValue) {
    const char* pEnd = strText.data() + strText.size();
    auto [p, ec] = std::from_chars(strText.data(), pEnd, nValue);
    return !strText.empty() && ec == std::errc() && p == pEnd;
}

}  // namespace

uint64_t Fnv1a64(std::string_view strBytes, uint64_t nHash) {
    for (char c : strBytes) {
        nHash ^= static_cast<unsigned char>(c);
        nHash *= 1099511628211ULL;
    }
    return nHash;
}

std::string DeviceIdentity(const VCADevice& device) {
    return Quarn::tcs_to_utf8(device.strIP.Wide()) + "|" +
           Quarn::tcs_to_utf8(device.strPort.Wide());
}

bool Shard::Holds(const VCADevice& device) const {
    return Fnv1a64(DeviceIdentity(device)) % nCount == nIndex;
}

std::string Shard::Text() const {
    return std::to_string(nIndex) + "/" + std::to_string(nCount);
}

bool ParseShard(std::string_view strText, Shard& shard, std::string& strError) {
    size_t nSlash = strText.find('/');
    Shard parsed;
    if (nSlash == std::string_view::npos ||
        !ParseUnsigned(strText.substr(0, nSlash), parsed.nIndex) ||
        !ParseUnsigned(strText.substr(nSlash + 1), parsed.nCount)) {
        strError = "a shard is I/N, two whole numbers (0-based: 0/4 .. 3/4)";
        return false;
    }
    if (parsed.nCount == 0 || parsed.nCount > kMaxShards || parsed.nIndex >= parsed.nCount) {
        strError = "a shard I/N needs 1 <= N <= " + std::to_string(kMaxShards) +
                   " and 0 <= I < N (0-based)";
        return false;
    }
    shard = parsed;
    return true;
}

bool ShardFromIndexText(const char* pszIndex, const std::string& strVariable, unsigned nCount,
                        Shard& shard, std::string& strError) {
    if (pszIndex == nullptr) {
        strError = strVariable + " is not set (an Indexed Job sets it in each pod)";
        return false;
    }
    unsigned nIndex = 0;
    if (!ParseUnsigned(pszIndex, nIndex)) {
        strError = strVariable + " is not a whole number";
        return false;
    }
    if (nIndex >= nCount) {
        strError = strVariable + " (" + std::to_string(nIndex) + ") is not below the shard count " +
                   std::to_string(nCount);
        return false;
    }
    shard = {nIndex, nCount};
    return true;
}

}  // namespace Corvane
