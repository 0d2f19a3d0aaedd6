// Pacing of the dispatcher's exchanges, piece by piece: the back-off's bounds with a random
// source that the test gives, the start rate at times the test gives, the subnets of addresses,
// the limits per host and subnet, and the reasons that are asked again.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "pacing.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

TEST(Backoff, StaysWithinFullJitterBoundsThatDoubleUpToTheCap) {
    struct Case {
        unsigned nRetry;
        int64_t nBoundMs;  // min(cap, base * 2^(retry - 1))
    };
    const Case cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {5, 16000}, {6, 30000}, {40, 30000}};
    for (const Case& c : cases) {
        std::vector<uint64_t> bounds;
        auto highest = [&](uint64_t nBound) {
            bounds.push_back(nBound);
            return nBound;
        };
        auto lowest = [](uint64_t) { return uint64_t{0}; };
        auto beyond = [](uint64_t nBound) { return nBound + 1; };  // a source that overshoots
        EXPECT_EQ(BackoffDelay(c.nRetry, 1s, 30s, highest).count(), c.nBoundMs) << c.nRetry;
        EXPECT_EQ(bounds, std::vector<uint64_t>{static_cast<uint64_t>(c.nBoundMs)});
        EXPECT_EQ(BackoffDelay(c.nRetry, 1s, 30s, lowest).count(), 0) << c.nRetry;
        EXPECT_LE(BackoffDelay(c.nRetry, 1s, 30s, beyond).count(), c.nBoundMs) << c.nRetry;
    }
    // The system's source stays within the bounds too.
    RandomBelow random = SystemRandom();
    for (int i = 0; i < 1000; ++i) {
        auto delay = BackoffDelay(3, 1s, 30s, random);
        EXPECT_GE(delay.count(), 0);
        EXPECT_LE(delay.count(), 4000);
    }
}

TEST(Backoff, AsksAgainOnlyAfterFailuresThatCanPass) {
    const Reason passing[] = {Reason::ConnectTimeout, Reason::ConnectionRefused,
                              Reason::ConnectFailed,  Reason::Stalled,
                              Reason::NoAnswer,       Reason::LocalResources};
    const Reason lasting[] = {
        Reason::Ok,           Reason::LoginRejected,  Reason::HttpStatus,
        Reason::TlsUntrusted, Reason::BasicWithheld,  Reason::NoAddress,
        Reason::NotSurveyed,  Reason::TotalTimeout,   Reason::Truncated,
        Reason::AnswerCut,    Reason::InvalidAddress, Reason::NameNotResolved};
    for (Reason reason : passing) {
        EXPECT_TRUE(IsPassingReason(reason)) << ReasonKey(reason);
    }
    for (Reason reason : lasting) {
        EXPECT_FALSE(IsPassingReason(reason)) << ReasonKey(reason);
    }
}

TEST(StartRate, SpacesStartsAtLeastOneIntervalApart) {
    using Clock = StartRate::Clock;
    const Clock::time_point t0 = Clock::time_point() + 1h;
    StartRate rate(4);  // 250 ms apart
    EXPECT_TRUE(rate.Take(t0));
    EXPECT_FALSE(rate.Take(t0));
    EXPECT_FALSE(rate.Take(t0 + 249ms));
    EXPECT_EQ(rate.Next(), t0 + 250ms);
    EXPECT_TRUE(rate.Take(t0 + 250ms));
    // A late start does not bank tokens for a burst afterwards.
    EXPECT_TRUE(rate.Take(t0 + 10s));
    EXPECT_FALSE(rate.Take(t0 + 10s + 100ms));
    StartRate unlimited;
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(unlimited.Take(t0));
    }
}

TEST(Subnets, GroupAddressesByTheirPrefixes) {
    struct Case {
        const char* pszA;
        const char* pszB;
        unsigned nPrefix4;
        unsigned nPrefix6;
        bool bSame;
    };
    const Case cases[] = {
        {"10.0.1.7", "10.0.1.200", 24, 64, true},
        {"10.0.1.7", "10.0.2.7", 24, 64, false},
        {"10.0.1.7", "10.0.2.7", 22, 64, true},
        {"10.0.1.7", "10.0.1.8", 32, 64, false},
        {"10.0.1.7", "10.0.1.6", 31, 64, true},
        {"10.0.1.5", "10.0.1.6", 31, 64, false},
        {"2001:db8:0:1::5", "2001:db8:0:1:ffff::9", 24, 64, true},
        {"2001:db8:0:1::5", "2001:db8:0:2::5", 24, 64, false},
        {"[2001:db8:0:1::5]", "2001:db8:0:2::5", 24, 46, true},
        {"10.0.1.7", "::ffff:10.0.1.7", 24, 64, false},  // another family
    };
    for (const Case& c : cases) {
        auto a = SubnetKey(c.pszA, c.nPrefix4, c.nPrefix6);
        auto b = SubnetKey(c.pszB, c.nPrefix4, c.nPrefix6);
        ASSERT_TRUE(a && b) << c.pszA << " " << c.pszB;
        EXPECT_EQ(*a == *b, c.bSame) << c.pszA << " " << c.pszB << " /" << c.nPrefix4;
    }
    for (const char* pszName : {"camera.example", "", "10.0.1", "[::1", "10.0.1.7 "}) {
        EXPECT_FALSE(SubnetKey(pszName, 24, 64)) << pszName;
    }
}

VCADevice DeviceAt(const wchar_t* pszIP) {
    VCADevice device;
    device.strIP = pszIP;
    device.strPort = L"80";
    return device;
}

TEST(ConcurrencyLimits, HoldBackTheHostOrSubnetThatIsFull) {
    PacingSettings pacing;
    pacing.nPerHost = 2;
    pacing.nPerSubnet = 3;
    ConcurrencyLimits limits(pacing);
    VCADevice a = DeviceAt(L"10.0.1.1");
    VCADevice b = DeviceAt(L"10.0.1.2");
    VCADevice other = DeviceAt(L"10.0.2.1");
    VCADevice named = DeviceAt(L"camera.example");
    limits.Begin(a);
    limits.Begin(a);
    EXPECT_FALSE(limits.Fits(a));  // the host's two
    EXPECT_TRUE(limits.Fits(b));
    limits.Begin(b);
    EXPECT_FALSE(limits.Fits(b));  // the /24's three
    EXPECT_TRUE(limits.Fits(other));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(limits.Fits(named));  // a name is its own host and in no subnet
        limits.Begin(named);
    }
    EXPECT_FALSE(limits.Fits(named));
    limits.End(a);
    EXPECT_TRUE(limits.Fits(a));
    EXPECT_TRUE(limits.Fits(b));
    ConcurrencyLimits none;
    for (int i = 0; i < 100; ++i) {
        none.Begin(a);
    }
    EXPECT_TRUE(none.Fits(a));
}

}  // namespace
}  // namespace Corvane::Test
