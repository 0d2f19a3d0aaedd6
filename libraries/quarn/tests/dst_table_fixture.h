#pragma once

// Helpers of the range-table suites: the zones of the pinned zone data and the comparison of a
// year's range through the table with the range computed afresh.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "dst_span.h"
#include "quarn/dst.h"
#include "quarn/timezone.h"

namespace QuarnTest {

/// Every field equal.
inline bool SameRecord(const Quarn::SysTime& a, const Quarn::SysTime& b) {
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDayOfWeek == b.nDayOfWeek &&
           a.nDay == b.nDay && a.nHour == b.nHour && a.nMinute == b.nMinute &&
           a.nSecond == b.nSecond && a.nMilliseconds == b.nMilliseconds && a.nDst == b.nDst;
}

/// How `GetDstRange` (both forms, through the table) differs from the range of `year` computed
/// afresh; empty when it does not.
inline std::string RangeDifference(const Quarn::TimeZone& tz, unsigned year) {
    const Quarn::Impl::DstYear fresh = Quarn::Impl::ComputeDstYear(year, tz);
    Quarn::SysTime stDst, stStd, freshDst, freshStd;
    long long xDst = 0, xStd = 0;
    const int found = Quarn::GetDstRange(year, tz, stDst, stStd);
    const int foundValues = Quarn::GetDstRange(year, tz, xDst, xStd);
    if (found != (fresh.HasRange() ? 1 : 0) || foundValues != (fresh.HasSpan() ? 1 : 0)) {
        return "range of " + std::to_string(year) + " found or not";
    }
    if (fresh.HasRange()) {
        fresh.GetRecords(freshDst, freshStd);
        if (!SameRecord(stDst, freshDst) || !SameRecord(stStd, freshStd)) {
            return "range records of " + std::to_string(year);
        }
    }
    if (fresh.HasSpan() && (xDst != fresh.Span().xDst || xStd != fresh.Span().xStd)) {
        return "range values of " + std::to_string(year);
    }
    return {};
}

/// The zones of the process-wide source, in key order.
struct ZoneList {
    std::deque<Quarn::TimeZone*> zones;
    ZoneList() { Quarn::GetTimeZoneList(zones); }
    ~ZoneList() { Quarn::ClearTimeZoneList(zones); }
    ZoneList(const ZoneList&) = delete;
    ZoneList& operator=(const ZoneList&) = delete;

    /// The zone of a key; a failure and an empty zone when there is none.
    const Quarn::TimeZone& Find(const wchar_t* key) const {
        for (const Quarn::TimeZone* tz : zones) {
            if (std::wstring(tz->szName) == key) {
                return *tz;
            }
        }
        ADD_FAILURE() << "no zone key";
        static const Quarn::TimeZone none;
        return none;
    }
};

}  // namespace QuarnTest
