#pragma once

// A year's daylight-saving range in the forms that the range functions and the local-time
// conversions use, and the process-wide table that keeps each range once computed. Internal to
// the library.

#include <array>
#include <cstdint>

#include "quarn/timezone.h"

namespace Quarn::Impl {

/// The range of one year: [xDst, xStd), the start of the hour of xStd, and whether the range
/// ends in a later year than it begins.
struct DstSpan {
    long long xDst = 0;
    long long xStd = 0;
    long long xStdHour = 0;
    bool bCrossesYear = false;
};

/// A year's answer as the range table keeps it: no range, or the two records of `GetDstRange`
/// and, when both have time values, the span. Packed into whole words, so that copies of it
/// never read a word that was written in parts.
class DstYear {
public:
    static constexpr unsigned kWords = 5;
    using Words = std::array<std::uint64_t, kWords>;

    /// No range.
    DstYear() = default;
    /// The range of two records (date, hour and minute are kept).
    DstYear(const SysTime& stDst, const SysTime& stStd);

    bool HasRange() const { return (Flags() & kHasRange) != 0; }
    /// Whether both records have time values.
    bool HasSpan() const { return (Flags() & kHasSpan) != 0; }
    /// Whether the range ends in a later year than it begins; only with `HasRange`.
    bool EndsInLaterYear() const;
    /// The span; only with `HasSpan`.
    DstSpan Span() const;
    /// The records with weekday, second and milliseconds 0 and `nDst` -1; only with `HasRange`.
    void GetRecords(SysTime& stDst, SysTime& stStd) const;
    /// The words, as the range table stores and loads them.
    const Words& TableWords() const { return m_words; }
    Words& TableWords() { return m_words; }

private:
    static constexpr int kHasRange = 1;
    static constexpr int kHasSpan = 2;

    int Flags() const;
    std::int16_t Field(unsigned index) const;
    void PutField(unsigned index, int value);
    void GetRecord(unsigned first, SysTime& st) const;

    Words m_words{};
};

/// The answer for `year` (`GetDstRange`): from the range table when the rules that make the
/// year's range were seen before, else computed and kept.
DstYear GetDstYear(unsigned year, const TimeZone& tz);

/// The same computed afresh: the range table is neither read nor filled.
DstYear ComputeDstYear(unsigned year, const TimeZone& tz);

/// The span of `GetDstYear`; false when the year has none or its records have no time values.
bool GetDstSpan(unsigned year, const TimeZone& tz, DstSpan& span);

/// Everything a year's range depends on, packed into four words: the year, the kind of its rules,
/// the start and end rules and the year the end rule is looked up in.
using DstKey = std::array<std::uint64_t, 4>;

/// The number of answers the table holds, two to a set of slots; a new answer in a full set
/// pushes out one of the two.
constexpr unsigned kDstTableSlots = 2048;

/// The answer kept for `key` (`answer` is written even on a miss); false when there is none. Never
/// waits: a slot being written counts as a miss.
bool FindDstYear(const DstKey& key, DstYear& answer);

/// Keeps the answer for `key`; skipped when another thread is writing the slot.
void KeepDstYear(const DstKey& key, const DstYear& answer);

}  // namespace Quarn::Impl
