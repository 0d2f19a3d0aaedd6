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
    Quarn::SysTime st;
    st.nYear = static_cast<std::int16_t>(year);
    st.nMonth = static_cast<std::int16_t>(month);
    st.nDay = static_cast<std::int16_t>(day);
    st.nHour = static_cast<std::int16_t>(hour);
    st.nMinute = static_cast<std::int16_t>(minute);
    st.nSecond = static_cast<std::int16_t>(second);
    st.nMilliseconds = static_cast<std::int16_t>(ms);
    return st;
}

}  // namespace QuarnTest
