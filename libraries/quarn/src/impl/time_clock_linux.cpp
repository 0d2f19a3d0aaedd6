// The system's clock source on the POSIX clocks (Linux).

#include <time.h>

#include "time_clock.h"

namespace Quarn {

namespace {

constexpr long long kSecondsFrom1601To1970 = 11644473600;
constexpr long long kNanosecondsPerSecond = 1000000000;

class SystemClock final : public ClockSource {
public:
    long long ReadSystemClock() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return (ts.tv_sec + kSecondsFrom1601To1970) * 10000000 + ts.tv_nsec / 100;
    }

    int SetSystemClock(const SysTime& st) override {
        long long t = 0;
        if (!SysTimeToTime(st, t)) {
            return 0;
        }
        timespec ts{};
        ts.tv_sec = t / 1000 - kSecondsFrom1601To1970;
        ts.tv_nsec = (t % 1000) * 1000000;
        return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 1 : 0;
    }

    long long QueryCounterFrequency() override {
        timespec res{};
        return clock_getres(CLOCK_MONOTONIC, &res) == 0 ? kNanosecondsPerSecond : 0;
    }

    long long ReadCounter() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * kNanosecondsPerSecond + ts.tv_nsec;
    }
};

}  // namespace

ClockSource& Impl::SystemClockSource() {
    // Never destroyed: the clock may be read by other objects' destructors at exit.
    static SystemClock* const s_pClock = new SystemClock;
    return *s_pClock;
}

}  // namespace Quarn
