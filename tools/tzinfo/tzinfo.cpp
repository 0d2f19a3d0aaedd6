// quarn-tzinfo: the library's time-zone database as the library sees it.
//
//   quarn-tzinfo --version | --help      the version, or the usage
//   quarn-tzinfo list [--rules]          every zone key with its record (and per-year rules)
//   quarn-tzinfo current                 the current zone (GetTimeZone) and the process's zone id
//   quarn-tzinfo convert ZONE TIME       a UTC time "YYYY-MM-DD HH:MM[:SS]" as local time of ZONE
//                                        (a zone key, or "current")
//   quarn-tzinfo check [FIRST LAST]      every hour of the years, every zone: AdjustTimeZone
//                                        against the C library's localtime_r for the zone's IANA
//                                        id; default 2024-2030 and 2005-2030
//
// `check` sets TZ for itself while it runs; it is single-threaded and calls no "Local" function.

#include <quarn/dst.h>
#include <quarn/localtime.h>
#include <quarn/timezone.h>
#include <quarn/version.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs one subcommand per call, with main turning its result into the exit status: 0 when it ran,
// 1 when the zone or time cannot be used, 2 for wrong usage. Listing, checking and looking up a
// key each fetch the zone list and clear it when done. The check works in stages: it records every
// hour with the C library's answer and whether the model differs, gathers facts per year, then
// sorts the misses by reason. Misses are only reported; they leave the status at 0.
constexpr long long kUnixEpochMs = 11644473600000LL;

// Zone keys and names are ASCII.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    }
    return out;
}

// The sign comes from the whole value, so it survives when the hour part is zero: -30 gives
// "-00:30", and -210 gives "-03:30".
std::string Offset(int minutesEast) {
    char text[16];
    const int m = std::abs(minutesEast);
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutesEast < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

// Here nDay is the week of the month, with 5 meaning the last, not a calendar day. Month 3, nDay
// 5, nDayOfWeek 0 and nHour 2 give "last Sun of 03 02:00:00.000". Values outside the tables print
// as "?".
std::string Rule(const Quarn::SysTime& st) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kWeeks[] = {"?", "1st", "2nd", "3rd", "4th", "last"};
    char text[96];
    const char* week = st.nDay >= 1 && st.nDay <= 5 ? kWeeks[st.nDay] : "?";
    const char* day = st.nDayOfWeek >= 0 && st.nDayOfWeek <= 6 ? kDays[st.nDayOfWeek] : "?";
    std::snprintf(text, sizeof text, "%s %s of %02d %02d:%02d:%02d.%03d", week, day, st.nMonth,
                  st.nHour, st.nMinute, st.nSecond, st.nMilliseconds);
    return text;
}

// Unlike Rule, this reads nDay as the day of the month.
std::string Record(const Quarn::SysTime& st) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", st.nYear, st.nMonth,
                  st.nDay, st.nHour, st.nMinute, st.nSecond, st.nMilliseconds);
    return text;
}

void PrintZone(const Quarn::TimeZone& tz, bool rules) {
    // Biases count minutes west of UTC, so they are negated for display: an nBias of -60 prints as
    // UTC+01:00. The daylight bias is turned round in the same way below.
    std::printf("%-32s UTC%s", Narrow(tz.szName).c_str(), Offset(-tz.nBias).c_str());
    if (Quarn::IsEnabledDst(tz)) {
        std::printf("  daylight %+d min from %s to %s", -tz.nDaylightBias,
                    Rule(tz.stDaylightDate).c_str(), Rule(tz.stStandardDate).c_str());
    } else {
        std::printf("  no daylight saving");
    }
    std::printf("  %zu per-year rules\n", tz.lstDynamicDst.size());
    if (!rules) {
        return;
    }
    for (const Quarn::DynamicDst& year : tz.lstDynamicDst) {
        // Month 0 in both dates marks a year without a change. Its year number is still read from
        // stDaylightDate.
        if (year.stDaylightDate.nMonth == 0 && year.stStandardDate.nMonth == 0) {
            std::printf("    %d  no change\n", year.stDaylightDate.nYear);
            continue;
        }
        std::printf("    %d  daylight %+d min from %s to %s\n", year.stDaylightDate.nYear,
                    -year.nDaylightBias, Rule(year.stDaylightDate).c_str(),
                    Rule(year.stStandardDate).c_str());
    }
}

