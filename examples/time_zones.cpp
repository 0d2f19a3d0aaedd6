// Time and zones: break a UTC time value down, find the zone "Eastern Standard Time" among the
// system's zones and show the instant as its local time, in daylight and in standard time.
// The example's test runs it on the zone data pinned for the library's tests (TZDIR).
#include <quarn/convert.h>
#include <quarn/localtime.h>
#include <quarn/time.h>
#include <quarn/timeformat.h>
#include <quarn/timezone.h>

#include <cstdio>
#include <string>

int main() {
    const auto eastern = Quarn::FindTimeZone(L"Eastern Standard Time");
    if (!eastern) {
        return 1;
    }

    const wchar_t* const utcTimes[] = {L"2024-07-01 16:00", L"2024-12-01 16:00"};
    std::wstring lines;
    for (const wchar_t* text : utcTimes) {
        Quarn::SysTime utc;
        std::swscanf(text, L"%hd-%hd-%hd %hd:%hd", &utc.nYear, &utc.nMonth, &utc.nDay, &utc.nHour,
                     &utc.nMinute);
        long long xUtc = 0;
        Quarn::SysTime local;
        if (!Quarn::SysTimeToTime(utc, xUtc) || !Quarn::AdjustTimeZone(local, xUtc, *eastern)) {
            return 1;
        }
        lines += Quarn::GetDateTimeFormat(L"yyyy-MM-dd HH:mm", utc) + L" UTC is " +
                 Quarn::GetDateTimeFormat(L"yyyy-MM-dd HH:mm", local) +
                 (local.nDst == 1 ? L" daylight time\n" : L" standard time\n");
    }
    std::fputs(Quarn::wcs_to_utf8(lines).c_str(), stdout);
    return lines == L"2024-07-01 16:00 UTC is 2024-07-01 12:00 daylight time\n"
                    L"2024-12-01 16:00 UTC is 2024-12-01 11:00 standard time\n"
               ? 0
               : 1;
}
