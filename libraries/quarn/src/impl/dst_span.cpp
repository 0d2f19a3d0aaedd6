// A year's daylight-saving range as the range table keeps it, and the table.

#include "dst_span.h"

#include <atomic>

#include "quarn/time.h"

namespace Quarn::Impl {

namespace {

constexpr long long kMsPerMinute = 60000;

// The words of an answer: the span's two time values, then 16-bit fields four to a word: the
// year, month, day, hour and minute of each record and the flags.
constexpr unsigned kFirstField = 2;
constexpr unsigned kRecordFields = 5;
constexpr unsigned kFlagsField = 2 * kRecordFields;
static_assert(kFirstField + kFlagsField / 4 < DstYear::kWords);

}  // namespace

DstYear::DstYear(const SysTime& stDst, const SysTime& stStd) {
    const SysTime* records[] = {&stDst, &stStd};
    for (unsigned r = 0; r < 2; ++r) {
        const SysTime& st = *records[r];
        const int fields[kRecordFields] = {st.nYear, st.nMonth, st.nDay, st.nHour, st.nMinute};
        for (unsigned i = 0; i < kRecordFields; ++i) {
            PutField(r * kRecordFields + i, fields[i]);
        }
    }
    long long xDst = 0, xStd = 0;
    const bool span = SysTimeToTime(stDst, xDst) && SysTimeToTime(stStd, xStd);
    m_words[0] = static_cast<std::uint64_t>(xDst);
    m_words[1] = static_cast<std::uint64_t>(xStd);
    PutField(kFlagsField, kHasRange | (span ? kHasSpan : 0));
}

bool DstYear::EndsInLaterYear() const {
    return Field(0) != Field(kRecordFields);
}

DstSpan DstYear::Span() const {
    const auto xStd = static_cast<long long>(m_words[1]);
    return {static_cast<long long>(m_words[0]), xStd,
            xStd - Field(kRecordFields + 4) * kMsPerMinute, EndsInLaterYear()};
}

void DstYear::GetRecords(SysTime& stDst, SysTime& stStd) const {
    GetRecord(0, stDst);
    GetRecord(kRecordFields, stStd);
}

int DstYear::Flags() const {
    return Field(kFlagsField);
}

std::int16_t DstYear::Field(unsigned index) const {
    return static_cast<std::int16_t>(m_words[kFirstField + index / 4] >> (16 * (index % 4)));
}

void DstYear::PutField(unsigned index, int value) {
    m_words[kFirstField + index / 4] |= std::uint64_t{static_cast<std::uint16_t>(value)}
                                        << (16 * (index % 4));
}

// Field by field into the caller's record: a record built aside and copied would be read in
// wider pieces than it was written in, which stalls the copy.
void DstYear::GetRecord(unsigned first, SysTime& st) const {
    st.nYear = Field(first);
    st.nMonth = Field(first + 1);
    st.nDayOfWeek = 0;
    st.nDay = Field(first + 2);
    st.nHour = Field(first + 3);
    st.nMinute = Field(first + 4);
    st.nSecond = 0;
    st.nMilliseconds = 0;
    st.nDst = -1;
}

namespace {

constexpr unsigned kWays = 2;
constexpr unsigned kSetBits = 10;
static_assert(kDstTableSlots == kWays << kSetBits);

constexpr unsigned kKeyWords = std::tuple_size_v<DstKey>;
constexpr unsigned kSlotWords = kKeyWords + DstYear::kWords;

// One kept answer: the key, then the answer's words. `nSeq` is 0 while the slot is empty, odd
// while a writer fills it, and moves on with every write, so that a reader who sees the same even
// count before and after reading the words has read one whole answer. Every access is atomic:
// the words are stored with release and loaded with acquire, so that a reader who loads a word of
// a newer write also sees the odd count that preceded it.
struct Slot {
    std::atomic<std::uint64_t> nSeq;
    std::array<std::atomic<std::uint64_t>, kSlotWords> words;
};

struct Set {
    Slot ways[kWays];
};

Set g_sets[kDstTableSlots / kWays];
std::atomic<unsigned> g_nVictim{0};  // picks the slot a new answer replaces in a full set

// The words multiplied side by side, so that the products do not wait for one another.
Set& SetOf(const DstKey& key) {
    const std::uint64_t h = (key[0] * 0x9E3779B97F4A7C15ULL) ^ (key[1] * 0xC2B2AE3D27D4EB4FULL) ^
                            (key[2] * 0x165667B19E3779F9ULL) ^ (key[3] * 0xD6E8FEB86659FD93ULL);
    return g_sets[(h ^ (h >> 31)) * 0x9E3779B97F4A7C15ULL >> (64 - kSetBits)];
}

bool Read(const Slot& slot, const DstKey& key, DstYear::Words& answer) {
    const std::uint64_t seq = slot.nSeq.load(std::memory_order_acquire);
    if (seq == 0 || (seq & 1) != 0) {
        return false;
    }
    for (unsigned i = 0; i < kKeyWords; ++i) {
        if (slot.words[i].load(std::memory_order_acquire) != key[i]) {
            return false;
        }
    }
    for (unsigned i = 0; i < DstYear::kWords; ++i) {
        answer[i] = slot.words[kKeyWords + i].load(std::memory_order_acquire);
    }
    return slot.nSeq.load(std::memory_order_relaxed) == seq;
}

}  // namespace

bool FindDstYear(const DstKey& key, DstYear& answer) {
    for (const Slot& slot : SetOf(key).ways) {
        if (Read(slot, key, answer.TableWords())) {
            return true;
        }
    }
    return false;
}

void KeepDstYear(const DstKey& key, const DstYear& answer) {
    Set& set = SetOf(key);
    unsigned way = 0;
    while (way < kWays && set.ways[way].nSeq.load(std::memory_order_relaxed) != 0) {
        ++way;
    }
    if (way == kWays) {
        way = g_nVictim.fetch_add(1, std::memory_order_relaxed) % kWays;
    }
    Slot& slot = set.ways[way];
    std::uint64_t seq = slot.nSeq.load(std::memory_order_relaxed);
    if ((seq & 1) != 0 ||
        !slot.nSeq.compare_exchange_strong(seq, seq + 1, std::memory_order_acquire)) {
        return;
    }
    for (unsigned i = 0; i < kKeyWords; ++i) {
        slot.words[i].store(key[i], std::memory_order_release);
    }
    for (unsigned i = 0; i < DstYear::kWords; ++i) {
        slot.words[kKeyWords + i].store(answer.TableWords()[i], std::memory_order_release);
    }
    slot.nSeq.store(seq + 2, std::memory_order_release);
}

bool GetDstSpan(unsigned year, const TimeZone& tz, DstSpan& span) {
    const DstYear answer = GetDstYear(year, tz);
    if (!answer.HasSpan()) {
        return false;
    }
    span = answer.Span();
    return true;
}

}  // namespace Quarn::Impl
