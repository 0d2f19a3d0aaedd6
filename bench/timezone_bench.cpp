// Local time in the process's zone next to the C library's: TimeToLocalSysTime / localtime_r on
// the same UTC times (run with TZ unset, or e.g. TZ=:America/New_York for a zone with daylight
// saving), and the exact zone of the process's zone (ExactZone::ToLocal, and ToUtc next to
// mktime). Per call: AdjustTimeZone and GetDstRange with a given zone, and SysTimeToTime with a
// given zone next to mktime (local to UTC). The zone list: building
// it from tzdata in a fresh source and reading it from the process-wide source; GetTimeZone.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "quarn/dst.h"
#include "quarn/exactzone.h"
#include "quarn/localtime.h"
#include "quarn/timezone.h"

namespace {

constexpr long long kMs1970 = 11644473600000;
constexpr std::size_t kInputs = 1024;  // a power of two

// UTC times spread over 2000 .. 2037 in a scrambled order, with minutes and seconds.
const std::vector<long long>& TimeValues() {
    static const std::vector<long long> values = [] {
        const long long first = kMs1970 + 946684800000LL;  // 2000-01-01
        const long long step = 1199145600000LL / kInputs;  // 38 years over the inputs
        std::vector<long long> v;
        for (std::size_t i = 0; i < kInputs; ++i) {
            v.push_back(first + static_cast<long long>(i * 7919 % kInputs) * step + i * 997);
        }
        return v;
    }();
    return values;
}

// The zone of the list with the given name.
Quarn::TimeZone ZoneNamed(const wchar_t* pszName) {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    Quarn::TimeZone found;
    for (const Quarn::TimeZone* tz : zones) {
        if (std::wstring(tz->szName) == pszName) {
            found = *tz;
        }
    }
    Quarn::ClearTimeZoneList(zones);
    return found;
}

Quarn::TimeZone Eastern() {
    return ZoneNamed(L"Eastern Standard Time");
}

// GetDstRange of the zone for the years 2000 to 2037 in turn.
void RunGetDstRange(benchmark::State& state, const Quarn::TimeZone& tz) {
    unsigned year = 2000;
    Quarn::SysTime stDst, stStd;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::GetDstRange(year, tz, stDst, stStd));
        year = year == 2037 ? 2000 : year + 1;
    }
}

void BM_TimeToLocalSysTime(benchmark::State& state) {
    const std::vector<long long>& values = TimeValues();
    std::size_t i = 0;
    Quarn::SysTime st;
    for (auto _ : state) {
        Quarn::TimeToLocalSysTime(values[i++ & (kInputs - 1)], st);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_TimeToLocalSysTime);

void BM_localtime_r(benchmark::State& state) {
    std::vector<time_t> seconds;
    for (long long x : TimeValues()) {
        seconds.push_back(static_cast<time_t>((x - kMs1970) / 1000));
    }
    std::size_t i = 0;
    struct tm tm {};
    for (auto _ : state) {
        localtime_r(&seconds[i++ & (kInputs - 1)], &tm);
        benchmark::DoNotOptimize(tm);
    }
}
BENCHMARK(BM_localtime_r);

// The exact zone of the process's zone on the same UTC times, with the civil fields that
// localtime_r fills.
void BM_ExactZone_ToLocal(benchmark::State& state) {
    const Quarn::ExactZone zone = Quarn::ExactZone::Current();
    std::vector<std::chrono::sys_seconds> seconds;
    for (long long x : TimeValues()) {
        seconds.emplace_back(std::chrono::seconds{(x - kMs1970) / 1000});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Quarn::ExactZone::Local local = zone.ToLocal(seconds[i++ & (kInputs - 1)]);
        benchmark::DoNotOptimize(local.Date());
        benchmark::DoNotOptimize(local.TimeOfDay());
        benchmark::DoNotOptimize(local.abbreviation);
    }
}
BENCHMARK(BM_ExactZone_ToLocal);

void BM_AdjustTimeZone(benchmark::State& state) {
    const Quarn::TimeZone tz = Eastern();
    const std::vector<long long>& values = TimeValues();
    std::size_t i = 0;
    long long local = 0;
    for (auto _ : state) {
        Quarn::AdjustTimeZone(local, values[i++ & (kInputs - 1)], tz);
        benchmark::DoNotOptimize(local);
    }
}
BENCHMARK(BM_AdjustTimeZone);

// UTC time value to a whole local record, the work of localtime_r.
void BM_AdjustTimeZone_Record(benchmark::State& state) {
    const Quarn::TimeZone tz = Eastern();
    const std::vector<long long>& values = TimeValues();
    std::size_t i = 0;
    Quarn::SysTime local;
    for (auto _ : state) {
        Quarn::AdjustTimeZone(local, values[i++ & (kInputs - 1)], tz);
        benchmark::DoNotOptimize(local);
    }
}
BENCHMARK(BM_AdjustTimeZone_Record);

void BM_GetDstRange(benchmark::State& state) {
    RunGetDstRange(state, Eastern());
}
BENCHMARK(BM_GetDstRange);

// A zone with many per-year rules: Chile's, with one for nearly every year.
void BM_GetDstRange_ManyRules(benchmark::State& state) {
    const Quarn::TimeZone tz = ZoneNamed(L"Pacific SA Standard Time");
    state.SetLabel(std::to_string(tz.lstDynamicDst.size()) + " rules");
    RunGetDstRange(state, tz);
}
BENCHMARK(BM_GetDstRange_ManyRules);

void BM_GetTimeZoneList_FromTzdata(benchmark::State& state) {
    std::deque<Quarn::TimeZone*> zones;
    for (auto _ : state) {
        Quarn::SystemTimeZoneSource source;  // builds the zone keys from the files
        Quarn::GetTimeZoneList(zones, source);
        benchmark::DoNotOptimize(zones.size());
    }
    Quarn::ClearTimeZoneList(zones);
}
BENCHMARK(BM_GetTimeZoneList_FromTzdata)->Unit(benchmark::kMillisecond);

void BM_GetTimeZoneList(benchmark::State& state) {
    std::deque<Quarn::TimeZone*> zones;
    for (auto _ : state) {
        Quarn::GetTimeZoneList(zones);
        benchmark::DoNotOptimize(zones.size());
    }
    Quarn::ClearTimeZoneList(zones);
}
BENCHMARK(BM_GetTimeZoneList)->Unit(benchmark::kMicrosecond);

void BM_GetTimeZone(benchmark::State& state) {
    Quarn::TimeZone tz;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::GetTimeZone(tz));
    }
}
BENCHMARK(BM_GetTimeZone)->Unit(benchmark::kMicrosecond);

