// Helper process of the time-zone suites: runs with its own TZ (and TZDIR), which it sets before
// anything else while it is single-threaded, then carries out its commands in order and prints
// one result per command.
//
//   timezone_peer (-|=VALUE) [--tzdir DIR] COMMAND...
//     -            TZ unset;  =VALUE  TZ=VALUE
//     zone         GetTimeZone: key name / "bias daylight-month" / the process's IANA id
//     set BIAS     SetTimeZone with a zone of that bias and no daylight saving
//     settz VALUE  TZ=VALUE from now on
//     settzdir DIR TZDIR=DIR from now on
//     interleave VAR VALUE  VAR=VALUE (TZ or TZDIR) the next time a zone cache that missed has
//                  read the zone variables, before it reads the zone; no output
//     local MS     TimeToLocalSysTime of a UTC time value: "Y-M-D H:M:S nDst"
//     utc Y M D H MIN DST  LocalSysTimeToTime of a local record: the UTC time value
//     format FMT MS        GetLocalDateTimeFormat (string form)
//     chrono UTC LOCAL     the time-point forms beside their twins, one line of pairs "new/twin"
//                  ("-" where one fails): ToLocal/TimeToLocalTime of the UTC time value,
//                  ToLocalSysTime/TimeToLocalSysTime's marker, ToUtc/LocalTimeToTime of the local
//                  one, FormatLocalDateTime/GetLocalDateTimeFormat "yyyy-MM-dd HH:mm" of the UTC
//     libc MS      the C library's localtime_r of the same time value: "Y-M-D H:M:S isdst"
//     list         GetTimeZoneList: "KEY: bias daylight-month" per zone, then "N zones"
//     race MS      four threads convert MS with TimeToLocalSysTime and list the zones while this
//                  thread switches the current zone between the US rule and +01:00; "ok" when
//                  every conversion gave one of the two zones' hours

#include <quarn/localtime.h>
#include <quarn/timezone.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "time_fixtures.h"
#include "timezone_seam.h"

namespace {

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

int Arg(char** argv, int& i, int argc) {
    return i < argc ? std::atoi(argv[i++]) : 0;
}

constexpr long long kUnixEpochMs = 11644473600000LL;  // 1970-01-01 as a time value

bool PrintLibc(long long utc) {
    const std::time_t t = static_cast<std::time_t>((utc - kUnixEpochMs) / 1000);
    std::tm tm{};
    tzset();  // TZ may have changed since the last call
    if (!localtime_r(&t, &tm)) {
        return false;
    }
    std::printf("%d-%d-%d %d:%d:%d %d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, tm.tm_isdst > 0 ? 1 : 0);
    return true;
}

void PrintList() {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    for (const Quarn::TimeZone* zone : zones) {
        std::printf("%s: %d %d\n", Narrow(zone->szName).c_str(), zone->nBias,
                    zone->stDaylightDate.nMonth);
    }
    std::printf("%zu zones\n", zones.size());
    Quarn::ClearTimeZoneList(zones);
}

// Conversions racing with changes of the current zone. For 2024-07-01 12:00 UTC the two zones
// give 08:00 (US rule) and 13:00 (+01:00).
bool Race(long long utc) {
    Quarn::TimeZone us;
    us.nBias = 300;
    us.nDstType = 2;
    us.stDaylightDate = QuarnTest::Record(0, 3, 2, 2);
    us.stStandardDate = QuarnTest::Record(0, 11, 1, 2);
    us.nDaylightBias = -60;
    Quarn::TimeZone plus1;
    plus1.nBias = -60;
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                Quarn::SysTime st;
                if (!Quarn::TimeToLocalSysTime(utc, st) || (st.nHour != 8 && st.nHour != 13)) {
                    bad = true;
                }
                if (t == 0 && k % 500 == 0) {
                    std::deque<Quarn::TimeZone*> zones;
                    Quarn::GetTimeZoneList(zones);
                    if (zones.empty()) {
                        bad = true;
                    }
                    Quarn::ClearTimeZoneList(zones);
                }
            }
        });
    }
    for (int k = 0; k < 200; ++k) {
        Quarn::SetTimeZone(k % 2 ? us : plus1);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return !bad;
}

// A number, or "-" for a conversion that failed.
std::string Answer(bool ok, long long value) {
    return ok ? std::to_string(value) : "-";
}