int List(bool rules) {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    for (const Quarn::TimeZone* tz : zones) {
        std::printf("%-32s ", Quarn::GetSystemTimeZoneSource().GetIanaId(tz->szName).c_str());
        PrintZone(*tz, rules);
    }
    std::printf("%zu zones\n", zones.size());
    Quarn::ClearTimeZoneList(zones);
    return 0;
}

int Current() {
    Quarn::TimeZone tz;
    if (!Quarn::GetTimeZone(tz)) {
        std::fprintf(stderr, "quarn-tzinfo: the current zone cannot be determined\n");
        return 1;
    }
    const std::string id = Quarn::GetSystemTimeZoneSource().GetProcessZoneId();
    std::printf("process zone: %s\n", id.empty() ? "(no id)" : id.c_str());
    std::printf("current zone: ");
    PrintZone(tz, true);
    return 0;
}

// The word "current" is taken before the list is searched. Other names must equal the narrowed key
// exactly, including case; if none does, out is left as it was.
bool FindZone(const std::string& name, Quarn::TimeZone& out) {
    if (name == "current") {
        return Quarn::GetTimeZone(out) != 0;
    }
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    bool found = false;
    for (const Quarn::TimeZone* tz : zones) {
        if (Narrow(tz->szName) == name) {
            // Copied, because the list is cleared before returning.
            out = *tz;
            found = true;
            break;
        }
    }
    Quarn::ClearTimeZoneList(zones);
    return found;
}

