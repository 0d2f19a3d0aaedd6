// Helper process of the time-zone suites: runs with its own TZ (and TZDIR), which it sets before
// anything else while it is single-threaded, then carries out its commands in order and prints
// one result per command.
//
//   timezone_peer (-|=VALUE) [--tzdir DIR] COMMAND...
//     -            TZ unset;  =VALUE  TZ=VALUE
//     zone         GetTimeZone: key name / "bias daylight-month" / the process's IANA id
//     set BIAS     SetTimeZone with a zone of that bias and no daylight saving
//     settz VALUE  TZ=VALUE from now on
//     local MS     TimeToLocalSysTime of a UTC time value: "Y-M-D H:M:S nDst"
//     utc Y M D H MIN DST  LocalSysTimeToTime of a local record: the UTC time value
//     format FMT MS        GetLocalDateTimeFormat (string form)

#include <quarn/localtime.h>
#include <quarn/timezone.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "time_fixtures.h"

namespace {

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

int Arg(char** argv, int& i, int argc) {
    return i < argc ? std::atoi(argv[i++]) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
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
            if (!Quarn::GetTimeZone(zone))
                return 3;
            std::printf("%s\n%d %d\n%s\n", Narrow(zone.szName).c_str(), zone.nBias,
                        zone.stDaylightDate.nMonth,
                        Quarn::GetSystemTimeZoneSource().GetProcessZoneId().c_str());
        } else if (command == "set") {
            Quarn::TimeZone zone;
            zone.nBias = Arg(argv, i, argc);
            if (!Quarn::SetTimeZone(zone))
                return 3;
        } else if (command == "settz" && i < argc) {
            setenv("TZ", argv[i++], 1);
        } else if (command == "local" && i < argc) {
            const long long utc = std::atoll(argv[i++]);
            Quarn::SysTime st;
            if (!Quarn::TimeToLocalSysTime(utc, st))
                return 3;
            std::printf("%d-%d-%d %d:%d:%d %d\n", st.nYear, st.nMonth, st.nDay, st.nHour,
                        st.nMinute, st.nSecond, st.nDst);
        } else if (command == "utc") {
            const int y = Arg(argv, i, argc), mo = Arg(argv, i, argc), d = Arg(argv, i, argc);
            const int h = Arg(argv, i, argc), mi = Arg(argv, i, argc);
            Quarn::SysTime st = QuarnTest::Record(y, mo, d, h, mi);
            st.nDst = static_cast<std::int16_t>(Arg(argv, i, argc));
            long long utc = 0;
            if (!Quarn::LocalSysTimeToTime(st, utc))
                return 3;
            std::printf("%lld\n", utc);
        } else if (command == "format" && i + 1 < argc) {
            const std::string fmt = argv[i++];
            const long long utc = std::atoll(argv[i++]);
            std::printf("%s\n", Narrow(Quarn::GetLocalDateTimeFormat(
                                           std::wstring(fmt.begin(), fmt.end()), utc))
                                    .c_str());
        } else {
            return 2;
        }
    }
    return 0;
}