// Local to UTC: SysTimeToTime with a given zone next to mktime in the process's zone, on the
// local records of the same UTC times (the same zone when TZ names America/New_York), daylight
// saving left to the conversion (nDst and tm_isdst -1).
void BM_SysTimeToTime_Zone(benchmark::State& state) {
    const Quarn::TimeZone tz = Eastern();
    std::vector<Quarn::SysTime> records(kInputs);
    for (std::size_t i = 0; i < kInputs; ++i) {
        Quarn::AdjustTimeZone(records[i], TimeValues()[i], tz);
        records[i].nDst = -1;
    }
    std::size_t i = 0;
    long long utc = 0;
    for (auto _ : state) {
        Quarn::SysTimeToTime(records[i++ & (kInputs - 1)], utc, tz);
        benchmark::DoNotOptimize(utc);
    }
}
BENCHMARK(BM_SysTimeToTime_Zone);

void BM_mktime(benchmark::State& state) {
    std::vector<struct tm> records(kInputs);
    for (std::size_t i = 0; i < kInputs; ++i) {
        const time_t seconds = static_cast<time_t>((TimeValues()[i] - kMs1970) / 1000);
        localtime_r(&seconds, &records[i]);
        records[i].tm_isdst = -1;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        struct tm local = records[i++ & (kInputs - 1)];  // mktime rewrites its argument
        benchmark::DoNotOptimize(mktime(&local));
    }
}
BENCHMARK(BM_mktime);

// The exact zone's civil-time look-up on the local times of the same UTC times, next to mktime:
// like mktime, from the civil fields (date and time of day).
void BM_ExactZone_ToUtc(benchmark::State& state) {
    const Quarn::ExactZone zone = Quarn::ExactZone::Current();
    struct CivilFields {
        std::chrono::year_month_day date;
        std::chrono::seconds timeOfDay;
    };
    std::vector<CivilFields> locals;
    for (long long x : TimeValues()) {
        const Quarn::ExactZone::Local local =
            zone.ToLocal(std::chrono::sys_seconds{std::chrono::seconds{(x - kMs1970) / 1000}});
        locals.push_back({local.Date(), local.TimeOfDay().to_duration()});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const CivilFields& fields = locals[i++ & (kInputs - 1)];
        benchmark::DoNotOptimize(
            zone.ToUtc(std::chrono::local_days{fields.date} + fields.timeOfDay));
    }
}
BENCHMARK(BM_ExactZone_ToUtc);

}  // namespace

BENCHMARK_MAIN();