// The "chrono" command's line: each time-point form beside its specified twin.
void PrintChrono(long long utc, long long local) {
    const Quarn::Expected<Quarn::LocalTimePoint> wall = Quarn::ToLocal(Quarn::ToTimePoint(utc));
    long long twinWall = 0;
    const bool twinWallOk = Quarn::TimeToLocalTime(utc, twinWall);
    const Quarn::Expected<Quarn::SysTime> st = Quarn::ToLocalSysTime(Quarn::ToTimePoint(utc));
    Quarn::SysTime twinSt;
    const bool twinStOk = Quarn::TimeToLocalSysTime(utc, twinSt);
    const Quarn::Expected<Quarn::TimePoint> back = Quarn::ToUtc(Quarn::ToLocalTimePoint(local));
    long long twinBack = 0;
    const bool twinBackOk = Quarn::LocalTimeToTime(local, twinBack);
    std::printf(
        "%s/%s %s/%s %s/%s %s/%s\n",
        Answer(wall.has_value(), wall ? Quarn::ToTimeValue(*wall) : 0).c_str(),
        Answer(twinWallOk, twinWall).c_str(), Answer(st.has_value(), st ? st->nDst : 0).c_str(),
        Answer(twinStOk, twinSt.nDst).c_str(),
        Answer(back.has_value(), back ? Quarn::ToTimeValue(*back) : 0).c_str(),
        Answer(twinBackOk, twinBack).c_str(),
        Narrow(Quarn::FormatLocalDateTime(L"yyyy-MM-dd HH:mm", Quarn::ToTimePoint(utc))).c_str(),
        Narrow(Quarn::GetLocalDateTimeFormat(L"yyyy-MM-dd HH:mm", utc)).c_str());
}

// The variable that the next zone read finds changed, and its new value.
std::string g_interleavedName, g_interleavedValue;

void ChangeVariableOnce() {
    setenv(g_interleavedName.c_str(), g_interleavedValue.c_str(), 1);
    Quarn::Impl::ZoneSeam::beforeZoneRead = Quarn::Impl::ZoneSeam::NoChange;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string tz = argv[1];
    if (tz == "-") {
        unsetenv("TZ");
    } else if (tz[0] == '=') {
        setenv("TZ", tz.c_str() + 1, 1);
    } else {
        return 2;
    }
    int i = 2;
    if (i + 1 < argc && std::string(argv[i]) == "--tzdir") {
        setenv("TZDIR", argv[i + 1], 1);
        i += 2;
    }
    while (i < argc) {
        const std::string command = argv[i++];
        if (command == "zone") {
            Quarn::TimeZone zone;
            if (!Quarn::GetTimeZone(zone)) {
                return 3;
            }
            std::printf("%s\n%d %d\n%s\n", Narrow(zone.szName).c_str(), zone.nBias,
                        zone.stDaylightDate.nMonth,
                        Quarn::GetSystemTimeZoneSource().GetProcessZoneId().c_str());
        } else if (command == "set") {
            Quarn::TimeZone zone;
            zone.nBias = Arg(argv, i, argc);
            if (!Quarn::SetTimeZone(zone)) {
                return 3;
            }
        } else if (command == "settz" && i < argc) {
            setenv("TZ", argv[i++], 1);
        } else if (command == "settzdir" && i < argc) {
            setenv("TZDIR", argv[i++], 1);
        } else if (command == "interleave" && i + 1 < argc) {
            g_interleavedName = argv[i++];
            g_interleavedValue = argv[i++];
            Quarn::Impl::ZoneSeam::beforeZoneRead = ChangeVariableOnce;
        } else if (command == "local" && i < argc) {
            const long long utc = std::atoll(argv[i++]);
            Quarn::SysTime st;
            if (!Quarn::TimeToLocalSysTime(utc, st)) {
                return 3;
            }
            std::printf("%d-%d-%d %d:%d:%d %d\n", st.nYear, st.nMonth, st.nDay, st.nHour,
                        st.nMinute, st.nSecond, st.nDst);
        } else if (command == "utc") {
            const int y = Arg(argv, i, argc), mo = Arg(argv, i, argc), d = Arg(argv, i, argc);
            const int h = Arg(argv, i, argc), mi = Arg(argv, i, argc);
            Quarn::SysTime st = QuarnTest::Record(y, mo, d, h, mi);
            st.nDst = static_cast<std::int16_t>(Arg(argv, i, argc));
            long long utc = 0;
            if (!Quarn::LocalSysTimeToTime(st, utc)) {
                return 3;
            }
            std::printf("%lld\n", utc);
        } else if (command == "format" && i + 1 < argc) {
            const std::string fmt = argv[i++];
            const long long utc = std::atoll(argv[i++]);
            std::printf("%s\n", Narrow(Quarn::GetLocalDateTimeFormat(
                                           std::wstring(fmt.begin(), fmt.end()), utc))
                                    .c_str());
        } else if (command == "chrono" && i + 1 < argc) {
            const long long utc = std::atoll(argv[i++]);
            const long long local = std::atoll(argv[i++]);
            PrintChrono(utc, local);
        } else if (command == "libc" && i < argc) {
            if (!PrintLibc(std::atoll(argv[i++]))) {
                return 3;
            }
        } else if (command == "list") {
            PrintList();
        } else if (command == "race" && i < argc) {
            std::printf("%s\n", Race(std::atoll(argv[i++])) ? "ok" : "bad");
        } else {
            return 2;
        }
    }
    return 0;
}
