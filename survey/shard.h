// Shards of a device list: the cameras split among N runs by a hash of their identities, the
// same on every machine.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcadevice.h"

namespace Corvane {

/// FNV-1a, 64 bits: the offset basis 14695981039346656037, the prime 1099511628211, over the
/// bytes; nHash continues an earlier hash.
uint64_t Fnv1a64(std::string_view strBytes, uint64_t nHash = 14695981039346656037ULL);

/// A camera's identity as the shards and journals see it: the UTF-8 bytes of its IP text and
/// Port text exactly as the list writes them, joined by '|' ("10.0.0.7|80").
std::string DeviceIdentity(const VCADevice& device);

/// One shard of N: the cameras whose Fnv1a64(DeviceIdentity) mod nCount is nIndex (0-based, as
/// Kubernetes' JOB_COMPLETION_INDEX).
struct Shard {
    unsigned nIndex = 0;
    unsigned nCount = 1;

    /// Whether the device falls in this shard.
    bool Holds(const VCADevice& device) const;
    /// "I/N".
    std::string Text() const;
};

/// The most shards a list is split into.
constexpr unsigned kMaxShards = 65536;

/// Reads "I/N" (decimal, 0 <= I < N <= kMaxShards); false with the reason in strError.
bool ParseShard(std::string_view strText, Shard& shard, std::string& strError);

/// The shard I/nCount whose I is the decimal text pszIndex (an environment variable's value,
/// null when it is unset); false with the reason (naming strVariable) in strError.
bool ShardFromIndexText(const char* pszIndex, const std::string& strVariable, unsigned nCount,
                        Shard& shard, std::string& strError);

}  // namespace Corvane
