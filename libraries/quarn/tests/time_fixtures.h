#pragma once

// Helpers shared by the date-and-time suites: building records and printing them in failures.

#include <cstdint>
#include <ostream>

#include "quarn/time.h"

namespace Quarn {

inline std::ostream& operator<<(std::ostream& os, const SysTime& st) {
    return os << st.nYear << '-' << st.nMonth << '-' << st.nDay << ' ' << st.nHour << ':'
              << st.nMinute << ':' << st.nSecond << '.' << st.nMilliseconds << " wd "
              << st.nDayOfWeek << " dst " << st.nDst;
}

}  // namespace Quarn

namespace QuarnTest {

/// A record with the given fields, weekday and `nDst` 0.
inline Quarn::SysTime Record(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int ms = 0) {
    return Quarn::MakeSysTime(year, month, day, hour, minute, second, ms);
}

}  // namespace QuarnTest
