// Pacing of a survey's exchanges: a rate of new exchanges, limits of exchanges at once per host
// and per subnet, and the back-off of the exchanges asked again after a failure that can pass.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "results.h"
#include "vcadevice.h"

namespace Corvane {

/// How a survey paces its exchanges, beside its number of exchanges at once. Zeros: no limit.
struct PacingSettings {
    /// New exchanges per second at most (retries included); 0: no limit.
    double dRate = 0;
    /// Exchanges at once per host (the IP text as the list writes it); 0: no limit.
    unsigned nPerHost = 0;
    /// Exchanges at once per subnet: IPv4 addresses grouped by their first nPrefix4 bits, IPv6
    /// ones by their first nPrefix6 bits (host names are not grouped); 0: no limit.
    unsigned nPerSubnet = 0;
    unsigned nPrefix4 = 24;
    unsigned nPrefix6 = 64;
    /// How many times an exchange that failed for a reason that can pass (IsPassingReason) is
    /// asked again, each after BackoffDelay; 0: never.
    unsigned nRetries = 0;
    std::chrono::milliseconds backoffBase{1000};  ///< the first retry's bound
    std::chrono::milliseconds backoffCap{30000};  ///< no retry waits longer

    bool operator==(const PacingSettings&) const = default;
};

/// True for the reasons of a failure that can pass: connect-timeout, connection-refused,
/// connect-failed, stalled, no-answer and local-resources. Never for an answer (a rejected login,
/// an HTTP status, any licence text) or a refusal of this program's own.
bool IsPassingReason(Reason reason);

/// A source of random numbers: a uniform value in 0 .. nBound.
using RandomBelow = std::function<uint64_t(uint64_t nBound)>;

/// The wait before retry nRetry (1 for the first): full jitter, uniform in 0 .. min(cap,
/// base * 2^(nRetry - 1)) milliseconds, drawn from random.
std::chrono::milliseconds BackoffDelay(unsigned nRetry, std::chrono::milliseconds base,
                                       std::chrono::milliseconds cap, const RandomBelow& random);

/// A RandomBelow of a generator seeded from the system's random device.
RandomBelow SystemRandom();

/// The rate limit: a token bucket of one token, so that two starts are at least 1/rate apart.
class StartRate {
public:
    using Clock = std::chrono::steady_clock;

    /// dRate starts per second; 0 or below: no limit.
    explicit StartRate(double dRate = 0);
    /// Takes the token at now: true when a start may happen (the next one then waits).
    bool Take(Clock::time_point now);
    /// When the next start may happen (the past when it may now).
    Clock::time_point Next() const { return m_next; }

private:
    Clock::duration m_interval{};
    Clock::time_point m_next{};
};

/// The subnet of an IP address text: its first nPrefix4 (IPv4) or nPrefix6 (IPv6, brackets
/// allowed) bits as a key; none for a host name or another text.
std::optional<std::string> SubnetKey(std::string_view strIP, unsigned nPrefix4, unsigned nPrefix6);

/// The exchanges running per host and per subnet against the limits of PacingSettings. Not
/// locked: its owner guards it.
class ConcurrencyLimits {
public:
    explicit ConcurrencyLimits(const PacingSettings& pacing = {}) : m_pacing(pacing) {}
    /// Whether one more exchange with the device fits the limits.
    bool Fits(const VCADevice& device) const;
    /// Counts an exchange with the device that begins, and one that ends.
    void Begin(const VCADevice& device);
    void End(const VCADevice& device);

private:
    struct Keys {
        std::string strHost;
        std::optional<std::string> subnet;
    };
    Keys KeysOf(const VCADevice& device) const;
    void Shift(const VCADevice& device, int nBy);
    static unsigned Count(const std::map<std::string, unsigned>& counts, const std::string& key);
    static void Change(std::map<std::string, unsigned>& counts, const std::string& key, int nBy);

    PacingSettings m_pacing;
    std::map<std::string, unsigned> m_hosts;
    std::map<std::string, unsigned> m_subnets;
};

}  // namespace Corvane
