// Time conversions, date-time rendering and the clock, each next to its C library counterpart on
// the same inputs: TimeToSysTime / gmtime_r, SysTimeToTime / timegm, GetDateTimeFormat of
// "yyyy-MM-dd HH:mm:ss.fff" / strftime plus snprintf for the milliseconds, GetCurTime /
// clock_gettime.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quarn/time.h"
#include "quarn/timeformat.h"

namespace {

// The Quarn time value, in milliseconds, of the start of 1970: subtracting it and dividing by 1000
// gives a time_t.
constexpr long long kMs1970 = 11644473600000;
// The timed loops wrap their index with i & (kInputs - 1), which avoids a division but holds only
// for a power of two: 1024 & 1023 is 0.
constexpr std::size_t kInputs = 1024;  // a power of two

// Time values between 1970 and 2100 with a millisecond part.
const std::vector<long long>& TimeValues() {
    // Built on the first call and shared afterwards, so Seconds, Records and BrokenDown all derive
    // element i from the same instant.
    static const std::vector<long long> values = [] {
        // The fixed seed repeats the same inputs on every run, so results can be compared.
        std::mt19937_64 random(20240305);
        // Both bounds are inclusive, hence the - 1.
        std::uniform_int_distribution<long long> dist(0, 4102444800000LL - 1);
        std::vector<long long> v(kInputs);
        for (long long& x : v) {
            x = kMs1970 + dist(random);
        }
        return v;
    }();
    return values;
}

std::vector<time_t> Seconds() {
    std::vector<time_t> v;
    for (long long x : TimeValues()) {
        // The difference is never negative, so the division simply drops the milliseconds: 1999
        // becomes 1.
        v.push_back(static_cast<time_t>((x - kMs1970) / 1000));
    }
    return v;
}

std::vector<Quarn::SysTime> Records() {
    std::vector<Quarn::SysTime> v(kInputs);
    for (std::size_t i = 0; i < kInputs; ++i) {
        Quarn::TimeToSysTime(TimeValues()[i], v[i]);
    }
    return v;
}

std::vector<tm> BrokenDown() {
    std::vector<tm> v(kInputs);
    const std::vector<time_t> seconds = Seconds();
    for (std::size_t i = 0; i < kInputs; ++i) {
        gmtime_r(&seconds[i], &v[i]);
    }
    return v;
}

// The inputs are prepared before the loop, and DoNotOptimize on both result and output keeps the
// compiler from dropping the call.
void BM_TimeToSysTime(benchmark::State& state) {
    const std::vector<long long>& values = TimeValues();
    Quarn::SysTime st;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::TimeToSysTime(values[i++ & (kInputs - 1)], st));
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_TimeToSysTime);

void BM_gmtime_r(benchmark::State& state) {
    const std::vector<time_t> seconds = Seconds();
    tm out{};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gmtime_r(&seconds[i++ & (kInputs - 1)], &out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_gmtime_r);

void BM_SysTimeToTime(benchmark::State& state) {
    const std::vector<Quarn::SysTime> records = Records();
    long long t = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::SysTimeToTime(records[i++ & (kInputs - 1)], t));
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_SysTimeToTime);

void BM_timegm(benchmark::State& state) {
    // Not const, because timegm normalises the record it is given. These come from gmtime_r and
    // are already in range, so later passes over the array see the same dates.
    std::vector<tm> records = BrokenDown();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timegm(&records[i++ & (kInputs - 1)]));
    }
}
BENCHMARK(BM_timegm);

void BM_GetDateTimeFormat(benchmark::State& state) {
    const std::vector<Quarn::SysTime> records = Records();
    const std::wstring pattern = L"yyyy-MM-dd HH:mm:ss.fff";
    // Lives outside the loop, so its construction and destruction are not timed.
    std::wstring out;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Quarn::GetDateTimeFormat(out, pattern, records[i++ & (kInputs - 1)]));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GetDateTimeFormat);

void BM_strftime_snprintf(benchmark::State& state) {
    const std::vector<tm> records = BrokenDown();
    // Supplies only the milliseconds, which tm has no field for.
    const std::vector<Quarn::SysTime> ms = Records();
    char text[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // One index serves both arrays, keeping the milliseconds with their own second.
        const std::size_t k = i++ & (kInputs - 1);
        // Returns the length without the terminator, 19 for these four-digit years, so the next
        // call overwrites the terminator and appends there.
        const std::size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &records[k]);
        // Pads with zeros to three digits: 7 gives ".007", 23 characters in all.
        std::snprintf(text + n, sizeof text - n, ".%03d", ms[k].nMilliseconds);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_strftime_snprintf);

void BM_GetCurTime(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::GetCurTime());
    }
}
BENCHMARK(BM_GetCurTime);

void BM_clock_gettime(benchmark::State& state) {
    timespec ts{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock_gettime(CLOCK_REALTIME, &ts));
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(BM_clock_gettime);

}  // namespace

BENCHMARK_MAIN();