int Convert(const std::string& zone, const std::string& when) {
    Quarn::TimeZone tz;
    if (!FindZone(zone, tz)) {
        std::fprintf(stderr, "quarn-tzinfo: no zone \"%s\"\n", zone.c_str());
        return 1;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Seconds are optional: "2024-07-01 12:30" fills five fields and leaves s at 0, hence the test
    // for fewer than five below.
    const int n = std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    const Quarn::SysTime utc = Quarn::MakeSysTime(y, mo, d, h, mi, s);
    Quarn::SysTime local;
    if (n < 5 || !Quarn::AdjustTimeZone(local, utc, tz)) {
        std::fprintf(stderr, "quarn-tzinfo: \"%s\" is not a UTC time YYYY-MM-DD HH:MM[:SS]\n",
                     when.c_str());
        return 1;
    }
    // Indexed by local.nDst, so the order of the texts must follow its values 0, 1 and 2.
    static const char* const kMarkers[] = {"standard time", "daylight time",
                                           "standard time, repeated hour"};
    std::printf("%s UTC = %s %s (nDst %d, %s)\n", Record(utc).c_str(), Record(local).c_str(),
                Narrow(tz.szName).c_str(), local.nDst, kMarkers[local.nDst]);
    return 0;
}

// ---- check --------------------------------------------------------------------------------

struct Misses {
    long long nHours = 0;
    long long nMissed = 0;
    // Hours by reason. Each missed hour is counted under exactly one, so the counts add up to
    // nMissed.
    std::map<std::string, long long> lstReasons;
};

// One hour as the C library and the model give it.
struct Hour {
    // The UTC year, so hours near New Year can fall in a different local year.
    int nYear = 0;
    long nOffset = 0;  // seconds east
    bool bDst = false;
    bool bMissed = false;
    // Stays 0 for standard-time hours.
    long nDstRun = 0;  // hours of the daylight period that holds the hour
};

// What the C library's hours of one calendar year show.
struct YearFacts {
    bool bOtherStandard = false;  // a standard-time offset other than the model's bias
    int nStarts = 0;              // daylight periods that begin in the year
};

// Why the model misses an hour.
std::string Reason(const Quarn::TimeZone& tz, const Hour& hour, const YearFacts& year) {
    // The first match wins, so the order of these tests decides the label. Causes that affect a
    // whole year or period come before the offset test, and the final text takes whatever is left.
    if (year.bOtherStandard) {
        return "standard offset other than the zone's bias";
    }
    if (hour.bDst && !Quarn::IsEnabledDst(tz)) {
        return "daylight period, no current rule";
    }
    // The limit is 8784 hours, a full leap year. Runs are cut at the ends of the scanned span, so
    // a scan of a single year can never exceed it.
    if (hour.nDstRun > 366 * 24) {
        return "daylight period of more than a year";
    }
    if (year.nStarts > 1) {
        return "two daylight periods in the year";
    }
    // Both sides are minutes east. With a bias of -60 and a daylight bias of -60 the model expects
    // 120, which an offset of 7200 seconds matches.
    if (hour.bDst && hour.nOffset / 60 != -(tz.nBias + tz.nDaylightBias)) {
        return "daylight offset other than the zone's";
    }
    return "change day or hour";
}

// Every hour of the years as the C library gives it for `id` (TZ is set meanwhile) and whether
// the model agrees.
std::vector<Hour> ScanZone(const Quarn::TimeZone& tz, const std::string& id, int first, int last) {
    // The leading colon makes the C library take the id as a zone name rather than a POSIX rule
    // string.
    setenv("TZ", (":" + id).c_str(), 1);
    // localtime_r need not reread TZ by itself, so without this call it could keep using the
    // previous zone.
    tzset();
    std::tm jan{};
    // tm_year counts from 1900 and tm_mon from 0, so the zeroed month is already January; only the
    // day needs a 1.
    jan.tm_year = first - 1900;
    jan.tm_mday = 1;
    std::vector<Hour> hours;
    // Steps in UTC, so no hour is skipped or repeated at a change. The exit is the year test
    // inside; a scan of 2024 alone yields 8784 hours.
    for (std::time_t t = timegm(&jan);; t += 3600) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        if (tm.tm_year + 1900 > last) {
            break;
        }
        Hour hour;
        hour.nYear = tm.tm_year + 1900;
        // Overwrites tm with local time, which is why the UTC year was saved first.
        localtime_r(&t, &tm);
        hour.nOffset = tm.tm_gmtoff;
        hour.bDst = tm.tm_isdst > 0;
        // Converts Unix seconds to milliseconds and moves them to the library's scale, where 1970
        // begins at kUnixEpochMs.
        const long long utc = static_cast<long long>(t) * 1000 + kUnixEpochMs;
        long long local = 0;
        Quarn::AdjustTimeZone(local, utc, tz);
        // Only the local time is compared, not the daylight flag. At 3600 seconds east, the model
        // must return utc plus 3600000.
        hour.bMissed = local != utc + hour.nOffset * 1000LL;
        hours.push_back(hour);
    }
    unsetenv("TZ");
    // A run's length is known only at its end, so each daylight run is measured first and then
    // written back to all its hours. Standard, daylight, daylight, standard gives 0, 2, 2, 0.
    for (size_t begin = 0; begin < hours.size();) {
        size_t end = begin + 1;
        while (end < hours.size() && hours[end].bDst == hours[begin].bDst) {
            ++end;
        }
        if (hours[begin].bDst) {
            for (size_t i = begin; i < end; ++i) {
                hours[i].nDstRun = static_cast<long>(end - begin);
            }
        }
        begin = end;
    }
    return hours;
}

Misses CheckZone(const Quarn::TimeZone& tz, const std::string& id, int first, int last) {
    const std::vector<Hour> hours = ScanZone(tz, id, first, last);
    std::map<int, YearFacts> years;
    // This pass must finish before any reason is chosen, since a late hour can change the facts
    // that apply to misses earlier in the same year.
    for (size_t i = 0; i < hours.size(); ++i) {
        YearFacts& year = years[hours[i].nYear];
        if (!hours[i].bDst && hours[i].nOffset / 60 != -tz.nBias) {
            year.bOtherStandard = true;
        }
        // Daylight time already running at the first scanned hour is not counted as a start. A
        // period that crosses New Year counts once, in the year it begins.
        if (i > 0 && hours[i].bDst && !hours[i - 1].bDst) {
            ++year.nStarts;
        }
    }
    Misses misses;
    misses.nHours = static_cast<long long>(hours.size());
    for (const Hour& hour : hours) {
        if (!hour.bMissed) {
            continue;
        }
        ++misses.nMissed;
        ++misses.lstReasons[Reason(tz, hour, years[hour.nYear])];
    }
    return misses;
}

