// Pacing of a survey's exchanges: the start rate, the limits per host and subnet, the back-off.

#include "pacing.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "quarn/convert.h"

namespace Corvane {

bool IsPassingReason(Reason reason) {
    switch (reason) {
        case Reason::ConnectTimeout:
        case Reason::ConnectionRefused:
        case Reason::ConnectFailed:
        case Reason::Stalled:
        case Reason::NoAnswer:
        case Reason::LocalResources:
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds BackoffDelay(unsigned nRetry, std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, const RandomBelow& random) {
    const int64_t nCap = std::max<int64_t>(cap.count(), 0);
    int64_t nBound = std::clamp<int64_t>(base.count(), 0, nCap);
    for (unsigned i = 1; i < nRetry && nBound < nCap; ++i) {
        nBound = std::min(nCap, nBound * 2);
    }
    return std::chrono::milliseconds(
        static_cast<int64_t>(random(static_cast<uint64_t>(nBound)) % (nBound + 1)));
}

RandomBelow SystemRandom() {
    struct Source {
        std::mutex mutex;
        std::mt19937_64 engine{std::random_device{}()};
    };
    auto pSource = std::make_shared<Source>();
    return [pSource](uint64_t nBound) {
        std::lock_guard<std::mutex> lock(pSource->mutex);
        return std::uniform_int_distribution<uint64_t>(0, nBound)(pSource->engine);
    };
}

StartRate::StartRate(double dRate) {
    if (dRate > 0) {
        m_interval =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / dRate));
    }
}

bool StartRate::Take(Clock::time_point now) {
    if (now < m_next) {
        return false;
    }
    m_next = now + m_interval;
    return true;
}

std::optional<std::string> SubnetKey(std::string_view strIP, unsigned nPrefix4, unsigned nPrefix6) {
    if (strIP.size() >= 2 && strIP.front() == '[' && strIP.back() == ']') {
        strIP = strIP.substr(1, strIP.size() - 2);
    }
    std::string strText(strIP);
    unsigned char bytes[16] = {};
    int nFamily = strText.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (inet_pton(nFamily, strText.c_str(), bytes) != 1) {
        return std::nullopt;
    }
    unsigned nBytes = nFamily == AF_INET ? 4 : 16;
    unsigned nPrefix = std::min(nFamily == AF_INET ? nPrefix4 : nPrefix6, nBytes * 8);
    std::string strKey(nFamily == AF_INET ? "4:" : "6:");
    for (unsigned i = 0; i < nBytes; ++i) {
        unsigned nKept = std::min(8U, nPrefix - std::min(nPrefix, i * 8));
        strKey += static_cast<char>(bytes[i] & static_cast<unsigned char>(0xFF00U >> nKept));
    }
    return strKey;
}

ConcurrencyLimits::Keys ConcurrencyLimits::KeysOf(const VCADevice& device) const {
    std::string strHost = Quarn::tcs_to_utf8(device.strIP.Wide());
    std::optional<std::string> subnet;
    if (m_pacing.nPerSubnet != 0) {
        subnet = SubnetKey(strHost, m_pacing.nPrefix4, m_pacing.nPrefix6);
    }
    return {std::move(strHost), std::move(subnet)};
}

unsigned ConcurrencyLimits::Count(const std::map<std::string, unsigned>& counts,
                                  const std::string& key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

void ConcurrencyLimits::Change(std::map<std::string, unsigned>& counts, const std::string& key,
                               int nBy) {
    unsigned& nCount = counts[key];
    nCount = static_cast<unsigned>(static_cast<int>(nCount) + nBy);
    if (nCount == 0) {
        counts.erase(key);
    }
}

bool ConcurrencyLimits::Fits(const VCADevice& device) const {
    if (m_pacing.nPerHost == 0 && m_pacing.nPerSubnet == 0) {
        return true;
    }
    Keys keys = KeysOf(device);
    if (m_pacing.nPerHost != 0 && Count(m_hosts, keys.strHost) >= m_pacing.nPerHost) {
        return false;
    }
    return !keys.subnet || Count(m_subnets, *keys.subnet) < m_pacing.nPerSubnet;
}

void ConcurrencyLimits::Begin(const VCADevice& device) {
    Shift(device, 1);
}

void ConcurrencyLimits::End(const VCADevice& device) {
    Shift(device, -1);
}

void ConcurrencyLimits::Shift(const VCADevice& device, int nBy) {
    if (m_pacing.nPerHost == 0 && m_pacing.nPerSubnet == 0) {
        return;
    }
    Keys keys = KeysOf(device);
    Change(m_hosts, keys.strHost, nBy);
    if (keys.subnet) {
        Change(m_subnets, *keys.subnet, nBy);
    }
}

}  // namespace Corvane