void PrintMisses(const char* label, const Misses& m) {
    std::printf("  %s %lld of %lld hours agree", label, m.nHours - m.nMissed, m.nHours);
    // The map is ordered by text, so reasons print alphabetically, not by size.
    for (const auto& [reason, hours] : m.lstReasons) {
        std::printf("; %lld h %s", hours, reason.c_str());
    }
    std::printf("\n");
}

int Check(const std::vector<std::pair<int, int>>& spans) {
    std::deque<Quarn::TimeZone*> zones;
    Quarn::GetTimeZoneList(zones);
    // totals, missing and each zone's results run parallel to spans: index i means the same span
    // in all of them.
    std::vector<Misses> totals(spans.size());
    std::vector<std::vector<std::string>> missing(spans.size());
    for (const Quarn::TimeZone* tz : zones) {
        const std::string key = Narrow(tz->szName);
        const std::string id = Quarn::GetSystemTimeZoneSource().GetIanaId(tz->szName);
        std::vector<Misses> results;
        for (const auto& [first, last] : spans) {
            results.push_back(CheckZone(*tz, id, first, last));
        }
        std::printf("%s (%s)\n", key.c_str(), id.c_str());
        for (size_t i = 0; i < spans.size(); ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "%d-%d:", spans[i].first, spans[i].second);
            PrintMisses(label, results[i]);
            totals[i].nHours += results[i].nHours;
            totals[i].nMissed += results[i].nMissed;
            for (const auto& [reason, hours] : results[i].lstReasons) {
                totals[i].lstReasons[reason] += hours;
            }
            // A zone is named once per span, however many hours it misses there.
            if (results[i].nMissed) {
                missing[i].push_back(key);
            }
        }
    }
    std::printf("\noverall, %zu zones\n", zones.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "%d-%d:", spans[i].first, spans[i].second);
        PrintMisses(label, totals[i]);
        std::printf("  zones with misses in %d-%d (%zu):", spans[i].first, spans[i].second,
                    missing[i].size());
        for (const std::string& key : missing[i]) {
            std::printf(" \"%s\"", key.c_str());
        }
        std::printf("\n");
    }
    Quarn::ClearTimeZoneList(zones);
    return 0;
}

constexpr const char* kUsage =
    "usage: quarn-tzinfo list [--rules] | current | convert ZONE \"YYYY-MM-DD "
    "HH:MM[:SS]\" | check [FIRST LAST] | --version | --help\n";

// For wrong usage: the text goes to stderr with status 2, whereas --help prints it to stdout with
// status 0.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage();
    }
    if (args[0] == "--version" && args.size() == 1) {
        std::printf("quarn-tzinfo %s\n", QUARN_VERSION_STRING);
        return 0;
    }
    if (args[0] == "--help" && args.size() == 1) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[0] == "list" && args.size() <= 2) {
        return List(args.size() == 2 && args[1] == "--rules");
    }
    if (args[0] == "current" && args.size() == 1) {
        return Current();
    }
    if (args[0] == "convert" && args.size() == 3) {
        return Convert(args[1], args[2]);
    }
    if (args[0] == "check" && args.size() == 1) {
        // The spans overlap, and each is scanned separately, so 2024-2030 is worked through twice
        // and reported both alone and within the longer range.
        return Check({{2024, 2030}, {2005, 2030}});
    }
    if (args[0] == "check" && args.size() == 3) {
        const int first = std::atoi(args[1].c_str()), last = std::atoi(args[2].c_str());
        // atoi turns text that is not a number into 0, which the lower bound rejects.
        if (first < 1970 || last < first || last > 2100) {
            return Usage();
        }
        return Check({{first, last}});
    }
    // Also reached by a known command with the wrong number of arguments, such as convert without
    // a time.
    return Usage();
}
